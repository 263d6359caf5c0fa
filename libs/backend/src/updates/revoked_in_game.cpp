#include "qv/backend/updates/revoked_in_game.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <set>
#include <variant>

#include "qv/core/core_ports.hpp"
#include "qv/core/install/install_roots.hpp"
#include "qv/core/updates/revocation_checks.hpp"
#include "qv/platform/log.hpp"

namespace qv::backend {

namespace {

constexpr std::string_view kRevokedInGameLog = "qv_app::backend::real::security";

void warn_unread(const std::string& install_id, const std::string& error) {
  platform::log_warn(kRevokedInGameLog, "could not tell whether revoked versions are in the game",
                     {{"install", install_id}, {"error", error}});
}

}  // namespace

std::vector<RevokedInGame> revoked_in_game(const core::CorePorts& ports) {
  std::vector<RevokedInGame> found;
  if (!ports.repo || !ports.deploy) return found;
  auto installs = ports.repo->list_installs();
  if (!installs) {
    warn_unread("", installs.error().message());
    return found;
  }
  for (const auto& install : *installs) {
    auto revoked = core::list_revoked_mods(*ports.repo, install.id);
    if (!revoked) {
      warn_unread(install.id, revoked.error().message());
      continue;
    }
    if (revoked->empty()) continue;
    // What the journals say is in the game; no staged file needs to be read for that.
    auto deployed = ports.deploy->deployed_files(core::deploy_record_of(install));
    if (!deployed) {
      warn_unread(install.id, deployed.error().message());
      continue;
    }
    std::set<std::string> in_game;
    for (const auto& [target, entry] : deployed->files) {
      if (const auto* origin = std::get_if<core_types::DeployedPackageOrigin>(&entry.origin)) {
        in_game.insert(origin->version_id);
      }
    }
    std::erase_if(*revoked, [&](const core::RevokedMod& row) { return !in_game.contains(row.version_id); });
    if (revoked->empty()) continue;
    auto mods = reshape_revoked_mods(*revoked);
    if (!mods) {
      warn_unread(install.id, mods.error().message);
      continue;
    }
    std::vector<std::string> refs;
    for (const auto& mod : *mods) refs.push_back(fmt::format("{} {}", mod.ref.to_string(), mod.version));
    platform::log_warn(kRevokedInGameLog, "revoked mod versions are in the game",
                       {{"install", install.id}, {"mods", fmt::format("{}", fmt::join(refs, ", "))}});
    found.push_back(RevokedInGame{install.id, ports.game && ports.game->is_running(install), std::move(*mods)});
  }
  return found;
}

}  // namespace qv::backend
