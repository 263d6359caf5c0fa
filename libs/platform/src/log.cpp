#include "qv/platform/log.hpp"

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <mutex>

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
  static std::shared_ptr<spdlog::logger> logger = [] {
    auto l = std::make_shared<spdlog::logger>("qv", std::make_shared<spdlog::sinks::stderr_sink_mt>());
    l->set_level(spdlog::level::trace);
    l->set_pattern("%Y-%m-%dT%H:%M:%S.%eZ %l %v", spdlog::pattern_time_type::utc);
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

std::string LogRecord::to_line() const {
  std::string line = fmt::format("{}: {}", target, message);
  for (const auto& f : fields) {
    bool quote = f.value.empty() || f.value.find_first_of(" \"=") != std::string::npos;
    if (quote) {
      line += fmt::format(" {}=\"", f.name);
      for (char c : f.value) {
        if (c == '"' || c == '\\') line += '\\';
        line += c;
      }
      line += '"';
    } else {
      line += fmt::format(" {}={}", f.name, f.value);
    }
  }
  return line;
}

void log(LogLevel level, std::string_view target, std::string_view message, std::initializer_list<LogField> fields) {
  LogRecord record{level, std::string(target), std::string(message), std::vector<LogField>(fields)};
  {
    std::lock_guard lock(captures_mutex());
    for (auto* capture : captures()) capture->add(record);
  }
  if (level >= g_level.load()) program_logger()->log(to_spdlog(level), "{}", record.to_line());
}

void set_log_level(LogLevel level) { g_level = level; }

void log_to_file(const std::string& path) {
  auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(path);
  sink->set_formatter(
      std::make_unique<spdlog::pattern_formatter>("%Y-%m-%dT%H:%M:%S.%eZ %l %v", spdlog::pattern_time_type::utc));
  program_logger()->sinks().push_back(sink);
}

struct LogCapture::State {
  mutable std::mutex mutex;
  std::vector<LogRecord> records;
};

LogCapture::LogCapture() : state_(new State) {
  std::lock_guard lock(captures_mutex());
  captures().push_back(this);
}

LogCapture::~LogCapture() {
  {
    std::lock_guard lock(captures_mutex());
    auto& list = captures();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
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
