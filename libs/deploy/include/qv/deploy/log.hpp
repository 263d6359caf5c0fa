#pragma once
// Log events of the deploy engine: a level, a target naming the module, a message and named fields.
// They go to the process logger; tests may add an observer.
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qv::deploy {

enum class LogLevel { Debug, Info, Warn, Error };

struct LogEvent {
  LogLevel level = LogLevel::Info;
  std::string target;
  std::string message;
  std::vector<std::pair<std::string, std::string>> fields;

  std::string field(const std::string& name) const;
};

void log_event(LogEvent e);

// Installs an observer that sees every event (nullptr removes it). Returns the previous one.
using LogObserver = std::function<void(const LogEvent&)>;
LogObserver set_log_observer(LogObserver obs);

}  // namespace qv::deploy
