#include "qv/diagnostics/crash_capture.hpp"

#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>

#include <fmt/format.h>

#if __has_include(<backtrace.h>) && defined(QV_WITH_LIBBACKTRACE)
#include <backtrace.h>
#include <cxxabi.h>
#define QV_HAVE_LIBBACKTRACE 1
#else
#define QV_HAVE_LIBBACKTRACE 0
#endif

#include "qv/diagnostics/redaction.hpp"
#include "qv/diagnostics/report_folders.hpp"
#include "qv/platform/caught_failure.hpp"
#include "qv/platform/json/write.hpp"
#include "qv/platform/log.hpp"
#include "qv/platform/system/private_files.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::diagnostics {

namespace {

constexpr std::size_t kThreadClip = 64;
constexpr std::size_t kMessageClip = 2000;
constexpr std::size_t kLocationClip = 160;
constexpr std::size_t kBacktraceClip = 16000;

struct CrashHookConfig {
  std::filesystem::path folder;
  std::string version;
  std::string channel;
  // For the signal path, formed once: the two texts as JSON strings, the folder's descriptor and
  // the process's own name (what a thread nobody named is called).
  std::string version_json;
  std::string channel_json;
  int folder_fd = -1;
  char process_name[17] = {};
};

std::atomic<const CrashHookConfig*> g_config{nullptr};
std::once_flag g_install_once;
std::terminate_handler g_previous_terminate = nullptr;

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction g_previous_actions[NSIG];

thread_local volatile sig_atomic_t t_in_hook = 0;

// ---- shared by both paths ----

long current_tid() { return static_cast<long>(::syscall(SYS_gettid)); }

bool is_main_thread() { return current_tid() == static_cast<long>(::getpid()); }

// ---- the ordinary path (exceptions, task failures) ----

std::string thread_label(const CrashHookConfig& config, bool& named) {
  named = true;
  if (is_main_thread()) return "main";
  char name[32] = {};
  if (pthread_getname_np(pthread_self(), name, sizeof name) != 0 || name[0] == '\0' ||
      std::strcmp(name, config.process_name) == 0) {
    named = false;
    return "unnamed";
  }
  return name;
}

// The frames as the C library names them (the program's file, an exported symbol and the
// address): what is left without line tables.
std::string raw_backtrace() {
  void* frames[64];
  const int n = ::backtrace(frames, 64);
  std::unique_ptr<char*, decltype(&std::free)> symbols(::backtrace_symbols(frames, n), &std::free);
  std::string out;
  for (int i = 0; i < n; ++i) {
    if (!out.empty()) out += '\n';
    out += symbols ? symbols.get()[i] : fmt::format("{}", frames[i]);
  }
  return out;
}

std::string capture_backtrace();

// The cleaning of an app crash report text: the home folder and the user name.
std::string clean(std::string_view text) { return redact_user_name(text); }

void record_panic(std::string_view message, std::string location);

#if QV_HAVE_LIBBACKTRACE
backtrace_state* g_source_lines = nullptr;  // made at install, as the library asks: once

// A symbol as written in the source ("qv::net::Client::send(...)"); a name that is not a mangled
// one stays as it is.
bool in_this_file(const char* file) { return file != nullptr && std::string_view(file).ends_with("/crash_capture.cpp"); }

std::string demangled(const char* name) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> plain(abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
  return status == 0 && plain ? std::string(plain.get()) : std::string(name);
}

// The first frame of the calling thread's stack that has a source line in the program's own code:
// past this file and the C++ runtime (which carry no lines, or lines of the system's headers).
std::string first_own_source_line() {
  std::string found;
  if (g_source_lines == nullptr) return found;
  backtrace_full(
      g_source_lines, 0,
      [](void* data, std::uintptr_t, const char* file, int line, const char*) -> int {
        if (file == nullptr || line <= 0) return 0;
        const std::string_view path(file);
        if (path.starts_with("/usr/") || path.ends_with("/crash_capture.cpp")) return 0;
        *static_cast<std::string*>(data) = fmt::format("{}:{}", short_source_path(path), line);
        return 1;
      },
      [](void*, const char*, int) {}, &found);
  return found;
}
// The calling thread's stack, one frame per line: its number, its function (demangled) and,
// where the line tables know them, its source file and line. The frames of the hook itself (at the
// top of the stack) are left out; a frame without a known function shows its address.
std::string capture_backtrace() {
  if (g_source_lines == nullptr) return raw_backtrace();
  struct Walk {
    std::string out;
    int frames = 0;
    bool in_hook = true;  // still in the frames of this file at the top of the stack
  } walk;
  backtrace_full(
      g_source_lines, 0,
      [](void* data, std::uintptr_t pc, const char* file, int line, const char* function) -> int {
        auto& w = *static_cast<Walk*>(data);
        if (pc == static_cast<std::uintptr_t>(-1)) return 0;  // the unwinder's end mark
        std::string symbol;
        if (function != nullptr) {
          symbol = demangled(function);
        } else {
          backtrace_syminfo(
              g_source_lines, pc,
              [](void* found, std::uintptr_t, const char* name, std::uintptr_t, std::uintptr_t) {
                if (name != nullptr) *static_cast<std::string*>(found) = demangled(name);
              },
              [](void*, const char*, int) {}, &symbol);
        }
        if (w.in_hook && (in_this_file(file) || symbol.starts_with("qv::diagnostics::(anonymous namespace)::") ||
                          symbol.starts_with("qv::diagnostics::panic_hook("))) {
          return 0;
        }
        w.in_hook = false;
        if (!w.out.empty()) w.out += '\n';
        w.out += fmt::format("{:>3}: {}", w.frames, symbol.empty() ? fmt::format("{:#x}", pc) : symbol);
        if (file != nullptr && line > 0) w.out += fmt::format(" at {}:{}", file, line);
        return ++w.frames >= 64 ? 1 : 0;
      },
      [](void*, const char*, int) {}, &walk);
  return walk.out.empty() ? raw_backtrace() : walk.out;
}
#else
std::string first_own_source_line() { return {}; }
std::string capture_backtrace() { return raw_backtrace(); }
#endif

// std::terminate: an exception nobody caught (its what() as the message) or a call of terminate.
// The stack is still the failing one, so the location is the place that threw (or called): the
// first frame of the program's own code with a source line, when the program carries line
// information; none otherwise.
void on_terminate() {
  if (t_in_hook == 0) {
    record_panic(platform::failure_text(std::current_exception()), first_own_source_line());
    // The flag stays on: the previous handler aborts, and that SIGABRT is the same failure.
    t_in_hook = 1;
  }
  if (g_previous_terminate != nullptr) g_previous_terminate();
  std::abort();
}

// ---- the signal path: async-signal-safe calls only ----

char g_signal_buffer[8192];
std::atomic_flag g_signal_busy = ATOMIC_FLAG_INIT;

struct Out {
  char* p;
  char* end;
  void put(char c) {
    if (p < end) *p++ = c;
  }
  void put(const char* s) {
    while (*s != '\0') put(*s++);
  }
  void put(const char* s, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) put(s[i]);
  }
  void digits(unsigned long v, int width) {
    char tmp[24];
    int n = 0;
    do {
      tmp[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0 && n < 24);
    for (int i = n; i < width; ++i) put('0');
    while (n > 0) put(tmp[--n]);
  }
  void hex(std::uintptr_t v) {
    put("0x");
    char tmp[20];
    int n = 0;
    do {
      tmp[n++] = "0123456789abcdef"[v & 0xF];
      v >>= 4;
    } while (v != 0);
    while (n > 0) put(tmp[--n]);
  }
  // A JSON string of plain text (thread names): quote, backslash and controls escaped.
  void json_text(const char* s) {
    put('"');
    for (; *s != '\0'; ++s) {
      const auto c = static_cast<unsigned char>(*s);
      if (c == '"' || c == '\\') {
        put('\\');
        put(static_cast<char>(c));
      } else if (c < 0x20) {
        put("\\u00");
        put("0123456789abcdef"[c >> 4]);
        put("0123456789abcdef"[c & 0xF]);
      } else {
        put(static_cast<char>(c));
      }
    }
    put('"');
  }
};

// Civil date from days since 1970-01-01.
void civil_from_days(long z, long& y, unsigned& m, unsigned& d) {
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
}

const char* signal_name(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
  }
}

