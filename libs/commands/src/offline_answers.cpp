#include "qv/commands/offline_answers.hpp"

namespace qv::commands {

bool OfflineAnswers::note(std::string_view command, bool offline) {
  std::lock_guard lock(mutex_);
  auto found = offline_.find(command);
  if (!offline) {
    if (found != offline_.end()) offline_.erase(found);
    return false;
  }
  if (found != offline_.end()) return false;
  offline_.emplace(command);
  return true;
}

}  // namespace qv::commands
