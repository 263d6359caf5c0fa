// The store's log records: a fixed message with named fields under a target. Tests may watch them.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::store {

enum class LogLevel { Error, Warn, Info };

struct LogField {
  std::string_view name;
  std::string value;
};

struct LogRecord {
  LogLevel level;
  std::string target;
  std::string message;
  std::vector<std::pair<std::string, std::string>> fields;
  std::string field(std::string_view name) const;
};

void store_log(LogLevel level, std::string_view target, std::string_view message,
               std::initializer_list<LogField> fields = {});

// Receives every record in addition to the program's log (nullptr removes it). For tests.
void set_store_log_observer(std::function<void(const LogRecord&)> observer);

inline constexpr std::string_view kTargetStore = "qv_store::store";
inline constexpr std::string_view kTargetRecovery = "qv_store::recovery";
inline constexpr std::string_view kTargetCoreRepo = "qv_store::core_repo";

}  // namespace qv::store
