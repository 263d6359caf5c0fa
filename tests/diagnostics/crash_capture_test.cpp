#include "qv/diagnostics/crash_capture.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <exception>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "qv/platform/build_info.hpp"
#include "qv/platform/caught_failure.hpp"
#include "test_env.hpp"

namespace qv::diagnostics {
namespace {

using testing::EnvOverride;
using testing::TempDir;

struct ChildEnd {
  bool signaled = false;
  int signal = 0;
  int exit_code = 0;
};

// Runs `body` in a child process with the hook installed over `data`; the child must not return.
template <typename Body>
ChildEnd run_child(const std::filesystem::path& data, Body body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    install_panic_hook(data, "0.2.12", "beta");
    body();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return ChildEnd{WIFSIGNALED(status), WIFSIGNALED(status) ? WTERMSIG(status) : 0,
                  WIFEXITED(status) ? WEXITSTATUS(status) : 0};
}

std::vector<CrashReport> reports_in(const std::filesystem::path& data) {
  std::vector<CrashReport> out;
  for (auto& [path, report] : list_crash_reports(data / "crash-reports")) out.push_back(report);
  return out;
}

bool sanitized() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

TEST(CrashHook, UncaughtExceptionOnWorkerThreadLeavesOneReport) {
  TempDir dir;
  const std::string home = (dir.path() / "home-of-user").string();
  EnvOverride env{{"HOME", home}, {"USERPROFILE", std::nullopt}, {"USERNAME", std::nullopt}, {"USER", std::nullopt}};
  const auto end = run_child(dir.path(), [&] {
    set_crash_reports_enabled(true);
    std::thread([&] { throw std::runtime_error("boom " + testing::planted_text(home)); }).join();
  });
  EXPECT_TRUE(end.signaled);
  EXPECT_EQ(end.signal, SIGABRT);  // what the default terminate handler does
  auto reports = reports_in(dir.path());
  ASSERT_EQ(reports.size(), 1u);
  const auto& r = reports[0];
  EXPECT_EQ(r.kind, CrashKind::panic);
  EXPECT_EQ(r.upload, CrashUploadState::pending);
  EXPECT_EQ(r.thread, "unnamed");
  // Only the home folder and the user name are masked: the rest of the text is kept as it came.
  EXPECT_EQ(r.message, "boom " + testing::planted_text("%USERPROFILE%"));
  EXPECT_EQ(r.app_version, "0.2.12");
  EXPECT_EQ(r.channel, "beta");
  EXPECT_TRUE(r.consent);
  const std::string stored = testing::read_text(list_crash_reports(dir.path() / "crash-reports")[0].first);
  EXPECT_EQ(stored.find(home), std::string::npos) << stored;
}

TEST(CrashHook, NonExceptionValueAndNamedThread) {
  TempDir dir;
  const auto end = run_child(dir.path(), [&] {
    install_panic_hook(dir.path() / "other", "9.9.9", "nightly");  // a second install changes nothing
    std::thread([] {
      pthread_setname_np(pthread_self(), "qv-worker");
      throw 42;
    }).join();
  });
  EXPECT_TRUE(end.signaled);
  auto reports = reports_in(dir.path());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].message, "(no message)");
  EXPECT_EQ(reports[0].thread, "qv-worker");
  EXPECT_EQ(reports[0].app_version, "0.2.12");
  EXPECT_TRUE(list_crash_reports(dir.path() / "other" / "crash-reports").empty());
}

TEST(CrashHook, NullDereferenceLeavesOneSignalReport) {
  TempDir dir;
  const auto end = run_child(dir.path(), [] {
    set_crash_reports_enabled(false);
    if (sanitized()) {
      // The undefined-behaviour checker stops a null store before it faults: raise the signal.
      ::raise(SIGSEGV);
    }
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
  });
  if (sanitized()) {
    EXPECT_TRUE(end.signaled || end.exit_code != 0);  // the sanitizer's own handler ends it
  } else {
    EXPECT_TRUE(end.signaled);
    EXPECT_EQ(end.signal, SIGSEGV);
  }
  auto reports = reports_in(dir.path());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].message, "SIGSEGV");
  EXPECT_EQ(reports[0].thread, "main");
  EXPECT_EQ(reports[0].upload, CrashUploadState::pending);
  EXPECT_FALSE(reports[0].consent);
  EXPECT_FALSE(reports[0].backtrace.empty());
}

