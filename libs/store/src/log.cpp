#include "qv/store/log.hpp"

#include <mutex>

#include <spdlog/spdlog.h>

namespace qv::store {

namespace {
std::mutex g_observer_mutex;
std::function<void(const LogRecord&)> g_observer;
}  // namespace

std::string LogRecord::field(std::string_view name) const {
  for (const auto& [k, v] : fields) {
    if (k == name) return v;
  }
  return {};
}

void store_log(LogLevel level, std::string_view target, std::string_view message,
               std::initializer_list<LogField> fields) {
  LogRecord record{level, std::string(target), std::string(message), {}};
  std::string line = std::string(message);
  for (const auto& f : fields) {
    record.fields.emplace_back(std::string(f.name), f.value);
    line += " ";
    line += f.name;
    line += "=";
    line += f.value;
  }
  auto spd = level == LogLevel::Error ? spdlog::level::err
             : level == LogLevel::Warn ? spdlog::level::warn
                                       : spdlog::level::info;
  spdlog::log(spd, "[{}] {}", target, line);
  std::function<void(const LogRecord&)> observer;
  {
    std::lock_guard lock(g_observer_mutex);
    observer = g_observer;
  }
  if (observer) observer(record);
}

void set_store_log_observer(std::function<void(const LogRecord&)> observer) {
  std::lock_guard lock(g_observer_mutex);
  g_observer = std::move(observer);
}

}  // namespace qv::store
