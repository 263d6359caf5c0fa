#include "qv/demo/demo_sign_in.hpp"

#include "qv/platform/async/async_sleep.hpp"

namespace qv::demo {

asio::awaitable<void> demo_sleep(DemoBackend backend, std::uint64_t milliseconds) {
  co_await platform::TimerSleeper::sleep_for(scaled_demo_delay(backend, milliseconds));
}

asio::awaitable<void> demo_sign_in_completion(DemoBackend backend, std::uint64_t generation) {
  co_await demo_sleep(backend, 1500);
  std::uint64_t now = 0;
  {
    auto locked = backend.lock_state();
    now = locked->auth_generation;
  }
  if (now == generation) backend.complete_sign_in();
}

}  // namespace qv::demo
