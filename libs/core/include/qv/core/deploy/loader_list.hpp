#pragma once
// The loaders that matter to a game install: those the definition knows, those an installed mod
// provides and those an enabled mod needs, with the providing version, whether it suits the game
// build, who requires it and whether an update is stored for it. Read only.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qv/core/core_ports.hpp"
#include "qv/core/install/install_context.hpp"
#include "qv/core_types/common/error.hpp"

namespace qv::core {

using namespace qv::core_types;

enum class LoaderPresence : std::uint8_t { Ok, Missing, Unsupported, NotInstalled };

// "ok", "missing", "unsupported", "notInstalled".
std::string_view loader_presence_text(LoaderPresence state);

// One row per loader.
struct LoaderStatus {
  std::string id;  // after "loader:"
  std::string name;
  std::optional<std::string> ref;  // the providing mod, or the definition's project when not installed
  std::optional<std::string> installed_version;
  bool enabled = false;
  std::optional<std::string> supported_range;
  LoaderPresence status = LoaderPresence::NotInstalled;
  std::optional<std::string> update_available;
  std::vector<std::string> required_by;  // "owner/slug", sorted
  bool unmanaged = false;                // the providing mod came from a local file
  bool operator==(const LoaderStatus&) const = default;
};
// The same row under the name the loaders page's conversion gives it.
using LoaderEntry = LoaderStatus;

// The rows for a snapshot of the install, in ascending order of the loader id.
std::vector<LoaderStatus> loader_rows(const InstallContext& context);

// The rows for an install: the definition's error, or the snapshot's, is returned unchanged.
CoreResult<std::vector<LoaderStatus>> build_loader_list(const CorePorts& ports, const std::string& install_id);

}  // namespace qv::core
