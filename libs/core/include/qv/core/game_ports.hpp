#pragma once
// The core's ports to the game: the host that detects and identifies game folders, and the game
// interface that answers for one install. Adapters over the game library are in game_adapters.hpp.

#include <filesystem>
#include <optional>
#include <vector>

#include "qv/core/build_identity.hpp"
#include "qv/core/error.hpp"
#include "qv/core/library_enums.hpp"
#include "qv/core/library_records.hpp"

namespace qv::core {

// A game folder found by detection, with its identified build and where it was found.
struct GameCandidate {
  std::filesystem::path folder;
  BuildIdentity build;
  InstallStore store = InstallStore::Manual;
  bool operator==(const GameCandidate&) const = default;
};

class GameHost {
 public:
  virtual ~GameHost() = default;
  // The candidates in the order found; never fails.
  virtual std::vector<GameCandidate> detect() = 0;
  // The build of the game executable in a folder: Internal "game support definition not loaded",
  // or GameNotFound when the executable cannot be found or identified.
  virtual CoreResult<BuildIdentity> identify(const std::filesystem::path& folder) = 0;
  // The game's documents folder, or none.
  virtual std::optional<std::filesystem::path> documents_dir() = 0;
  // The default library folder for a game folder; never fails.
  virtual std::filesystem::path data_dir(const std::filesystem::path& folder) = 0;
};

class GamePort {
 public:
  virtual ~GamePort() = default;
  // Whether a game process of this install runs; never fails.
  virtual bool is_running(const StoredInstall& install) = 0;
};

}  // namespace qv::core
