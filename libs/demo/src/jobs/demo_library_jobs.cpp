// Demo jobs that follow downloads or walk paced steps: installs, updates, restoring the vanilla
// game and the two folder moves.
#include <algorithm>

#include <fmt/format.h>

#include "qv/demo/demo_jobs.hpp"

namespace qv::demo {

asio::awaitable<DemoJobResult> demo_install_job(DemoJobRun run, std::vector<std::string> download_ids,
                                                std::string root_ref) {
  if (download_ids.empty()) {
    backend::emit_job_progress(*run.ctx, 1, 1, fmt::format("{} is already installed", root_ref));
    co_return DemoJobResult{};
  }
  auto followed = co_await follow_demo_downloads(run, std::move(download_ids));
  co_return followed;
}

asio::awaitable<DemoJobResult> demo_update_job(DemoJobRun run, std::vector<std::string> download_ids) {
  auto followed = co_await follow_demo_downloads(run, std::move(download_ids));
  co_return followed;
}

std::vector<DemoStep> demo_restore_steps(std::uint64_t files) {
  return {
      {"Reading the deploy journal", 2},
      {fmt::format("Removing {} mod files", files), std::max<std::uint64_t>(files, 1)},
      {"Restoring original files", files / 8 + 1},
      {"Verifying vanilla files", files / 10 + 1},
  };
}

std::uint64_t demo_removal_duration_ms(std::uint64_t files) { return std::min<std::uint64_t>(2 * files + 1000, 5000); }

asio::awaitable<DemoJobResult> demo_restore_job(DemoJobRun run, std::uint32_t files) {
  co_await run_demo_steps(run, demo_restore_steps(files), demo_removal_duration_ms(files));
  {
    auto locked = run.backend.lock_state();
    locked->deployed = DeployedSnapshot{};
  }
  co_return DemoJobResult{};
}

asio::awaitable<DemoJobResult> run_demo_data_dir_job(DemoJobRun run, std::string target) {
  std::vector<DemoStep> steps{
      {"Copying the library", 40},
      {"Copying staged mods", 120},
      {fmt::format("Switching to {}", target), 4},
  };
  co_await run_demo_steps(run, std::move(steps), 3000);
  co_return DemoJobResult{};
}

asio::awaitable<DemoJobResult> run_demo_migrate_job(DemoJobRun run, DemoStagingMove move) {
  std::vector<DemoStep> steps;
  if (move.redeploy) steps.push_back({"Removing the deployed mods from the game", 20});
  steps.push_back({"Moving the library folder", 120});
  if (move.redeploy) steps.push_back({"Deploying the mods again", 20});
  co_await run_demo_steps(run, std::move(steps), 2500);
  {
    auto locked = run.backend.lock_state();
    auto install = std::ranges::find(locked->installs, move.install_id, &DemoInstall::id);
    // An install removed meanwhile is left alone; the job still succeeds.
    if (install != locked->installs.end()) {
      install->staging_root = move.staging_root;
      install->staging_same_volume = move.same_volume;
    }
  }
  // Straight to the page: moving the library folder leaves nothing to deploy.
  run.backend.emit([&](backend::UiEventSink& sink) { sink.emit_library_changed(move.install_id, {}); });
  co_return DemoJobResult{};
}

}  // namespace qv::demo
