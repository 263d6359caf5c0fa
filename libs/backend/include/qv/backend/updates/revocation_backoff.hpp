#pragma once
// How long the checks before a deploy or play leave the web service alone once a check failed or
// ran out of time. Offline, every deploy and play would otherwise ask again and wait for the
// answer; the stored list still governs what may be deployed meanwhile. The pause is 1 minute
// after the first failure of a run, doubled after each further one up to 1 hour, and a check
// that passes ends the run. Checks that run at once share it, and a check still asking the
// service is joined rather than asked again.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

#include "qv/backend/updates/revocation_check_gate.hpp"

#include "qv/platform/time.hpp"

namespace qv::platform::http {
class Client;
}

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
  // The web API's HTTP client (the catalogue, the game support definition and the other calls of
  // the service go through it): an answer it got tells that the service answers. Set once, at the
  // wiring; without one only the checks and refreshes tell.
  void count_answers_of(std::shared_ptr<const platform::http::Client> client);
  // Whether the service is known to answer: the last check or refresh of this run that asked it
  // got the list, or, with no failed check since, a web call of this run got an answer.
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
  std::shared_ptr<const platform::http::Client> web_;
  std::uint64_t answers_at_failure_ = 0;  // the web client's answers when the last check failed
};

}  // namespace qv::backend
