// The real window under a virtual display, loaded with a soak page (soak_site/): the page makes
// thousands of calls through the bridge in concurrent batches, with replies from empty to a few
// megabytes and failures among them, while the native side sends events from other threads; a
// child frame then tries the window's message handler on its own. The page is loaded twice (a
// reload in between), so the calls also work after the page's invoke key changed.
#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "qv/platform/async/runtime.hpp"
#include "qv/platform/json/write.hpp"
#include "qv/platform/log.hpp"
#include "qv/shell/main_window.hpp"
#include "../../support/log_line.hpp"

namespace qv::shell_core {
AssetTable soak_asset_table();
}

namespace qv::shell {


namespace {

// The page's pattern: code point k of pad(i, size) is kPattern[(i + k) % 9].
constexpr std::string_view kPattern[] = {"a", "é", "€", "𝄞", "\"", "\\", "\n", "\x01", "z"};

std::string pad(std::int64_t i, std::int64_t size) {
  std::string text;
  constexpr auto n = static_cast<std::int64_t>(std::size(kPattern));
  for (std::int64_t k = 0; k < size; ++k) text += kPattern[((i + k) % n + n) % n];
  return text;
}

std::int64_t number(const commands::CommandInput& in, std::string_view key) {
  auto value = in.args.required<std::int64_t>(key);
  return value ? *value : 0;
}

// A 64-digit hexadecimal run: the form of the window's invoke key.
bool has_key_like_text(const std::string& text) { return std::regex_search(text, std::regex("[0-9a-f]{64}")); }

TEST(PageBridgeSoak, EveryCallIsAnsweredAndEveryEventArrivesAndAChildFrameIsNeverAnswered) {
  platform::LogCapture capture;
  ::testing::internal::CaptureStderr();
  int argc = 0;
  char** argv = nullptr;
  ASSERT_TRUE(MainWindow::init_toolkit(argc, argv)) << "no display";

  // 10,000 calls by default; QV_SOAK_CALLS asks for a longer soak by hand.
  std::int64_t calls = 10000;
  if (const char* env = std::getenv("QV_SOAK_CALLS")) calls = std::max<std::int64_t>(1, std::atoll(env));
  constexpr int kBurstEvents = 5000;  // sent from a thread of their own during each soak
  constexpr std::int64_t kReloadCalls = 500;

  std::mutex mutex;
  std::vector<json::JsonValue> reports;
  std::atomic<MainWindow*> window_ptr = nullptr;
  std::atomic<int> emitted = 0;
  std::atomic<int> probes = 0;
  std::thread burst;

  commands::CommandTable table;
  table.add("soak_begin", [&](const commands::CommandInput&) -> std::expected<commands::CommandResult, commands::ArgsError> {
    std::lock_guard lock(mutex);
    if (burst.joinable()) burst.join();
    emitted = 0;
    burst = std::thread([&] {
      for (int n = 0; n < kBurstEvents; ++n) {
        const std::int64_t size = n % 50 == 0 ? 32768 : n % 7;
        window_ptr.load()->emit("soak://burst", json::JsonValue(json::Object{{"n", n}, {"size", size}, {"pad", pad(n, size)}}));
        ++emitted;
      }
    });
    const std::int64_t count = reports.empty() ? calls : kReloadCalls;
    return commands::CommandResult(json::JsonValue(json::Object{{"calls", count}, {"chunk", 250}}));
  });
  table.add("soak_echo", [&](const commands::CommandInput& in) -> std::expected<commands::CommandResult, commands::ArgsError> {
    const std::int64_t i = number(in, "i");
    const std::int64_t size = number(in, "size");
    if (i % 4 == 0) {
      const std::int64_t event_size = (i / 4 % 8) * 512;
      window_ptr.load()->emit("soak://tick",
                              json::JsonValue(json::Object{{"i", i}, {"size", event_size}, {"pad", pad(i, event_size)}}));
      ++emitted;
    }
    json::Array list;
    for (std::int64_t k = 0; k < i % 5; ++k) {
      list.emplace_back(json::Object{{"k", k}, {"even", k % 2 == 0}, {"none", nullptr}});
    }
    return commands::CommandResult(
        json::JsonValue(json::Object{{"i", i}, {"size", size}, {"pad", pad(i, size)}, {"list", std::move(list)}}));
  });
  table.add("soak_fail", [](const commands::CommandInput& in) -> std::expected<commands::CommandResult, commands::ArgsError> {
    const std::int64_t i = number(in, "i");
    return commands::CommandResult(std::unexpected(backend::AppError{
        backend::ErrorCode::NotFound, "soak failure " + std::to_string(i), json::JsonValue(json::Object{{"i", i}})}));
  });
  table.add("soak_end", [&](const commands::CommandInput&) -> std::expected<commands::CommandResult, commands::ArgsError> {
    std::lock_guard lock(mutex);
    if (burst.joinable()) burst.join();
    return commands::CommandResult(json::JsonValue(json::Object{{"emitted", emitted.load()}}));
  });
  table.add("soak_probe", [&](const commands::CommandInput&) -> std::expected<commands::CommandResult, commands::ArgsError> {
    ++probes;
    return commands::CommandResult(json::JsonValue("the probe ran"));
  });
  table.add("soak_report", [&](const commands::CommandInput& in) -> std::expected<commands::CommandResult, commands::ArgsError> {
    auto r = in.args.required<json::JsonValue>("report");
    if (!r) return std::unexpected(r.error());
    std::lock_guard lock(mutex);
    reports.push_back(*r);
    const bool first = reports.size() == 1;
    MainWindow::run_on_main([&, first] {
      if (first) {
        window_ptr.load()->evaluate("location.reload();");  // the same page again, with a new key
      } else {
        window_ptr.load()->quit();
      }
    });
    return commands::CommandResult(json::JsonValue(nullptr));
  });
  // Command tasks run on worker threads, as in the program.
  platform::Runtime runtime(4, 1);
  commands::Dispatcher dispatcher(std::move(table), runtime.executor());

  auto access = commands::main_window_access_table().value();
  for (const char* name : {"soak_begin", "soak_echo", "soak_fail", "soak_end", "soak_probe", "soak_report", "soak_unknown"}) {
    access.allowed_commands[name].push_back(commands::CommandGrant{true, {commands::LabelPattern::compile("main").value()}, {}, std::nullopt});
  }
  const auto authority = commands::CommandAuthority::create(commands::built_in_permission_manifests(), access);

  auto app = build_app_context(soak_asset_table());
  ASSERT_TRUE(app) << app.error();
  MainWindowOptions options = main_window_options(*app);
  options.authority = &authority;
  options.definition.visible = true;
  // The program's policy admits no frames at all; here the page may hold one of its own origin,
  // which must still not reach the commands.
  for (auto& [name, sources] : options.policy.policy->directives) {
    if (name == "frame-src") sources = "'self'";
  }
  auto window = MainWindow::create(std::move(options), dispatcher);
  window_ptr = window.get();
  guint timeout = g_timeout_add_seconds(240, [](gpointer w) -> gboolean {
    static_cast<MainWindow*>(w)->quit();
    return G_SOURCE_REMOVE;
  }, window.get());
  window->run();
  g_source_remove(timeout);
  runtime.stop();
  {
    std::lock_guard lock(mutex);
    if (burst.joinable()) burst.join();
  }

  ASSERT_EQ(reports.size(), 2u) << "the page did not finish both soaks";
  for (std::size_t run = 0; run < reports.size(); ++run) {
    const json::JsonValue& report = reports[run];
    const std::string text = json::to_compact(report).substr(0, 2000);
    SCOPED_TRACE("page load " + std::to_string(run + 1) + ": " + text);
    ASSERT_FALSE(report.find("error")) << text;
    const json::JsonValue& made = *report.find("calls");
    const std::int64_t expected = run == 0 ? calls : kReloadCalls;
    EXPECT_EQ(*made.find("bad"), json::JsonValue(0));
    EXPECT_TRUE(made.find("firstBad")->is_null());
    const auto count = [&](const char* key) { return *made.find(key)->as_unsigned(); };
    EXPECT_EQ(count("ok") + count("failures") + count("unknown"), static_cast<std::uint64_t>(expected));
    EXPECT_GT(count("failures"), 0u);
    EXPECT_GT(count("unknown"), 0u);

    const json::JsonValue& events = *report.find("events");
    EXPECT_EQ(*events.find("all"), json::JsonValue(true));
    EXPECT_EQ(*events.find("bad"), json::JsonValue(0));
    EXPECT_TRUE(events.find("firstBad")->is_null());

    // The child frame has no bridge, and its own posts get no answer.
    const json::JsonValue& child = *report.find("child");
    EXPECT_EQ(*child.find("bridge"), json::JsonValue("undefined"));
    EXPECT_EQ(*child.find("handler"), json::JsonValue("object"));
    EXPECT_EQ(*child.find("answers"), json::JsonValue(json::Array{}));
    EXPECT_FALSE(has_key_like_text(*report.find("visible")->as_string()));
    RecordProperty("ms_" + std::to_string(run + 1), std::to_string(*report.find("ms")->as_unsigned()));
  }
  EXPECT_EQ(probes.load(), 0) << "a call without the page's key ran";

  // Each refused post gives one line on standard error, without the key; none is a log record.
  const std::string errors = ::testing::internal::GetCapturedStderr();
  int dropped = 0;
  for (std::size_t at = 0; (at = errors.find("dropped a page call without the window's invoke key: command=", at)) !=
                           std::string::npos;
       ++at)
    ++dropped;
  EXPECT_EQ(dropped, 6);
  EXPECT_FALSE(has_key_like_text(errors));
  for (const auto& r : capture.records()) {
    EXPECT_NE(r.message, "dropped a page call without the window's invoke key") << ::qv::testing::log_line(r);
    EXPECT_FALSE(has_key_like_text(::qv::testing::log_line(r))) << ::qv::testing::log_line(r);
    EXPECT_NE(r.message, "the page's web process ended") << ::qv::testing::log_line(r);
  }
}

}  // namespace
}  // namespace qv::shell
