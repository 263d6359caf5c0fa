#include "qv/platform/log.hpp"

#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <memory>
#include <mutex>

#include "qv/platform/log_file.hpp"

namespace qv::platform {
namespace {

std::mutex& captures_mutex() {
  static std::mutex m;
  return m;
}
std::vector<LogCapture*>& captures() {
  static std::vector<LogCapture*> list;
  return list;
}
std::atomic<LogLevel> g_level{LogLevel::info};
std::atomic<std::shared_ptr<const std::vector<LogLevelRule>>> g_rules{
    std::make_shared<const std::vector<LogLevelRule>>()};
std::atomic<bool> g_program_log{false};
// How many captures are alive (changed under captures_mutex).
std::atomic<std::size_t> g_capture_count{0};

std::string_view line_level_text(LogLevel level) {
  switch (level) {
    case LogLevel::trace: return "TRACE";
    case LogLevel::debug: return "DEBUG";
    case LogLevel::info: return "INFO";
    case LogLevel::warn: return "WARN";
    case LogLevel::error: return "ERROR";
  }
  return "INFO";
}

// Hands each formatted line (with its line end) to the rotating file.
class RotatingFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit RotatingFileSink(std::unique_ptr<RotatingLogFile> file) : file_(std::move(file)) {}

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    file_->write(std::string_view(formatted.data(), formatted.size()));
  }
  void flush_() override {}

 private:
  std::unique_ptr<RotatingLogFile> file_;
};

spdlog::level::level_enum to_spdlog(LogLevel level) {
  switch (level) {
    case LogLevel::trace: return spdlog::level::trace;
    case LogLevel::debug: return spdlog::level::debug;
    case LogLevel::info: return spdlog::level::info;
    case LogLevel::warn: return spdlog::level::warn;
    case LogLevel::error: return spdlog::level::err;
  }
  return spdlog::level::info;
}

std::shared_ptr<spdlog::logger> program_logger() {
  // No sinks until install_program_log gives it standard output and the file.
  static std::shared_ptr<spdlog::logger> logger = [] {
    auto l = std::make_shared<spdlog::logger>("qv");
    l->set_level(spdlog::level::trace);
    return l;
  }();
  return logger;
}

}  // namespace

std::string_view log_level_name(LogLevel level) {
  switch (level) {
    case LogLevel::trace: return "trace";
    case LogLevel::debug: return "debug";
    case LogLevel::info: return "info";
    case LogLevel::warn: return "warn";
    case LogLevel::error: return "error";
  }
  return "info";
}

const std::string* LogRecord::field(std::string_view name) const {
  for (const auto& f : fields) {
    if (f.name == name) return &f.value;
  }
  return nullptr;
}

void log(LogLevel level, std::string_view target, std::string_view message, std::initializer_list<LogField> fields) {
  // The level test comes first: a record nobody takes is never built. Records written before the
  // program's log is installed have nowhere to go and are lost; captures see every record.
  const bool written = g_program_log.load() && log_enabled(level, target);
  if (!written && g_capture_count.load() == 0) return;
  LogRecord record{level, std::string(target), std::string(message), std::vector<LogField>(fields)};
  {
    std::lock_guard lock(captures_mutex());
    for (auto* capture : captures()) capture->add(record);
  }
  if (written) program_logger()->log(to_spdlog(level), "{}", format_log_line(record, std::chrono::system_clock::now()));
}

void set_log_level_rules(LogLevel overall, std::vector<LogLevelRule> rules) {
  g_rules.store(std::make_shared<const std::vector<LogLevelRule>>(std::move(rules)));
  g_level = overall;
}

bool log_enabled(LogLevel level, std::string_view target) {
  auto rules = g_rules.load();
  const LogLevelRule* best = nullptr;
  for (const auto& rule : *rules) {
    bool covers = target == rule.module ||
                  (target.size() > rule.module.size() + 2 && target.starts_with(rule.module) &&
                   target.substr(rule.module.size(), 2) == "::");
    if (covers && (!best || rule.module.size() > best->module.size())) best = &rule;
  }
  return level >= (best ? best->level : g_level.load());
}

std::string format_log_line(const LogRecord& record, std::chrono::system_clock::time_point when) {
  std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  gmtime_r(&t, &utc);
  std::string line = fmt::format("[{:04}-{:02}-{:02}][{:02}:{:02}:{:02}][{}][{}] ", utc.tm_year + 1900, utc.tm_mon + 1,
                                 utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, record.target,
                                 line_level_text(record.level));
  line += record.message;
  bool first = record.message.empty();
  for (const auto& f : record.fields) {
    if (!first) line += ' ';
    first = false;
    line += f.name;
    line += '=';
    line += f.value;
  }
  return line;
}

std::expected<void, std::string> install_program_log(const std::filesystem::path& logs_dir) {
  auto file = RotatingLogFile::open(logs_dir);
  if (!file) return std::unexpected(file.error());
  auto out = std::make_shared<spdlog::sinks::stdout_sink_mt>();
  out->set_pattern("%v");
  auto to_file = std::make_shared<RotatingFileSink>(std::move(*file));
  to_file->set_pattern("%v");
  auto logger = program_logger();
  logger->sinks() = {out, to_file};
  logger->flush_on(spdlog::level::trace);
  set_log_level_rules(LogLevel::info, {{"qv_app", LogLevel::info},
                                       {std::string(kWindowingTarget), LogLevel::warn},
                                       {std::string(kWebViewTarget), LogLevel::warn}});
  g_program_log = true;
  return {};
}

struct LogCapture::State {
  mutable std::mutex mutex;
  std::vector<LogRecord> records;
};

LogCapture::LogCapture() : state_(new State) {
  std::lock_guard lock(captures_mutex());
  captures().push_back(this);
  ++g_capture_count;
}

LogCapture::~LogCapture() {
  {
    std::lock_guard lock(captures_mutex());
    auto& list = captures();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    --g_capture_count;
  }
  delete state_;
}

void LogCapture::add(const LogRecord& record) {
  std::lock_guard lock(state_->mutex);
  state_->records.push_back(record);
}

std::vector<LogRecord> LogCapture::records() const {
  std::lock_guard lock(state_->mutex);
  return state_->records;
}

bool LogCapture::has_message(std::string_view message) const {
  std::lock_guard lock(state_->mutex);
  return std::any_of(state_->records.begin(), state_->records.end(),
                     [&](const LogRecord& r) { return r.message == message; });
}

bool LogCapture::contains(std::string_view text) const {
  std::lock_guard lock(state_->mutex);
  for (const auto& r : state_->records) {
    if (r.message.find(text) != std::string::npos || r.target.find(text) != std::string::npos) return true;
    for (const auto& f : r.fields) {
      if (f.value.find(text) != std::string::npos || f.name.find(text) != std::string::npos) return true;
    }
  }
  return false;
}

void LogCapture::clear() {
  std::lock_guard lock(state_->mutex);
  state_->records.clear();
}

}  // namespace qv::platform
