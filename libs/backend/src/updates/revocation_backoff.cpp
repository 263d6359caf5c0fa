#include "qv/backend/updates/revocation_backoff.hpp"

#include <algorithm>

#include "qv/platform/http/http_client.hpp"

namespace qv::backend {

bool RevocationCheckBackoff::may_ask(platform::TimePoint now) const {
  std::lock_guard lock(mutex_);
  if (!failing_ || now < failed_at_) return true;
  return now - failed_at_ >= pause_;
}

bool RevocationCheckBackoff::failed(platform::TimePoint now) {
  std::lock_guard lock(mutex_);
  const bool first = !failing_;
  pause_ = first ? kFirstPause : std::min(pause_ * 2, kLongestPause);
  failing_ = true;
  answered_ = false;
  // What the web client heard until this failure says nothing of the service from now on.
  answers_at_failure_ = web_ ? web_->answers() : 0;
  failed_at_ = now;
  return first;
}

void RevocationCheckBackoff::passed(bool fetched) {
  std::lock_guard lock(mutex_);
  failing_ = false;
  if (fetched) answered_ = true;
  pause_ = std::chrono::seconds(0);
}

void RevocationCheckBackoff::count_answers_of(std::shared_ptr<const platform::http::Client> client) {
  std::lock_guard lock(mutex_);
  web_ = std::move(client);
}

bool RevocationCheckBackoff::service_answered() const {
  std::lock_guard lock(mutex_);
  return answered_ || (web_ && web_->answers() > answers_at_failure_);
}

std::shared_ptr<RevocationCheckGate> RevocationCheckBackoff::join_running(std::shared_ptr<RevocationCheckGate> starting) {
  std::lock_guard lock(mutex_);
  if (running_ && !running_->is_open()) return running_;
  running_ = std::move(starting);
  return running_;
}

}  // namespace qv::backend
