#pragma once
// The revocation check that a play starts beside its own work, as that work sees it (a deploy job
// awaits its check first). The check starts with the play and the planning runs meanwhile; before
// the play's deploy writes anything it waits for the check's end. While the service is not known
// to answer (neither a check or refresh nor any other web call of this run has had an answer, or
// the last check failed and nothing has answered since), it waits only until a short lead after
// the check began: an unreachable or silent service then holds it up no longer than one that
// refuses at once. Past that lead the deploy goes on under the stored list, and the check goes on
// by itself and stores what it fetches for the next deploy. Once the service answered, also to a
// call of another kind (the catalogue, the game support definition), the deploy waits for the
// whole check (within the check's own limit), so what it fetches comes first, the first play of an
// online start included.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace qv::backend {

class RevocationCheckGate {
 public:
  // How long after its start the check may still hold up the writing of a service not known to answer.
  static constexpr std::chrono::milliseconds kLead{100};

  explicit RevocationCheckGate(std::chrono::milliseconds lead = kLead) : until_(std::chrono::steady_clock::now() + lead) {}
  RevocationCheckGate(const RevocationCheckGate&) = delete;
  RevocationCheckGate& operator=(const RevocationCheckGate&) = delete;

  // The check's work ended, whatever its result, or there was nothing to ask.
  void open();
  // Blocks the calling thread until the check's work ended or the lead has passed; true when it
  // ended. For the blocking pool only.
  bool wait() const;
  bool is_open() const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable opened_;
  bool open_ = false;
  std::chrono::steady_clock::time_point until_;
};

}  // namespace qv::backend
