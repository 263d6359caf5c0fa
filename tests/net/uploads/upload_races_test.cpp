// An upload cancelled while its parts are on their way, repeated many times in one run against the
// fake upload service, its parts paced by the bandwidth limit: the cancel lands at a random
// moment, and the upload ends exactly one way: no part is sent again but after a failed attempt
// of it, and nothing of the upload lands once its part transfers have ended.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <thread>
#include <utility>

#include "../../support/stress_rounds.hpp"
#include "qv/platform/log.hpp"
#include "upload_fixture.hpp"

namespace qv::net::testing {
namespace {

// How often each part was retried after a failed attempt, by the part tasks' own log.
std::map<std::uint32_t, int> retries_by_part(const platform::LogCapture& log) {
  std::map<std::uint32_t, int> out;
  for (const auto& r : log.records()) {
    if (r.message != "retrying upload part") continue;
    if (const auto* part = r.field("part")) ++out[static_cast<std::uint32_t>(std::stoul(*part))];
  }
  return out;
}

std::string describe(const std::vector<PartSeen>& parts, std::size_t from) {
  std::string out;
  for (std::size_t i = from; i < parts.size(); ++i) {
    out += parts[i].upload + "#" + std::to_string(parts[i].n) + ":" + std::to_string(parts[i].answer) + " ";
  }
  return out;
}

TEST(UploadRaces, ACancelWhilePartsAreSentEndsTheUploadOneWay) {
  const int rounds = qv::testing::stress_rounds(16);
  constexpr std::uint32_t kParts = 24;
  constexpr std::uint64_t kPartSize = 1024;
  UploadHarness h;
  auto config = h.config();
  config.bandwidth_limit = 48 * 1024;  // a quarter second of credit, then about a part per 20 ms
  std::shared_ptr<UploadManager> m;
  std::mt19937 random(20261218);
  int cancelled = 0;
  platform::LogCapture log;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(round);
    log.clear();
    const std::string id = "up-" + std::to_string(round);
    h.server.forget_stored();
    h.server.set_upload(id, kPartSize, kParts);
    h.saved(id, "v-" + std::to_string(round), UploadPhase::Paused, kParts * kPartSize);
    // A new manager reads the saved upload, as the program's next start would.
    h.restart();
    m = h.start(config);
    const std::size_t before = h.server.parts().size();
    const std::size_t deletes = h.server.deletes().size();
    const std::size_t completions = h.server.completions().size();
    ASSERT_TRUE(m->resume(id));
    const std::size_t sent = 1 + random() % (kParts - 2);
    ASSERT_TRUE(eventually([&] { return h.server.parts().size() >= before + sent; }));
    ASSERT_TRUE(m->cancel(id));
    ASSERT_TRUE(h.settled(id));
    const auto end = *m->get(id);
    if (end.phase == UploadPhase::Failed) {
      // Cancelled: aborted at the server once, never completed.
      ++cancelled;
      EXPECT_EQ(end.error, "Upload cancelled");
      EXPECT_EQ(h.server.deletes().size(), deletes + 1);
      EXPECT_EQ(h.server.completions().size(), completions);
    } else {
      // The cancel came after the last part: a complete file is no longer stopped.
      EXPECT_TRUE(end.phase == UploadPhase::Processing || end.phase == UploadPhase::Done) << upload_phase_text(end.phase);
      EXPECT_EQ(h.server.deletes().size(), deletes);
      EXPECT_EQ(h.server.completions().size(), completions + 1);
    }
    // Every part's transfer ends (each holds the manager's limiter while it runs)...
    const auto& limiter = m->limiter();
    EXPECT_TRUE(eventually([&] { return limiter.use_count() == 1; }));
    // ...and a part whose body was on its way when the cancel came still lands; then nothing more does.
    std::size_t after = h.server.parts().size();
    EXPECT_TRUE(eventually([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
      const std::size_t now = h.server.parts().size();
      return std::exchange(after, now) == now && h.server.parts_in_hand() == 0;
    }));
    // Each request for a part of this upload is its first, or follows a failed attempt of that
    // part (a transient error or a lost answer, which the part task logs as a retry); a part of
    // an upload that has ended lands no more.
    const auto seen = h.server.parts();
    const auto retries = retries_by_part(log);
    std::map<std::uint32_t, int> requests;
    for (std::size_t i = before; i < seen.size(); ++i) {
      EXPECT_EQ(seen[i].upload, id) << "part " << seen[i].n << " of an ended upload: " << describe(seen, before);
      if (seen[i].upload == id) ++requests[seen[i].n];
    }
    for (const auto& [n, count] : requests) {
      const auto retried = retries.find(n);
      EXPECT_LE(count, 1 + (retried == retries.end() ? 0 : retried->second))
          << "part " << n << " sent again without a failed attempt: " << describe(seen, before);
    }
  }
  EXPECT_GT(cancelled, 0);
}

}  // namespace
}  // namespace qv::net::testing