// The program's crash hook in a process of its own, started fresh: nothing has read the user's
// settings yet, so every report counts as consented and waits for the upload.
TEST(CrashHook, EachFatalEndOfAFreshProcessLeavesAPendingConsentedReport) {
  struct Case {
    const char* mode;
    int signal;
    const char* message;
    const char* thread;
    const char* location;  // an exception: the line that threw, never the hook's
  };
  const Case cases[] = {
      {"throw", SIGABRT, "the worker gave up", "unnamed", "crash_child.cpp:22"}, {"segv", SIGSEGV, "SIGSEGV", "main", ""},
      {"abort", SIGABRT, "SIGABRT", "main", ""},                                  {"fpe", SIGFPE, "SIGFPE", "main", ""},
      {"ill", SIGILL, "SIGILL", "main", ""},                                      {"bus", SIGBUS, "SIGBUS", "unnamed", ""},
  };
  // One frame per line; an exception's stack names each frame's function and, from the line
  // tables, the file and line of the throw (a signal's stack holds only the raw addresses).
  const auto frame_naming = [](const std::string& backtrace, std::string_view place) {
    std::size_t start = 0;
    while (start < backtrace.size()) {
      const std::size_t end = std::min(backtrace.find('\n', start), backtrace.size());
      const std::string_view line = std::string_view(backtrace).substr(start, end - start);
      if (line.ends_with(place) && line.find(": ") != std::string_view::npos && line.find(" at ") != std::string_view::npos) {
        return true;
      }
      start = end + 1;
    }
    return false;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    TempDir dir;
    const std::string data = dir.path().string();
    const pid_t pid = ::fork();
    if (pid == 0) {
      // What the crash and the sanitizers' own handlers print is not this test's output.
      if (const int null = ::open("/dev/null", O_WRONLY); null >= 0) ::dup2(null, STDERR_FILENO);
      ::execl(QV_CRASH_CHILD, QV_CRASH_CHILD, data.c_str(), c.mode, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    if (!sanitized()) {
      ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
      EXPECT_EQ(WTERMSIG(status), c.signal);
    } else {
      EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const auto listed = list_crash_reports(dir.path() / "crash-reports");
    ASSERT_EQ(listed.size(), 1u);
    const CrashReport& r = listed[0].second;
    EXPECT_EQ(r.kind, CrashKind::panic);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.thread, c.thread);
    EXPECT_EQ(r.location, c.location);
    EXPECT_EQ(r.app_version, platform::program_version());
    EXPECT_EQ(r.channel, "stable");
    EXPECT_TRUE(r.consent);
    EXPECT_EQ(r.upload, CrashUploadState::pending);
    EXPECT_FALSE(r.backtrace.empty());
    if (*c.location != '\0') {
      EXPECT_TRUE(r.backtrace.starts_with("  0: ")) << r.backtrace;
      EXPECT_TRUE(frame_naming(r.backtrace, std::string("/") + c.location)) << r.backtrace;
    }
    EXPECT_EQ(list_pending_crash_reports(dir.path() / "crash-reports").size(), 1u);
  }
}

// A crash-reports folder another user could change gets no report: neither the signal path, which
// writes through the folder opened at the start, nor an exception's report writes there.
TEST(CrashHook, AFolderOthersCouldChangeGetsNoReport) {
  for (const char* mode : {"segv", "throw"}) {
    SCOPED_TRACE(mode);
    TempDir dir;
    const auto folder = dir.path() / "crash-reports";
    std::filesystem::create_directories(folder);
    ::chmod(folder.c_str(), 0777);
    const std::string data = dir.path().string();
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (const int null = ::open("/dev/null", O_WRONLY); null >= 0) ::dup2(null, STDERR_FILENO);
      ::execl(QV_CRASH_CHILD, QV_CRASH_CHILD, data.c_str(), mode, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // It ran and crashed: the program started (not 127) and did not end on its own (3).
    EXPECT_FALSE(WIFEXITED(status) && (WEXITSTATUS(status) == 127 || WEXITSTATUS(status) == 3)) << WEXITSTATUS(status);
    EXPECT_TRUE(std::filesystem::is_empty(folder));
  }
}

// A start that cannot go on reports itself with the caller's place: the short source path and the
// line; so does a failure that one of the program's boundaries caught (a task of its own, blocking
// work, a command, a job), named, with the place the work was started.
TEST(CrashHook, AReportedPanicNamesTheCallersFileAndLine) {
  struct Case {
    void (*report)();
    int line;
    std::string message;
  };
  const Case cases[] = {
      {[] { panic_hook("building the application failed: no display"); }, __LINE__,
       "building the application failed: no display"},
      {[] { platform::report_caught_failure("the task session start", std::make_exception_ptr(std::runtime_error("no"))); }, __LINE__,
       "the task session start failed: no"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const auto end = run_child(dir.path(), [&] {
      set_crash_reports_enabled(true);
      c.report();
    });
    EXPECT_FALSE(end.signaled);
    auto reports = reports_in(dir.path());
    ASSERT_EQ(reports.size(), 1u) << c.message;
    EXPECT_EQ(reports[0].kind, CrashKind::panic);
    EXPECT_EQ(reports[0].message, c.message);
    EXPECT_EQ(reports[0].location, "crash_capture_test.cpp:" + std::to_string(c.line));
    EXPECT_EQ(reports[0].thread, "main");
    EXPECT_TRUE(reports[0].consent);
    EXPECT_EQ(reports[0].upload, CrashUploadState::pending);
  }
}

TEST(CrashHook, ShortSourcePath) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"src/main", "main"}, {"a/b/src", "b/src"}, {"x/src/y/src/z", "y/z"}, {"", ""}, {"file", "file"},
      {R"(C:\x\lib\net\src\io\read)", "net/read"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(short_source_path(in), out) << in;
}

TEST(UiErrors, ReportShapes) {
  EnvOverride env{{"HOME", "/home/someone"}, {"USERPROFILE", std::nullopt}, {"USERNAME", std::nullopt}, {"USER", "someone"}};
  UiError e;
  e.message = "  TypeError: x of /home/someone/a and someone  ";
  e.source = "warning";
  e.stack = "at f\n  \n";
  e.component_stack = "\n  in App";
  e.location = "tauri://localhost:1430/assets/index.js?v=3:10:5";
  auto r = build_ui_error_report(e, "1.0.0", "stable");
  EXPECT_EQ(r.kind, CrashKind::js);
  EXPECT_EQ(r.thread, "ui:error");
  EXPECT_EQ(r.message, "TypeError: x of %USERPROFILE%/a and %USERNAME%");
  EXPECT_EQ(r.backtrace, "at f\n\nComponent stack:\n  in App");
  EXPECT_EQ(r.location, "assets/index.js:10:5");

  const std::vector<std::pair<std::string, std::string>> locations = {
      {"http://127.0.0.1:5173", ""}, {"a.js?t=123", "a.js"}, {"a.js?v=2#x:4:9", "a.js:4:9"}, {"index.js#top", "index.js"}};
  for (const auto& [in, out] : locations) {
    e.location = in;
    EXPECT_EQ(build_ui_error_report(e, "1", "stable").location, out) << in;
  }
  e.message = "   ";
  e.stack.reset();
  e.source = "boundary";
  e.location.reset();
  r = build_ui_error_report(e, "1", "stable");
  EXPECT_EQ(r.message, "(no message)");
  EXPECT_EQ(r.thread, "ui:boundary");
  EXPECT_TRUE(r.backtrace.starts_with("Component stack:"));
}

TEST(UiErrors, LimiterAllowsFiveSpacedDistinctErrors) {
  TempDir dir;
  UiErrorLimiter limiter;
  const auto t0 = UiErrorLimiter::Clock::time_point{} + std::chrono::hours(1);
  auto record = [&](std::string message, std::chrono::milliseconds at) {
    UiError e;
    e.message = std::move(message);
    return record_ui_error(limiter, t0 + at, dir.path(), "1", "stable", e).value();
  };
  EXPECT_TRUE(record("a", std::chrono::milliseconds(0)));
  EXPECT_FALSE(record("b", std::chrono::milliseconds(1000)));  // within 2 s: dropped
  EXPECT_TRUE(record("b", std::chrono::milliseconds(2000)));
  EXPECT_FALSE(record("a", std::chrono::milliseconds(12000)));  // same key again
  EXPECT_TRUE(record("c", std::chrono::milliseconds(15000)));
  EXPECT_TRUE(record("d", std::chrono::milliseconds(18000)));
  EXPECT_TRUE(record("e", std::chrono::milliseconds(21000)));
  EXPECT_FALSE(record("f", std::chrono::milliseconds(24000)));  // the sixth
  EXPECT_EQ(list_crash_reports(dir.path() / "crash-reports").size(), 5u);

  // The stored report holds the page's texts with only the home folder and the user name masked.
  EnvOverride env{{"HOME", "/home/u1x"}, {"USERPROFILE", std::nullopt}, {"USERNAME", std::nullopt}, {"USER", std::nullopt}};
  TempDir other;
  UiErrorLimiter fresh;
  UiError e;
  e.message = testing::planted_text("/home/u1x");
  e.stack = testing::planted_text("/home/u1x");
  e.location = "https://x.test/a.js?" + std::string(testing::kSignature) + ":1:2";
  ASSERT_TRUE(record_ui_error(fresh, t0, other.path(), "1", "stable", e).value());
  const auto stored = list_crash_reports(other.path() / "crash-reports");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].second.message, testing::planted_text("%USERPROFILE%"));
  EXPECT_EQ(stored[0].second.backtrace, testing::planted_text("%USERPROFILE%"));
  EXPECT_EQ(stored[0].second.location, "a.js:1:2");
  EXPECT_EQ(testing::read_text(stored[0].first).find("/home/u1x"), std::string::npos);
}

}  // namespace
}  // namespace qv::diagnostics
