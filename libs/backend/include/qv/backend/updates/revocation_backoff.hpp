#pragma once
// How long the checks before a deploy or play leave the web service alone once a check failed or
// ran out of time. Offline, every deploy and play would otherwise ask again and wait for the
// answer; the stored list still governs what may be deployed meanwhile. The pause is 1 minute
// after the first failure of a run, doubled after each further one up to 1 hour, and a check
// that passes ends the run. Checks that run at once share it, and a check still asking the
// service is joined rather than asked again.
#include <chrono>
#include <memory>
#include <mutex>

#include "qv/backend/updates/revocation_check_gate.hpp"

#include "qv/platform/time.hpp"

namespace qv::backend {

class RevocationCheckBackoff {
 public:
  static constexpr std::chrono::seconds kFirstPause{60};
  static constexpr std::chrono::seconds kLongestPause{3600};

  // Whether a check before a deploy or play may ask the service at `now`: outside a run of
  // failures, once the pause after the last one has passed, or when the clock went back behind
  // that failure (a pause must never hold the checks off for longer than it says).
  bool may_ask(platform::TimePoint now) const;
  // A check that failed or ran out of time at `now`; true when it is the first of a run.
  bool failed(platform::TimePoint now);
  // A check that passed; `fetched` when it asked the service, rather than finding the list young enough.
  void passed(bool fetched);
  // Whether the last check or refresh of this run that asked the service got the list.
  bool service_answered() const;
  // The check before a deploy or play that is still asking the service, which one starting now
  // joins: a silent service is not asked once more by every deploy within the check's limit. With
  // none, `starting` becomes that check and is given back.
  std::shared_ptr<RevocationCheckGate> join_running(std::shared_ptr<RevocationCheckGate> starting);

 private:
  mutable std::mutex mutex_;
  bool failing_ = false;
  bool answered_ = false;
  platform::TimePoint failed_at_{};
  std::chrono::seconds pause_{0};
  std::shared_ptr<RevocationCheckGate> running_;
};

}  // namespace qv::backend
