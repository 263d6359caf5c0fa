#pragma once
// Logging facade: every record has a level, a target (the module that logs, e.g. "qv_store::store"),
// a message and named fields. Records go to the program's log (spdlog behind the scenes) and to any
// LogCapture alive at the time, which tests use to check what was logged.
//
//   qv::platform::log_info("qv_store::store", "opened library", {{"path", path.string()}, {"rows", 12}});
//
// Never put secrets (tokens, passwords, keys) into messages or fields.
#include <fmt/core.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::platform {

enum class LogLevel { trace, debug, info, warn, error };

std::string_view log_level_name(LogLevel level);

struct LogField {
  std::string name;
  std::string value;

  LogField(std::string_view n, std::string_view v) : name(n), value(v) {}
  LogField(std::string_view n, const char* v) : name(n), value(v) {}
  LogField(std::string_view n, const std::string& v) : name(n), value(v) {}
  template <typename T>
  LogField(std::string_view n, const T& v) : name(n), value(fmt::format("{}", v)) {}
};

struct LogRecord {
  LogLevel level;
  std::string target;
  std::string message;
  std::vector<LogField> fields;

  // The value of the field `name`, or nullptr.
  const std::string* field(std::string_view name) const;
};

void log(LogLevel level, std::string_view target, std::string_view message,
         std::initializer_list<LogField> fields = {});
inline void log_trace(std::string_view target, std::string_view message, std::initializer_list<LogField> fields = {}) {
  log(LogLevel::trace, target, message, fields);
}
inline void log_debug(std::string_view target, std::string_view message, std::initializer_list<LogField> fields = {}) {
  log(LogLevel::debug, target, message, fields);
}
inline void log_info(std::string_view target, std::string_view message, std::initializer_list<LogField> fields = {}) {
  log(LogLevel::info, target, message, fields);
}
inline void log_warn(std::string_view target, std::string_view message, std::initializer_list<LogField> fields = {}) {
  log(LogLevel::warn, target, message, fields);
}
inline void log_error(std::string_view target, std::string_view message, std::initializer_list<LogField> fields = {}) {
  log(LogLevel::error, target, message, fields);
}

// A level for one module and every module below it: the rule "a::b" applies to the targets "a::b"
// and "a::b::c", not to "a::bc". Of several rules the longest matching module wins.
struct LogLevelRule {
  std::string module;
  LogLevel level;
};
// Replaces the overall level (the lowest level written where no rule applies; info until the
// program's log is set up; captures see every level) and every rule.
void set_log_level_rules(LogLevel overall, std::vector<LogLevelRule> rules);
// Whether a record of this level and target is written to the program's log.
bool log_enabled(LogLevel level, std::string_view target);

// The targets under which the windowing toolkit and the web view report their own messages.
inline constexpr std::string_view kWindowingTarget = "windowing";
inline constexpr std::string_view kWebViewTarget = "web_view";

// One line of the program's log, without the line end:
//   [2025-01-31][13:45:07][qv_app::startup][INFO] main window loaded ms=412
// (UTC; the fields follow the message as " name=value", unquoted).
std::string format_log_line(const LogRecord& record, std::chrono::system_clock::time_point when);

// Sets up the program's log: lines in the form above go to standard output and to "quorvel.log"
// in `logs_dir` (created when missing; rotated at 5 MiB, five old files kept). Levels: info overall
// and for "qv_app", warning for the windowing and web-view targets. Fails when the folder cannot be
// created or the file cannot be opened.
std::expected<void, std::string> install_program_log(const std::filesystem::path& logs_dir);

// Collects every record logged on any thread while it lives.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogRecord> records() const;
  // Whether some record has this message (exactly).
  bool has_message(std::string_view message) const;
  // Whether any record's message, target or field value contains `text` (for secret checks).
  bool contains(std::string_view text) const;
  void clear();

  void add(const LogRecord& record);  // used by the logger

 private:
  struct State;
  State* state_;
};

}  // namespace qv::platform
