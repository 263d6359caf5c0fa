#pragma once
// Which commands last answered that the web service is out of reach, for the dispatcher's log.
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace qv::commands {

// The commands whose last answer was that the web service is out of reach. Offline is a state
// that lasts, not a fault of each call: the first such answer of a command goes to the log, the
// ones after it only at debug level, until the command answers anything else.
class OfflineAnswers {
 public:
  // Notes one answer of the command; true when it is offline and the command's last one was not.
  bool note(std::string_view command, bool offline);

 private:
  std::mutex mutex_;
  std::set<std::string, std::less<>> offline_;
};

}  // namespace qv::commands
