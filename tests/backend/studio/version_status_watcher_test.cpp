// The studio version status watcher against a cpp-httplib event stream on 127.0.0.1 whose pieces
// the test releases, with a clock the test moves: duplicate values, reconnects after long and
// short streams, a late head that is no stall, the stall and the status query after it, polling
// for good after the second failure, one renewed token after a 401, data lines joined, an
// over-long line dropped, and the 30-minute limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>

#include "qv/backend/studio/version_status_watcher.hpp"
#include "qv/net/client/api_client.hpp"
#include "qv/platform/json/parse.hpp"
#include "session_task_fixture.hpp"

namespace qv::backend {
namespace {

std::string status_json(std::string_view state) {
  return fmt::format(R"({{"id":"v 1","status":"{}","steps":[],"validation":[]}})", state);
}
std::string status_event(std::string_view state) { return "event: status\ndata: " + status_json(state) + "\n\n"; }

// Tokens "t1", then "t2" after a refusal.
class CountingTokens final : public net::AccessTokenProvider {
 public:
  asio::awaitable<std::optional<std::string>> current_token() override { co_return token; }
  asio::awaitable<std::optional<std::string>> renewed_token(std::string rejected) override {
    renewals.push_back(rejected);
    token = "t2";
    co_return token;
  }
  std::string token = "t1";
  std::vector<std::string> renewals;
};

class VersionStatusWatcher : public session_test::SessionTaskFixture {
 protected:
  void SetUp() override {
    server.server.Get("/v1/versions/v\\+1/events", [this](const httplib::Request& req, httplib::Response& res) {
      int status = 200;
      int connection = 0;
      {
        std::lock_guard lock(stream_mutex);
        connection = ++connections;
        authorizations.push_back(req.get_header_value("Authorization"));
        std::string accept;
        for (std::size_t i = 0; i < req.get_header_value_count("Accept"); ++i) {
          accept += (i == 0 ? "" : "|") + req.get_header_value("Accept", i);
        }
        accepts.push_back(std::move(accept));
        if (!event_statuses.empty()) {
          status = event_statuses.front();
          event_statuses.pop_front();
        }
      }
      stream_changed.notify_all();
      {
        // A late head: the answer waits until the test lets it go.
        std::unique_lock lock(stream_mutex);
        stream_changed.wait_for(lock, std::chrono::seconds(20), [&] { return !hold_head || closing; });
      }
      res.status = status;
      if (status != 200) {
        // "{auth}" in the refusal quotes the request's Authorization header, as some servers'
        // error pages do.
        std::string body = refusal;
        if (auto at = body.find("{auth}"); at != std::string::npos)
          body.replace(at, 6, req.get_header_value("Authorization"));
        res.set_content(body, "application/problem+json");
        return;
      }
      res.set_chunked_content_provider("text/event-stream", [this, connection](std::size_t, httplib::DataSink& sink) {
        std::unique_lock lock(stream_mutex);
        auto& mine = chunks[connection];
        if (!stream_changed.wait_for(lock, std::chrono::seconds(20), [&] { return !mine.empty() || closing; })) {
          return false;
        }
        if (closing) return false;
        std::string chunk = std::move(mine.front());
        mine.pop_front();
        lock.unlock();
        if (chunk == "<end>") {
          sink.done();
          return true;
        }
        return sink.write(chunk.data(), chunk.size());
      });
    });
    on("GET", "/v1/versions/v\\+1/status", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(stream_mutex);
      res.set_content(poll_answer, "application/json");
    });
    server.start();
    auto config = net::ClientConfig::create(server.base_url(), "1.4.0", "stable", "install-1", std::chrono::seconds(10));
    auto http = net::build_api_http_client(*config, runtime.transfer_executor());
    client.emplace(*http, *config, tokens);
  }
  void TearDown() override {
    {
      std::lock_guard lock(stream_mutex);
      closing = true;
    }
    stream_changed.notify_all();
    SessionTaskFixture::TearDown();
  }
  std::unique_ptr<session_test::RunningTask> watch() {
    VersionStatusEmitter emit = [this](std::string_view id, const VersionStatus& status) {
      std::lock_guard lock(stream_mutex);
      emitted.push_back(fmt::format("{}:{}", id, status.status.text()));
    };
    return std::make_unique<session_test::RunningTask>(runtime,
                                               run_version_status_watcher("v 1", *client, emit, manual->clock()));
  }
  // To the newest connection.
  void send(std::string chunk) {
    {
      std::lock_guard lock(stream_mutex);
      chunks[connections].push_back(std::move(chunk));
    }
    stream_changed.notify_all();
  }
  bool wait_for_connections(int count) {
    std::unique_lock lock(stream_mutex);
    return stream_changed.wait_for(lock, std::chrono::seconds(10), [&] { return connections >= count; });
  }
  std::vector<std::string> emitted_now() {
    std::lock_guard lock(stream_mutex);
    return emitted;
  }

