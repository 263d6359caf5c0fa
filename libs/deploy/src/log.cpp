#include "qv/deploy/log.hpp"

#include <spdlog/spdlog.h>

#include <mutex>

namespace qv::deploy {
namespace {
std::mutex g_mu;
LogObserver g_observer;
}  // namespace

std::string LogEvent::field(const std::string& name) const {
  for (const auto& [k, v] : fields)
    if (k == name) return v;
  return {};
}

void log_event(LogEvent e) {
  std::string line = e.message;
  for (const auto& [k, v] : e.fields) line += " " + k + "=" + v;
  auto lvl = e.level == LogLevel::Debug  ? spdlog::level::debug
             : e.level == LogLevel::Info ? spdlog::level::info
             : e.level == LogLevel::Warn ? spdlog::level::warn
                                         : spdlog::level::err;
  spdlog::log(lvl, "[{}] {}", e.target, line);
  LogObserver obs;
  {
    std::lock_guard g(g_mu);
    obs = g_observer;
  }
  if (obs) obs(e);
}

LogObserver set_log_observer(LogObserver obs) {
  std::lock_guard g(g_mu);
  std::swap(g_observer, obs);
  return obs;
}

}  // namespace qv::deploy
