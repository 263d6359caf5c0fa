#pragma once
// The fixture of the demo operation tests: a small runtime, the event log and a fresh demo
// (signed out unless the test asks otherwise), with one call to run an operation to its end.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "demo_event_log.hpp"
#include "demo_test_backend.hpp"

namespace qv::demo::testing {

class DemoOperationTest : public ::testing::Test {
 protected:
  explicit DemoOperationTest(DemoAuthMode mode = DemoAuthMode::off,
                             std::filesystem::path data_dir = "/nonexistent/quorvel-demo")
      : demo(make_test_demo(runtime, log, mode, kFastDemo, std::move(data_dir))) {}

  template <class T>
  T run(asio::awaitable<T> op) {
    return run_op(runtime, std::move(op));
  }

  platform::Runtime runtime{2, 1};
  std::shared_ptr<DemoEventLog> log = std::make_shared<DemoEventLog>();
  DemoBackend demo;
};

}  // namespace qv::demo::testing