void write_signal_report(const CrashHookConfig& config, int sig) {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  const long days = ts.tv_sec / 86400;
  const long secs = ts.tv_sec % 86400;
  long year = 0;
  unsigned month = 0;
  unsigned day = 0;
  civil_from_days(days, year, month, day);
  const unsigned long millis = static_cast<unsigned long>(ts.tv_nsec / 1000000);

  // The file name's stamp: 20260115T103000123Z.
  char stamp[32];
  Out s{stamp, stamp + sizeof stamp - 1};
  s.digits(static_cast<unsigned long>(year), 4);
  s.digits(month, 2);
  s.digits(day, 2);
  s.put('T');
  s.digits(static_cast<unsigned long>(secs / 3600), 2);
  s.digits(static_cast<unsigned long>(secs / 60 % 60), 2);
  s.digits(static_cast<unsigned long>(secs % 60), 2);
  s.digits(millis, 3);
  s.put('Z');
  *s.p = '\0';

  char thread[32] = {};
  if (is_main_thread()) {
    std::strcpy(thread, "main");
  } else {
    char name[17] = {};
    ::prctl(PR_GET_NAME, name, 0, 0, 0);
    if (name[0] == '\0' || std::strcmp(name, config.process_name) == 0) {
      std::strcpy(thread, "unnamed");
    } else {
      std::memcpy(thread, name, sizeof name);
    }
  }

  Out o{g_signal_buffer, g_signal_buffer + sizeof g_signal_buffer};
  o.put("{\n  \"schema\": 1,\n  \"kind\": \"panic\",\n  \"at\": \"");
  o.digits(static_cast<unsigned long>(year), 4);
  o.put('-');
  o.digits(month, 2);
  o.put('-');
  o.digits(day, 2);
  o.put('T');
  o.digits(static_cast<unsigned long>(secs / 3600), 2);
  o.put(':');
  o.digits(static_cast<unsigned long>(secs / 60 % 60), 2);
  o.put(':');
  o.digits(static_cast<unsigned long>(secs % 60), 2);
  o.put('.');
  o.digits(millis, 3);
  o.put("Z\",\n  \"appVersion\": ");
  o.put(config.version_json.data(), config.version_json.size());
  o.put(",\n  \"channel\": ");
  o.put(config.channel_json.data(), config.channel_json.size());
  o.put(",\n  \"os\": \"");
  o.put(report_os().data(), report_os().size());
  o.put("\",\n  \"arch\": \"");
  o.put(report_arch().data(), report_arch().size());
  o.put("\",\n  \"thread\": ");
  o.json_text(thread);
  o.put(",\n  \"message\": \"");
  o.put(signal_name(sig));
  o.put("\",\n  \"location\": \"\",\n  \"backtrace\": \"");
  void* frames[48];
  const int n = ::backtrace(frames, 48);
  for (int i = 0; i < n; ++i) {
    if (i > 0) o.put("\\n");
    o.hex(reinterpret_cast<std::uintptr_t>(frames[i]));
  }
  o.put("\",\n  \"consent\": ");
  o.put(crash_reports_enabled() ? "true" : "false");
  o.put(",\n  \"upload\": \"pending\"\n}");
  if (o.p >= o.end) return;  // never write a cut report
  const std::size_t length = static_cast<std::size_t>(o.p - g_signal_buffer);

  for (unsigned counter = 0; counter < 100; ++counter) {
    char name[64];
    Out f{name, name + sizeof name - 1};
    f.put("crash-");
    f.put(stamp);
    if (counter > 0) {
      f.put('-');
      f.digits(counter, 1);
    }
    f.put(".json");
    *f.p = '\0';
    const int fd = ::openat(config.folder_fd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, platform::kPrivateFileMode);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return;
    }
    std::size_t done = 0;
    while (done < length) {
      const ssize_t w = ::write(fd, g_signal_buffer + done, length - done);
      if (w < 0) {
        if (errno == EINTR) continue;
        break;
      }
      done += static_cast<std::size_t>(w);
    }
    ::close(fd);
    return;
  }
}

