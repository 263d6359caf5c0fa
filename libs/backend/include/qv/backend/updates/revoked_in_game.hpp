#pragma once
// The revoked versions a game folder holds now. A revocation list that comes after the deploy (a
// slow service, or a list that arrives while the game runs) switches them off in the profiles, but
// their files stay in the game until the next deploy, which waits for the game to end: the player
// is told at once, naming each mod.
#include <string>
#include <vector>

#include "qv/backend/library_records/revoked_mod.hpp"

namespace qv::core {
struct CorePorts;
}

namespace qv::backend {

struct RevokedInGame {
  std::string install_id;
  bool game_running = false;     // the game runs with them now
  std::vector<RevokedMod> mods;  // sorted by owner, slug and version text
  friend bool operator==(const RevokedInGame&, const RevokedInGame&) = default;
};

// Per game install, in the library's order, the versions a revocation in force governs whose files
// the install's deployed state holds; installs without any are left out. An install whose library
// rows or deployed state cannot be read is left out with a warning. For the blocking pool.
std::vector<RevokedInGame> revoked_in_game(const core::CorePorts& ports);

}  // namespace qv::backend
