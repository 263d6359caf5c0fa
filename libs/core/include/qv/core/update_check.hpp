#pragma once
// Asking the web service which installed mods of a game install have newer versions, and keeping
// the answer in the install's setting "updates.{install id}".

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qv/core/core_ports.hpp"
#include "qv/core/error.hpp"
#include "qv/core/library_enums.hpp"
#include "qv/core/library_repo.hpp"
#include "qv/core/update_records.hpp"
#include "qv/manifest/game_build.hpp"
#include "qv/manifest/mod_ref.hpp"
#include "qv/platform/semver.hpp"

namespace qv::core {

enum class ReleaseChannel : std::uint8_t { Release, Beta };

// One mod sent to the service: its current installed version and how it is to be treated.
struct UpdateCheckEntry {
  manifest::RefParts mod_ref;
  platform::Version version;
  UpdatePolicy policy = UpdatePolicy::Notify;
  bool operator==(const UpdateCheckEntry&) const = default;
};

struct UpdateCheckRequest {
  std::vector<UpdateCheckEntry> mods;
  std::optional<manifest::BuildVersion> game_build;  // none when the build is not identified
  ReleaseChannel channel = ReleaseChannel::Release;
  bool operator==(const UpdateCheckRequest&) const = default;
};

// Where the core asks for updates: the web API client. It hands the service's candidates back in
// the order of the answer.
class ModUpdateFeed {
 public:
  virtual ~ModUpdateFeed() = default;
  virtual CoreResult<std::vector<UpdateCandidate>> check_updates(const UpdateCheckRequest& request) = 0;
};

// The service is asked about at most this many mods at once.
inline constexpr std::size_t kUpdateCheckChunk = 1000;

// The policy sent for a mod: auto when the mod follows the user's choice (notify) and the
// automatic-update mode is auto; notify for a mod set to never (the service still reports its
// updates, they are only never applied); otherwise the mod's own policy.
UpdatePolicy effective_update_policy(UpdatePolicy policy, AutoUpdateMode mode);

struct UpdateCheckOutcome {
  std::vector<UpdateCandidate> candidates;  // as stored: newer versions only, one per mod, by owner and slug
  bool stored = false;                      // the setting was written (it held something else)
};

// Asks for updates of the install's mods from the web service (local mods are left out), each
// with its current installed version: the one its entry in the install's active profile points
// at, else its highest installed version. Keeps the candidates whose offered version is newer
// than the one sent, the first one received per mod, sorted by owner and slug, and stores them
// unless the setting already holds the same. A failed call stores nothing.
CoreResult<UpdateCheckOutcome> check_mod_updates(LibraryRepo& repo, ModUpdateFeed& feed,
                                                 const std::string& install_id,
                                                 ReleaseChannel channel = ReleaseChannel::Release);
// The same through the core's ports; when the candidates were stored, ModsChanged names the
// install and the mods of the stored candidates, in stored order.
CoreResult<UpdateCheckOutcome> check_mod_updates(const CorePorts& ports, ModUpdateFeed& feed,
                                                 const std::string& install_id,
                                                 ReleaseChannel channel = ReleaseChannel::Release);

}  // namespace qv::core
