// The demo's library summary for the diagnostics archive: a short picture of the demo state in
// place of the real backend's database figures. The command writes the archive around it.
#include <algorithm>

#include "qv/backend/backend_records.hpp"
#include "qv/backend/games/game_install_records.hpp"
#include "qv/backend/shared/value_writers.hpp"
#include "qv/core_types/web/download_item.hpp"
#include "qv/demo/demo_backend.hpp"

namespace qv::demo {

// One snapshot under one hold of the lock; the members go in in byte order of their keys.
backend::AsyncResult<json::JsonValue> DemoBackend::diagnostics_export() {
  auto locked = lock_state();
  const auto enabled =
      std::ranges::count_if(locked->library, [&](const DemoMod& mod) { return locked->library_mod(mod).enabled; });
  json::Array installs;
  for (const auto& install : locked->installs) {
    installs.emplace_back(json::Object{{"active", install.active},
                                       {"build", backend::game_build_to_json(install.build)},
                                       {"store", std::string(json::name_of(install.store))}});
  }
  json::Object summary;
  summary.insert_or_assign("activeDownloads",
                           static_cast<std::uint64_t>(std::ranges::count_if(locked->downloads, [](const DemoDownload& d) { return !core_types::download_finished(d.state); })));
  summary.insert_or_assign("backend", "demo");
  summary.insert_or_assign("deployedMods", static_cast<std::uint64_t>(locked->deployed.entries.size()));
  summary.insert_or_assign("enabled", static_cast<std::uint64_t>(enabled));
  summary.insert_or_assign("gameBuild", locked->game_build);
  summary.insert_or_assign("installs", std::move(installs));
  summary.insert_or_assign("mods", static_cast<std::uint64_t>(locked->library.size()));
  summary.insert_or_assign("profiles", static_cast<std::uint64_t>(locked->profiles.size()));
  co_return json::JsonValue(std::move(summary));
}

}  // namespace qv::demo
