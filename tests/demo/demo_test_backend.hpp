#pragma once
// A demo backend for the operation tests: the standard 128-mod catalogue, the test's event log,
// its runtime and a delay scale small enough that every simulated wait takes a millisecond.
#include <gtest/gtest.h>

#include <memory>

#include "demo_event_log.hpp"
#include "qv/demo/demo_backend.hpp"
#include "qv/demo/demo_catalog.hpp"
#include "qv/platform/async/runtime.hpp"

namespace qv::demo::testing {

inline constexpr double kFastDemo = 0.0001;

inline DemoBackend make_test_demo(platform::Runtime& runtime, std::shared_ptr<DemoEventLog> log,
                                  DemoAuthMode mode = DemoAuthMode::off, double scale = kFastDemo,
                                  std::filesystem::path data_dir = "/nonexistent/quorvel-demo") {
  auto catalog = build_demo_catalog(128, 34);
  EXPECT_TRUE(catalog) << catalog.error();
  auto demo = DemoBackend::from_catalog(std::move(*catalog), std::move(log), std::move(data_dir), scale, mode,
                                        runtime.executor());
  // The file work on the runtime's blocking pool, as the program has it.
  demo.shared()->blocking_executor = runtime.blocking_executor();
  return demo;
}

// Runs one operation to its end from the test's thread.
template <class T>
T run_op(platform::Runtime& runtime, asio::awaitable<T> op) {
  return platform::run_sync(runtime, std::move(op));
}

}  // namespace qv::demo::testing
