// The demo's deploy, its play job and the simulated game run. Nothing touches a game folder: the
// deploy walks paced steps worded like a real one and then records what the game folder would
// hold; the game "runs" as one sleeping task.
#include "qv/demo/demo_jobs.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "qv/backend/games/game_install_records.hpp"
#include "qv/demo/demo_sign_in.hpp"

namespace qv::demo {

namespace {

constexpr std::uint64_t kGameRunMs = 90'000;

core::GameState game_state_of(const ActiveInstall& install) { return {install.install_id, install.game_running, install.build}; }

asio::awaitable<DemoJobResult> demo_deploy_job(DemoJobRun run, backend::AutoDeployHold guard,
                                               std::shared_ptr<platform::AsyncSignal> completion) {
  // The guard lives in this frame: it is released whatever way the job ends.
  (void)guard;
  if (completion) {
    std::error_code ignored;
    co_await completion->async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  }
  std::uint64_t add = 0;
  std::uint64_t replace = 0;
  std::uint64_t remove = 0;
  bool links = true;
  {
    auto locked = run.backend.lock_state();
    auto preview = locked->deploy_preview();
    if (!preview) co_return std::unexpected(std::move(preview.error()));
    add = preview->add;
    replace = preview->replace;
    remove = preview->remove;
    auto active = std::ranges::find_if(locked->installs, [](const DemoInstall& i) { return i.active; });
    links = active == locked->installs.end() || active->deploy_method != core_types::DeployPreference::Copy;
  }
  const std::uint64_t total = add + replace + remove;
  if (total == 0) {
    backend::emit_job_progress_text(*run.ctx, 1, 1, "Already up to date");
    co_return DemoJobResult{};
  }
  co_await run_demo_steps(run, demo_deploy_steps(add, replace, remove, links), demo_deploy_duration_ms(total));
  {
    auto locked = run.backend.lock_state();
    if (locked->game_running) co_return std::unexpected(demo_game_running());
    locked->deployed = locked->snapshot_active_profile();
  }
  co_return DemoJobResult{};
}

asio::awaitable<DemoJobResult> demo_play_job(DemoJobRun run, DemoPlay play) {
  if (play.deploy_first) {
    std::uint64_t count = 0;
    {
      auto locked = run.backend.lock_state();
      if (play.clean) {
        count = locked->deployed_file_count();
      } else {
        auto preview = locked->deploy_preview();
        if (!preview) co_return std::unexpected(std::move(preview.error()));
        count = preview->add + preview->replace + preview->remove;
      }
    }
    std::vector<DemoStep> steps;
    if (play.clean) {
      steps = {{fmt::format("Removing {} mod files", count), std::max<std::uint64_t>(count, 1)},
               {"Verifying vanilla files", count / 10 + 1}};
    } else {
      steps = {{fmt::format("Deploying {} files", count), std::max<std::uint64_t>(count, 1)},
               {"Verifying", count / 10 + 1}};
    }
    co_await run_demo_steps(run, std::move(steps), demo_removal_duration_ms(count));
    auto locked = run.backend.lock_state();
    locked->deployed = play.clean ? DeployedSnapshot{} : locked->snapshot_active_profile();
  }
  play.guard.reset();
  backend::emit_job_progress_text(*run.ctx, 1, 1, "Launching GTA VI");
  core::GameState state;
  {
    auto locked = run.backend.lock_state();
    auto active = locked->require_active_install();
    if (!active) co_return std::unexpected(std::move(active.error()));
    locked->game_running = true;
    active->game_running = true;
    state = game_state_of(*active);
  }
  if (auto reshaped = backend::reshape_game_state(state)) {
    run.backend.emit([&](backend::UiEventSink& sink) { sink.emit_game_state(*reshaped); });
  }
  run.backend.spawn("demo game run", demo_game_run(run.backend));
  co_return DemoJobResult{};
}

}  // namespace

std::vector<DemoStep> demo_deploy_steps(std::uint64_t add, std::uint64_t replace, std::uint64_t remove, bool links) {
  const std::uint64_t total = add + replace + remove;
  std::vector<DemoStep> steps{
      {"Writing the deploy journal", total / 20 + 1},
      {fmt::format("Backing up {} original files", replace), replace / 4 + 1},
      {fmt::format("Removing {} files", remove), remove},
      {fmt::format("{} {} files", links ? "Linking" : "Copying", add + replace), add + replace},
      {"Verifying the game folder", total / 10 + 1},
  };
  std::erase_if(steps, [](const DemoStep& step) { return step.weight == 0; });
  return steps;
}

std::uint64_t demo_deploy_duration_ms(std::uint64_t total) { return std::min<std::uint64_t>(3 * total, 4800) + 1200; }

std::string start_demo_deploy_job(const DemoBackend& backend, backend::AutoDeployHold guard,
                                  std::shared_ptr<platform::AsyncSignal> completion) {
  return start_demo_job(backend, backend::JobKind::deploy,
                        [guard = std::move(guard), completion = std::move(completion)](DemoJobRun run) mutable {
                          return demo_deploy_job(std::move(run), std::move(guard), std::move(completion));
                        });
}

std::string start_demo_play_job(const DemoBackend& backend, DemoPlay play) {
  const auto kind = play.clean ? backend::JobKind::undeploy : backend::JobKind::deploy;
  return start_demo_job(backend, kind, [play = std::move(play)](DemoJobRun run) mutable {
    return demo_play_job(std::move(run), std::move(play));
  });
}

asio::awaitable<void> demo_game_run(DemoBackend demo) {
  co_await demo_sleep(demo, kGameRunMs);
  bool due = false;
  std::optional<core::GameState> state;
  {
    auto locked = demo.lock_state();
    locked->game_running = false;
    // State lock first, then the automatic-deploy lock.
    const bool pending = demo.shared()->auto_deploy.take_pending();
    due = pending && locked->settings.auto_deploy && demo_deploy_due(*locked);
    if (auto active = locked->require_active_install()) state = game_state_of(*active);
  }
  std::optional<DemoCompletionSender> sender;
  if (due) {
    sender.emplace();
    auto guard = demo.shared()->auto_deploy.take();
    const std::string job = start_demo_deploy_job(demo, std::move(guard), sender->receiver());
    demo.emit([&](backend::UiEventSink& sink) {
      sink.emit_job_progress({job, backend::JobKind::deploy, 0, 0, "Applying the changes you made while playing"});
    });
  }
  std::optional<backend::GameState> reshaped;
  if (state) {
    if (auto read = backend::reshape_game_state(*state)) reshaped = std::move(*read);
  }
  if (reshaped) demo.emit([&](backend::UiEventSink& sink) { sink.emit_game_state(*reshaped); });
  if (sender) sender->fire();
}

}  // namespace qv::demo
