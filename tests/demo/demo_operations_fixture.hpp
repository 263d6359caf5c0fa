#pragma once
// A signed-in demo over the standard catalogue for the operation tests, with helpers that shape
// its state (library records, the active profile's entries) and read the answers' refs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "demo_event_log.hpp"
#include "demo_test_backend.hpp"
#include "qv/backend/backend_records.hpp"

namespace qv::demo::testing {

struct DemoOperationsTest : ::testing::Test {
  // Signed in unless the test asks otherwise; `data_dir` for the operations that touch the disk.
  explicit DemoOperationsTest(DemoAuthMode mode = DemoAuthMode::signed_in,
                              std::filesystem::path data_dir = "/nonexistent/quorvel-demo")
      : demo(make_test_demo(runtime, log, mode, kFastDemo, std::move(data_dir))) {}

  platform::Runtime runtime{2, 1};
  std::shared_ptr<DemoEventLog> log = std::make_shared<DemoEventLog>();
  DemoBackend demo;

  template <class T>
  T run(asio::awaitable<T> op) {
    return run_op(runtime, std::move(op));
  }

  // Runs `change` on the state under its lock.
  template <class Change>
  void change_state(Change&& change) {
    auto locked = demo.lock_state();
    std::forward<Change>(change)(*locked);
  }

  // The refs of the first `n` library mods.
  std::vector<std::string> library_refs(std::size_t n) {
    auto locked = demo.lock_state();
    std::vector<std::string> out;
    for (std::size_t i = 0; i < n && i < locked->library.size(); ++i) out.push_back(locked->library[i].mod.ref);
    return out;
  }

  DemoMod library_mod(const std::string& ref) {
    auto locked = demo.lock_state();
    const DemoMod* mod = locked->find_library_mod(ref);
    EXPECT_NE(mod, nullptr) << ref;
    return mod != nullptr ? *mod : DemoMod{};
  }

  // The active profile holds exactly these refs, enabled, locked where `locked` says.
  void set_active_entries(const std::vector<std::string>& refs, const std::vector<bool>& locked_flags = {}) {
    change_state([&](DemoState& state) {
      auto& entries = state.active_profile().entries;
      entries.clear();
      for (std::size_t i = 0; i < refs.size(); ++i) {
        entries.push_back({refs[i], {}, true, i < locked_flags.size() && locked_flags[i]});
      }
    });
  }

  std::vector<std::string> active_order() {
    auto locked = demo.lock_state();
    std::vector<std::string> out;
    for (const auto& entry : locked->active_profile().entries) out.push_back(entry.ref);
    return out;
  }

  void sign(backend::AuthState state) { demo.set_auth_state(std::move(state)); }
  void go_offline() { sign({backend::AuthOfflineGrace{demo_auth_user(false), "2030-01-01T00:00:00Z"}}); }
};

}  // namespace qv::demo::testing