  std::shared_ptr<CountingTokens> tokens = std::make_shared<CountingTokens>();
  std::optional<net::ApiClient> client;
  std::mutex stream_mutex;
  std::condition_variable stream_changed;
  std::map<int, std::deque<std::string>> chunks;  // by connection
  std::deque<int> event_statuses;
  bool closing = false;
  bool hold_head = false;  // the event stream's answer waits while it is set
  int connections = 0;
  std::vector<std::string> authorizations;
  std::vector<std::string> accepts;  // every Accept value of a connection, joined by "|"
  std::vector<std::string> emitted;
  std::string poll_answer = status_json("processing");
  std::string refusal = R"({"title":"no"})";  // the body of every answer other than 200
};

using std::chrono::seconds;

TEST_F(VersionStatusWatcher, StreamsReconnectAtOnceAfterALongOneAndPauseAfterAShortOne) {
  auto task = watch();
  ASSERT_TRUE(wait_for_connections(1));
  send(status_event("processing"));
  send(status_event("processing"));  // the same value again: nothing new
  ASSERT_TRUE(manual->wait_for_pending(seconds(30)));
  manual->advance(seconds(12));
  send("event: end\ndata: bye\n\n");
  ASSERT_TRUE(wait_for_connections(2));  // at once after a stream of 12 s
  send("<end>");                         // a stream of no time
  ASSERT_TRUE(manual->wait_for_pending(seconds(4)));
  manual->advance(seconds(4));
  ASSERT_TRUE(wait_for_connections(3));
  // A value split over several data lines, read whole; in review ends the watch.
  send("event: status\ndata: {\"id\":\"v 1\",\ndata: \"status\":\"in_review\",\"steps\":[],\"validation\":[]}\n\n");
  ASSERT_TRUE(task->ended());
  EXPECT_EQ(emitted_now(), (std::vector<std::string>{"v 1:processing", "v 1:in_review"}));
  EXPECT_EQ(connections, 3);
  EXPECT_EQ(std::ranges::count(manual->requested(), std::chrono::nanoseconds(seconds(4))), 1);
  EXPECT_TRUE(requests("/v1/versions/v+1/status").empty());
}

TEST_F(VersionStatusWatcher, AStalledStreamLeadsToOneStatusQueryThenPollingForGood) {
  platform::LogCapture log;
  auto task = watch();
  ASSERT_TRUE(wait_for_connections(1));
  ASSERT_TRUE(manual->wait_for_pending(seconds(30)));
  manual->advance(seconds(30));
  ASSERT_TRUE(manual->wait_for_pending(seconds(4)));
  EXPECT_TRUE(log.has_message("version events unavailable (stream stalled); polling"));
  manual->advance(seconds(4));
  ASSERT_TRUE(wait_for_connections(2));  // one query, then the stream again
  EXPECT_EQ(requests("/v1/versions/v+1/status").size(), 1u);
  EXPECT_EQ(emitted_now(), std::vector<std::string>{"v 1:processing"});

  // A second failure: polling until the end, the pauses doubling up to 30 s.
  ASSERT_TRUE(manual->wait_for_pending(seconds(30)));
  manual->advance(seconds(30));
  std::vector<std::chrono::nanoseconds> pauses;
  for (int n = 0; n < 5; ++n) {
    pauses.push_back(manual->next_sleep());
    if (n == 4) {
      std::lock_guard lock(stream_mutex);
      poll_answer = status_json("rejected");
    }
    manual->advance(pauses.back());
  }
  EXPECT_EQ(pauses, (std::vector<std::chrono::nanoseconds>{seconds(4), seconds(8), seconds(16), seconds(30), seconds(30)}));
  ASSERT_TRUE(task->ended());
  EXPECT_EQ(connections, 2);
  EXPECT_EQ(emitted_now(), (std::vector<std::string>{"v 1:processing", "v 1:rejected"}));
}

// Until the head has come, only the request's own time limit bounds the wait: the stall timer
// starts with the body.
TEST_F(VersionStatusWatcher, ALateHeadIsNoStall) {
  platform::LogCapture log;
  hold_head = true;
  auto task = watch();
  ASSERT_TRUE(wait_for_connections(1));
  manual->advance(seconds(60));
  {
    std::lock_guard lock(stream_mutex);
    hold_head = false;
  }
  stream_changed.notify_all();
  ASSERT_TRUE(manual->wait_for_pending(seconds(30)));  // reading the body, under the stall timer
  send(status_event("in_review"));
  ASSERT_TRUE(task->ended());
  EXPECT_EQ(emitted_now(), std::vector<std::string>{"v 1:in_review"});
  EXPECT_EQ(connections, 1);
  EXPECT_FALSE(log.has_message("version events unavailable (stream stalled); polling"));
}

TEST_F(VersionStatusWatcher, A401GetsOneRenewedTokenAndOneRetry) {
  event_statuses = {401, 401, 401};
  auto task = watch();
  ASSERT_TRUE(wait_for_connections(2));
  EXPECT_TRUE(manual->wait_for_pending(seconds(4)));  // the status query after the failed attempt
  EXPECT_EQ(connections, 2);
  EXPECT_EQ(authorizations, (std::vector<std::string>{"Bearer t1", "Bearer t2"}));
  // Both requests carry the client's standard headers and nothing of their own.
  EXPECT_EQ(accepts, (std::vector<std::string>{"application/json", "application/json"}));
  EXPECT_EQ(tokens->renewals, std::vector<std::string>{"t1"});
}

// The refused stream's answer is quoted in the log line that says the watcher polls instead; the
// token the request carried is not.
TEST_F(VersionStatusWatcher, ARefusedStreamLogsItsAnswerWithoutTheToken) {
  platform::LogCapture log;
  tokens->token = "tok-of-the-session";
  refusal = R"({"title":"no","detail":"you sent {auth}"})";
  event_statuses = {503};
  auto task = watch();
  ASSERT_TRUE(wait_for_connections(1));
  EXPECT_TRUE(manual->wait_for_pending(seconds(4)));  // the status query after the failed attempt
  EXPECT_EQ(authorizations, std::vector<std::string>{"Bearer tok-of-the-session"});
  bool logged = false;
  for (const auto& record : log.records()) {
    if (!record.message.starts_with("version events unavailable (")) continue;
    logged = true;
    EXPECT_EQ(record.message.find("tok-of-the-session"), std::string::npos) << record.message;
    EXPECT_NE(record.message.find("you sent Bearer <redacted>"), std::string::npos) << record.message;
  }
  EXPECT_TRUE(logged);
}

TEST_F(VersionStatusWatcher, ARefusalIsReadWholeForItsProblemDetails) {
  platform::LogCapture log;
  const std::string detail(70'000, 'x');
  refusal = R"({"title":"Busy","status":503,"detail":")" + detail + "\"}";
  event_statuses = {503};
  auto task = watch();
  ASSERT_TRUE(wait_for_connections(1));
  ASSERT_TRUE(manual->wait_for_pending(seconds(4)));  // the status query after the failed attempt
  EXPECT_TRUE(log.has_message("version events unavailable (Busy (503): " + detail + "); polling"));
}

TEST_F(VersionStatusWatcher, AnOverlongLineIsDroppedAndTheStreamGoesOn) {
  platform::LogCapture log;
  auto task = watch();
  ASSERT_TRUE(wait_for_connections(1));
  // 2.1 MB without a line feed, then the rest of that line and an event.
  send("data: ");
  for (int i = 0; i < 3; ++i) send(std::string(700'000, 'x'));
  send("tail\n" + status_event("in_review"));
  ASSERT_TRUE(task->ended());
  EXPECT_EQ(emitted_now(), std::vector<std::string>{"v 1:in_review"});
  EXPECT_EQ(connections, 1);
  EXPECT_FALSE(log.has_message("version events unavailable (stream stalled); polling"));
}

TEST_F(VersionStatusWatcher, WatchingEndsAfterHalfAnHourWithoutAFinalState) {
  event_statuses = {503, 503};
  auto task = watch();
  std::chrono::nanoseconds waited{0};
  for (int sleeps = 0; waited < seconds(1'800); ++sleeps) {
    ASSERT_LT(sleeps, 200);
    const auto next = manual->next_sleep();
    ASSERT_GT(next, std::chrono::nanoseconds(0));
    waited += next;
    manual->advance(next);
  }
  EXPECT_TRUE(task->ended());
  EXPECT_GE(waited, seconds(1'800));
  EXPECT_LT(waited, seconds(1'800 + 30));
  EXPECT_EQ(emitted_now(), std::vector<std::string>{"v 1:processing"});
}

TEST(VersionStatusPublish, DraftAfterAnotherStateEndsAndUnreadableValuesEndSilently) {
  std::vector<std::string> seen;
  VersionStatusEmitter emit = [&](std::string_view, const VersionStatus& s) {
    seen.emplace_back(s.status.text());
  };
  auto value = [](std::string_view state) { return json::parse(status_json(state)).value(); };
  VersionStatusWatch watch;
  EXPECT_FALSE(publish_version_status(watch, emit, "v", value("draft")));
  EXPECT_FALSE(publish_version_status(watch, emit, "v", value("draft")));  // same value: dropped
  EXPECT_FALSE(publish_version_status(watch, emit, "v", value("uploading")));
  EXPECT_TRUE(publish_version_status(watch, emit, "v", value("draft")));
  EXPECT_EQ(seen, (std::vector<std::string>{"draft", "uploading", "draft"}));
  for (std::string_view final_state : {"in_review", "changes_requested", "published", "rejected", "yanked"}) {
    VersionStatusWatch fresh;
    EXPECT_TRUE(publish_version_status(fresh, emit, "v", value(final_state))) << final_state;
  }
  VersionStatusWatch other;
  seen.clear();
  EXPECT_TRUE(publish_version_status(other, emit, "v", json::parse(R"({"status":"processing"})").value()));
  EXPECT_TRUE(seen.empty());
}

}  // namespace
}  // namespace qv::backend