void on_fatal_signal(int sig, siginfo_t*, void*) {
  const int saved_errno = errno;
  if (t_in_hook == 0) {
    t_in_hook = 1;
    const CrashHookConfig* config = g_config.load(std::memory_order_acquire);
    if (config != nullptr && config->folder_fd >= 0 && !g_signal_busy.test_and_set()) {
      write_signal_report(*config, sig);
      const char line[] = "qv_app::crash: panic: ";
      [[maybe_unused]] auto a = ::write(STDERR_FILENO, line, sizeof line - 1);
      const char* name = signal_name(sig);
      [[maybe_unused]] auto b = ::write(STDERR_FILENO, name, std::strlen(name));
      [[maybe_unused]] auto c = ::write(STDERR_FILENO, "\n", 1);
    }
  }
  // The previous disposition takes over: the process ends as it would have without the hook.
  ::sigaction(sig, &g_previous_actions[sig], nullptr);
  errno = saved_errno;
  ::raise(sig);
}

void install_signal_handlers() {
  static char alternate_stack[64 * 1024];
  stack_t ss{};
  ss.ss_sp = alternate_stack;
  ss.ss_size = sizeof alternate_stack;
  ::sigaltstack(&ss, nullptr);
  for (int sig : kSignals) {
    struct sigaction action {};
    action.sa_sigaction = &on_fatal_signal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    ::sigaction(sig, &action, &g_previous_actions[sig]);
  }
}

}  // namespace

