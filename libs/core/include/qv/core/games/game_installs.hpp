#pragma once
// The core functions behind the game-install commands: detecting installs, adding a game folder,
// describing an install for the UI, its running state, making one active, removing one and
// re-reading its build. Everything goes through the ports record.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "qv/core_types/common/error.hpp"
#include "qv/core_types/library/build_identity.hpp"
#include "qv/core_types/library/library_records.hpp"

// Named by reference only, so that a file that needs only the records above doesn't read every port.
namespace qv::core_types {
class VolumeProbe;
}
namespace qv::gsd::model {
struct Gsd;
}

namespace qv::core {

struct CorePorts;

using namespace qv::core_types;

inline constexpr std::string_view kFolderAlreadyAdded = "This game folder was already added.";
inline constexpr std::string_view kModsDeployedOnRemove =
    "Mods are still deployed to this game. Restore the vanilla game before removing it.";

enum class SameVolume : std::uint8_t { Yes, No, Unknown };

// A game folder found by detection, as the UI lists it, ordered as the games page's reshape knows
// the core's record (the store first; the core's game-install operations name the store last).
// The games page's reshape calls this core record `DetectedInstallView`.
struct DetectedInstall {
  std::string root;  // lossy text
  bool already_added = false;
  GameBuildState build;
  InstallStore store = InstallStore::Manual;
  bool operator==(const DetectedInstall&) const = default;
};

struct GameState {
  std::string install_id;
  bool running = false;
  GameBuildState build;
  bool operator==(const GameState&) const = default;
};

// An install as the UI shows it, in the order of the page's record; named as the games page's
// reshape knows the core's record, which the list of the core's game-install operations calls
// `GameInstall`.
struct GameInstallView {
  std::string id;
  InstallStore store = InstallStore::Manual;
  std::string root;
  GameBuildState build;
  DeployPreference deploy_method = DeployPreference::Auto;
  bool active = false;
  bool ready = false;
  bool running = false;
  std::optional<std::uint64_t> gsd_revision;
  std::optional<std::string> previous_build;
  std::optional<std::string> launch_method;
  std::string staging_root;
  SameVolume staging_same_volume = SameVolume::Unknown;
  bool operator==(const GameInstallView&) const = default;
};
// The name the core's game-install operations give the view they describe (describe_game_install
// answers one).
using GameInstall = GameInstallView;

// The build of an identified executable against the definition's build entries: first by the
// executable's SHA-256, then by version; unknown when neither matches.
BuildIdentity match_build(const gsd::model::Gsd& definition, const std::optional<std::vector<std::uint32_t>>& version,
                          const std::optional<Digest>& exe_sha256);

// Whether two paths lie on the same volume; unknown when either probe fails or names no volume.
SameVolume same_volume(VolumeProbe& probe, const std::filesystem::path& a, const std::filesystem::path& b);

// Whether the deploy interface reports mods deployed in the install's game folder: a deployed
// file, or a kept backup of a game file that a deploy replaced.
CoreResult<bool> mods_deployed(const CorePorts& ports, const StoredInstall& install);

CoreResult<std::vector<DetectedInstall>> detect_game_installs(const CorePorts& ports);
// Adds the folder with its default profile "Default"; the first install becomes the active one.
CoreResult<StoredInstall> add_game_install(const CorePorts& ports, const std::filesystem::path& folder);
// Never fails: whatever cannot be learnt is left absent, unknown or false.
GameInstall describe_game_install(const CorePorts& ports, const StoredInstall& install);
// Whether the install's game runs, and its build; play, which answers with it, calls it
// `game_state_of_install`.
CoreResult<GameState> get_game_state(const CorePorts& ports, const std::string& install_id);
CoreResult<StoredInstall> set_active_game_install(const CorePorts& ports, const std::string& install_id);
// Removes the install's records. Its library folder stays on disk: the staging folder may hold
// the user's only copy of packages, and removing the install must not cost them.
CoreResult<void> remove_game_install(const CorePorts& ports, const std::string& install_id);
// Identifies the install's game anew; saves and emits only when the build changed.
CoreResult<StoredInstall> refresh_install_build(const CorePorts& ports, const std::string& install_id);

}  // namespace qv::core
