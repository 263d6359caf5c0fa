// The demo's background work and its events: the one background loop, whether work is running,
// the library event and the automatic deploy that follows library changes.
#include <algorithm>

#include "qv/demo/demo_backend.hpp"
#include "qv/demo/demo_background.hpp"
#include "qv/demo/demo_jobs.hpp"
#include "qv/demo/demo_sign_in.hpp"

namespace qv::demo {

// The check of one change generation: 2 s after the change, and only while it is the newest and
// not answered yet; it waits while another deploy holds a guard.
asio::awaitable<void> DemoBackend::auto_deploy_task(std::uint64_t generation, DemoBackend demo) {
  auto& auto_deploy = demo.shared()->auto_deploy;
  auto turn = backend::await_auto_deploy_turn(auto_deploy, generation, [demo](std::chrono::nanoseconds delay) {
    return demo_sleep(demo, static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(delay).count()));
  });
  if (!co_await std::move(turn)) co_return;
  bool due = false;
  {
    auto locked = demo.lock_state();
    if (!locked->settings.auto_deploy || !locked->require_active_install()) co_return;
    if (locked->game_running) {
      // State lock first, then the automatic-deploy lock.
      auto_deploy.mark_pending();
      co_return;
    }
    due = demo_deploy_due(*locked);
  }
  if (!due) co_return;
  auto guard = auto_deploy.take_if_latest(generation);
  if (!guard) co_return;
  start_demo_deploy_job(demo, std::move(*guard));
}

backend::Async<void> DemoBackend::start_background() {
  if (shared_->background_started.exchange(true)) co_return;
  spawn("demo background", demo_background_ticker(weak()));
}

backend::Async<bool> DemoBackend::has_running_work() {
  auto locked = lock_state();
  if (locked->running_jobs != 0) co_return true;
  // Unlike the real backend's answer, a paused download counts as running work here.
  co_return std::ranges::any_of(locked->downloads,
                                [](const DemoDownload& download) { return !core_types::download_finished(download.state); });
}

void DemoBackend::emit_library_changed(std::vector<std::string> refs) const {
  std::string install_id;
  {
    auto locked = lock_state();
    if (auto active = locked->require_active_install()) install_id = active->install_id;
  }
  emit([&](backend::UiEventSink& sink) { sink.emit_library_changed(install_id, std::move(refs)); });
  schedule_auto_deploy();
}

void DemoBackend::schedule_auto_deploy() const {
  const std::uint64_t generation = shared_->auto_deploy.bump();
  spawn("demo automatic deploy", auto_deploy_check(generation, *this));
}

}  // namespace qv::demo
