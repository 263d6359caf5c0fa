#include "qv/backend/games/build_rechecks.hpp"

#include <fmt/format.h>

#include "qv/core/games/game_installs.hpp"
#include "qv/platform/log.hpp"

namespace qv::backend {

namespace {

constexpr std::string_view kBuildRecheckLog = "qv_app::backend::real::gsd_channel";

std::vector<core_types::StoredInstall> installs_or_none(const WiredServices& services) {
  auto listed = services.ports.repo->list_installs();
  if (!listed) return {};
  return std::move(*listed);
}

}  // namespace

void recheck_install_builds_blocking(const RealBackend& backend) {
  auto wired = backend.services();
  if (!wired) return;
  const WiredServices& services = wired->get();
  for (const auto& install : installs_or_none(services)) {
    auto ignored = core::refresh_install_build(services.ports, install.id);
    (void)ignored;
  }
}

void recheck_builds_after_channel_switch_blocking(const RealBackend& backend) {
  auto wired = backend.services();
  if (!wired) return;
  const WiredServices& services = wired->get();
  for (const auto& install : installs_or_none(services)) {
    if (auto build = core::refresh_install_build(services.ports, install.id); !build) {
      platform::log_warn(kBuildRecheckLog, fmt::format("build check after a GSD switch failed: {}", build.error().message()),
                         {{"install", install.id}});
    }
    if (const auto& events = backend.events()) events->emit_library_changed(install.id, {});
  }
}

}  // namespace qv::backend
