#pragma once
// What the core sends the web service when it asks which installed mods have newer versions.

#include <cstdint>
#include <optional>
#include <vector>

#include "qv/core_types/library/library_enums.hpp"
#include "qv/manifest/versions/game_build.hpp"
#include "qv/manifest/versions/mod_ref.hpp"
#include "qv/platform/semver.hpp"

namespace qv::core {

using namespace qv::core_types;

enum class RequestChannel : std::uint8_t { Release, Beta };

// How a mod of the request wants to be updated: "auto", "notify", "pinned" or "never", the four
// values of the mod's own policy in their order, so it is that policy under the request's name.
// (The page's `backend::UpdateCheckPolicy` is another record: what the check did with one update.)
using UpdateCheckPolicy = UpdatePolicy;

// One mod sent to the service: its current installed version and how it is to be treated. Also
// called the update check entry (`UpdateCheckEntry`) where the web client writes the request.
struct UpdateCheckMod {
  manifest::RefParts mod_ref;
  platform::Version version;
  UpdateCheckPolicy policy = UpdateCheckPolicy::Notify;
  bool operator==(const UpdateCheckMod&) const = default;
};

struct UpdateCheckRequest {
  std::vector<UpdateCheckMod> mods;
  std::optional<manifest::BuildVersion> game_build;  // none when the build is not identified
  RequestChannel channel = RequestChannel::Release;
  bool operator==(const UpdateCheckRequest&) const = default;
};

}  // namespace qv::core
