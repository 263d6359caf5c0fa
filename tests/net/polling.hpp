#pragma once
// Polling for a condition another thread brings about.
#include <chrono>
#include <functional>
#include <thread>

namespace qv::net::testing {

// Polls until `done` holds or five seconds pass; the last answer of `done` is returned.
inline bool eventually(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return done();
}

}  // namespace qv::net::testing
