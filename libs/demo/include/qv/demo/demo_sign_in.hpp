#pragma once
// The demo's paced waits and the delayed end of a simulated sign-in, as tasks of the runtime.
#include <cstdint>

#include <asio/awaitable.hpp>

#include "qv/demo/demo_backend.hpp"

namespace qv::demo {

// Waits `milliseconds` of demo time (scaled, at least 1 ms) on the runtime's timer.
asio::awaitable<void> demo_sleep(DemoBackend backend, std::uint64_t milliseconds);

// Spawned right after a sign-in started with the generation that change produced: after 1,500 ms
// of demo time it completes the sign-in, unless the sign-in state changed in between. The account
// operations speak of it as the delayed finish of a sign-in (finish_sign_in_later), the sign-in
// operations as the sign-in completion task (demo_sign_in_task).
asio::awaitable<void> demo_sign_in_completion(DemoBackend backend, std::uint64_t generation);

}  // namespace qv::demo