void install_panic_hook(const std::filesystem::path& data_folder, std::string version, std::string channel) {
  std::call_once(g_install_once, [&] {
    auto* config = new CrashHookConfig();  // lives until the process ends
    config->folder = data_folder / "crash-reports";
    config->version = std::move(version);
    config->channel = std::move(channel);
    json::write_string(config->version, config->version_json);
    json::write_string(config->channel, config->channel_json);
    // A folder another user could change gets no report: without its descriptor the signal path
    // writes none, and the other writes refuse it on their own.
    const auto unsafe = unsafe_report_folder(config->folder);
    if (unsafe) {
      platform::log_warn("qv_app::crash", "crash reports are not written", {{"error", *unsafe}});
    } else {
      (void)platform::create_private_folders(config->folder);  // without it no report is written
      config->folder_fd = ::open(config->folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    char name[17] = {};
    if (is_main_thread()) {
      ::prctl(PR_GET_NAME, name, 0, 0, 0);
    } else if (auto comm = read_file_prefix("/proc/self/comm", 16)) {
      std::string text = *comm;
      while (!text.empty() && text.back() == '\n') text.pop_back();
      std::strncpy(name, text.c_str(), 16);
    }
    std::memcpy(config->process_name, name, sizeof name);
    // A report the signal path wrote (it may only write: no listing inside a signal handler) was
    // not followed by the keeping of the 20 newest that ends every other write; that step is done
    // here, at the next start, so the folder still holds at most 20 reports after any write.
    if (!unsafe) prune_crash_reports(config->folder);
    // Loads the unwinder now: the signal path must not load libraries.
    void* frames[2];
    ::backtrace(frames, 2);
#if QV_HAVE_LIBBACKTRACE
    g_source_lines = backtrace_create_state(nullptr, 1, [](void*, const char*, int) {}, nullptr);
#endif
    g_config.store(config, std::memory_order_release);
    g_previous_terminate = std::set_terminate(&on_terminate);
    install_signal_handlers();
    platform::set_panic_reporter(&panic_hook);
  });
}

void panic_hook(std::string_view message, std::source_location where) {
  record_panic(message, fmt::format("{}:{}", short_source_path(where.file_name()), where.line()));
}

namespace {

void record_panic(std::string_view message, std::string location) {
  const CrashHookConfig* config = g_config.load(std::memory_order_acquire);
  if (config == nullptr || t_in_hook != 0) return;
  t_in_hook = 1;
  bool named = true;
  std::string thread = thread_label(*config, named);
  CrashReport report;
  report.at = platform::format_rfc3339(platform::now(), 3);
  report.app_version = config->version;
  report.channel = config->channel;
  report.os = std::string(report_os());
  report.arch = std::string(report_arch());
  report.thread = named ? clip_with_ellipsis(clean(thread), kThreadClip) : thread;
  report.message = clip_with_ellipsis(clean(message), kMessageClip);
  report.location = std::move(location);
  report.backtrace = clip_with_ellipsis(clean(capture_backtrace()), kBacktraceClip);
  report.consent = crash_reports_enabled();
  platform::log_error("qv_app::crash", fmt::format("panic: {}", report.message), {{"location", report.location}});
  auto written = write_crash_report(config->folder, report);
  if (!written) {
    platform::log_warn("qv_app::crash", fmt::format("could not write the crash report: {}", written.error().message));
  }
  t_in_hook = 0;
}

}  // namespace

std::string short_source_path(std::string_view path) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/' || path[i] == '\\') {
      if (i > start) pieces.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  if (pieces.empty()) return {};
  for (std::size_t i = pieces.size(); i-- > 0;) {
    if (pieces[i] == "src") {
      if (i == 0) break;
      return fmt::format("{}/{}", pieces[i - 1], pieces.back());
    }
  }
  return std::string(pieces.back());
}

namespace {

std::string clean_ui_location(std::string_view raw) {
  std::string text(platform::trim(raw));
  if (auto scheme = text.find("://"); scheme != std::string::npos) {
    const auto slash = text.find('/', scheme + 3);
    text = slash == std::string::npos ? std::string() : text.substr(slash + 1);
  }
  if (auto cut = text.find_first_of("?#"); cut != std::string::npos) {
    const std::string tail = text.substr(cut);
    text.resize(cut);
    std::size_t run = tail.size();
    while (run > 0 && ((tail[run - 1] >= '0' && tail[run - 1] <= '9') || tail[run - 1] == ':')) --run;
    const std::string_view digits = std::string_view(tail).substr(run);
    if (auto colon = digits.find(':'); colon != std::string_view::npos) text += digits.substr(colon);
  }
  return clip_with_ellipsis(clean(text), kLocationClip);
}

}  // namespace

CrashReport build_ui_error_report(const UiError& error, std::string_view version, std::string_view channel) {
  CrashReport report;
  report.kind = CrashKind::js;
  std::string message(platform::trim(error.message));
  if (message.empty()) message = "(no message)";
  report.message = clip_with_ellipsis(clean(message), kMessageClip);
  std::string_view source = "error";
  if (error.source == "rejection" || error.source == "boundary") source = error.source;
  report.thread = fmt::format("ui:{}", source);
  std::string stack = error.stack.value_or("");
  if (error.component_stack && !platform::trim(*error.component_stack).empty()) {
    stack = fmt::format("{}\n\nComponent stack:{}", platform::trim_end(stack), *error.component_stack);
  }
  report.backtrace = clip_with_ellipsis(clean(platform::trim(stack)), kBacktraceClip);
  report.location = error.location ? clean_ui_location(*error.location) : std::string();
  report.at = platform::format_rfc3339(platform::now(), 3);
  report.app_version = std::string(version);
  report.channel = std::string(channel);
  report.os = std::string(report_os());
  report.arch = std::string(report_arch());
  report.consent = crash_reports_enabled();
  return report;
}

bool UiErrorLimiter::admit(const std::string& key, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (admitted_ >= 5) return false;
  if (keys_.contains(key)) return false;
  if (last_ && (now < *last_ || now - *last_ < std::chrono::seconds(2))) return false;
  keys_.insert(key);
  ++admitted_;
  last_ = now;
  return true;
}

UiErrorLimiter& ui_error_limiter() {
  static UiErrorLimiter* limiter = new UiErrorLimiter();
  return *limiter;
}

std::expected<bool, FileFailure> record_ui_error(UiErrorLimiter& limiter, UiErrorLimiter::Clock::time_point now,
                                                 const std::filesystem::path& data_folder, std::string_view version,
                                                 std::string_view channel, const UiError& error) {
  CrashReport report = build_ui_error_report(error, version, channel);
  if (!limiter.admit(fmt::format("{}|{}", report.message, report.location), now)) return false;
  auto written = write_crash_report(data_folder / "crash-reports", report);
  if (!written) return std::unexpected(written.error());
  platform::log_warn("qv_app::crash", fmt::format("UI error: {}", report.message), {{"location", report.location}});
  return true;
}

}  // namespace qv::diagnostics
