#include "qv/backend/tasks/library_snapshots.hpp"

#include <fmt/format.h>

#include "qv/backend/real_backend/real_backend.hpp"
#include "qv/backend/real_backend/run_blocking.hpp"
#include "qv/platform/async/async_sleep.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/log.hpp"
#include "qv/store/library_db.hpp"

namespace qv::backend {

namespace {

constexpr std::string_view kSnapshotLog = "qv_app::backend::real";

// The wait holds the backend weakly: a backend that is let go meanwhile owes nothing.
asio::awaitable<void> write_owed_snapshot(std::weak_ptr<RealBackend> weak, std::chrono::milliseconds delay) {
  co_await platform::TimerSleeper::sleep_for(delay);
  RealBackendHandle backend = weak.lock();
  if (!backend || backend->runtime() == nullptr) co_return;
  auto written = run_blocking(
      backend->runtime()->blocking_executor(),
      [backend] {
        // Settled before the copy starts: a change committed meanwhile owes another one.
        backend->library_snapshots.settle();
        auto wired = backend->services();
        if (!wired || !wired->get().library) return;
        if (auto snapshot = store::write_library_snapshot(*wired->get().library, std::chrono::seconds(0)); !snapshot) {
          platform::log_warn(kSnapshotLog, fmt::format("library.db snapshot failed: {}", snapshot.error().message()));
        }
      },
      "the library snapshot");
  (void)co_await std::move(written);
}

}  // namespace

void schedule_library_snapshot(const RealBackendHandle& backend) {
  if (!backend || backend->runtime() == nullptr || backend->in_recovery_mode()) return;
  if (!backend->library_snapshots.owe()) return;
  platform::spawn_detached(backend->runtime()->executor(), "library snapshot",
                           write_owed_snapshot(backend, backend->library_snapshots.delay()));
}

}  // namespace qv::backend
