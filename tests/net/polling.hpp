#pragma once
// Polling for a condition another thread brings about.
#include <chrono>
#include <functional>
#include <thread>

namespace qv::net::testing {

// Polls until `done` holds or thirty seconds pass; the last answer of `done` is returned.
inline bool eventually(const std::function<bool()>& done) {
  // Only a bound on a hang: a loaded machine (sanitizers, parallel suites) may take seconds.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return done();
}

}  // namespace qv::net::testing
