#include "qv/diagnostics/telemetry.hpp"

#include <cmath>
#include <future>
#include <optional>

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include "fake_api.hpp"
#include "qv/platform/json/parse.hpp"

namespace qv::diagnostics {
namespace {

using testing::FakeApi;

std::shared_ptr<TelemetrySender> poster(const FakeApi& api) {
  return std::make_shared<HttpTelemetrySender>(api.http(), api.url("/v1/telemetry"));
}

TEST(Telemetry, SwitchQueueBoundAndSanitizing) {
  FakeApi api;
  Telemetry t(poster(api), "install-1", "0.2.12", "stable");
  t.record("before", std::nullopt, std::nullopt, {});
  EXPECT_EQ(t.queued_count(), 0u);
  t.set_enabled(true);
  EXPECT_EQ(t.queued_count(), 0u);  // nothing comes back
  for (int i = 1; i <= 201; ++i) t.record("e" + std::to_string(i), std::nullopt, std::nullopt, {});
  auto q = t.queued();
  ASSERT_EQ(q.size(), 200u);
  EXPECT_EQ(q.front().name, "e2");
  EXPECT_EQ(q.back().name, "e201");

  EXPECT_EQ(sanitize_usage_key("Install Mod!", 32), "Install_Mod_");
  EXPECT_EQ(sanitize_usage_key(std::string(40, 'a'), 32), std::string(32, 'a'));
  EXPECT_EQ(sanitize_usage_key("ä/x", 32), "__x");

  t.set_enabled(false);
  EXPECT_EQ(t.queued_count(), 0u);
  t.set_enabled(true);
  t.record("deploy", TelemetryOutcome::error, std::chrono::milliseconds(1500),
           {{"via", std::string(60, 'v')}, {"n", std::nan("")}, {"code", std::string("DOWNLOAD_FAILED")},
            {"c.o.d.e", true}, {"fifth", true}});
  t.record("x", TelemetryOutcome::ok, std::nullopt, {{"k", std::string("a")}, {"k", std::string("b")}});
  const std::string body = t.batch(t.queued()).to_json();
  auto parsed = json::parse(body).value();
  const auto& events = *parsed.find("events")->as_array();
  const auto& props = *events[0].find("props")->as_object();
  EXPECT_EQ(props.size(), 4u);
  EXPECT_TRUE(events[0].find("props")->find("n")->is_null());
  EXPECT_EQ(events[0].find("props")->find("via")->as_string()->size(), 48u);
  EXPECT_EQ(*events[0].find("durationMs")->as_unsigned(), 1500u);
  EXPECT_EQ(*events[1].find("props")->find("k")->as_string(), "b");
  EXPECT_EQ(body.find("{\"installId\":\"install-1\",\"appVersion\":\"0.2.12\",\"channel\":\"stable\",\"events\":[{\"name\":\"deploy\",\"at\":"), 0u);
}

TEST(Telemetry, FlushSendsOneBatchAndPutsAFailedOneBack) {
  FakeApi api;
  Telemetry t(poster(api), "install-1", "0.2.12", "stable");
  t.set_enabled(true);
  EXPECT_TRUE(qv::testing::run_awaitable(t.flush()).has_value());  // an empty queue sends nothing
  EXPECT_EQ(api.count("/v1/telemetry"), 0u);
  t.record("session_start", std::nullopt, std::nullopt, {});
  ASSERT_TRUE(qv::testing::run_awaitable(t.flush()).has_value());
  EXPECT_EQ(t.queued_count(), 0u);
  auto first = json::parse(api.requests().at(0).body).value();
  const auto& event = (*first.find("events")->as_array())[0];
  EXPECT_EQ(event.as_object()->size(), 2u);  // "name" and "at" only

  for (int i = 0; i < 30; ++i) t.record("a" + std::to_string(i), std::nullopt, std::nullopt, {});
  api.queue("/v1/telemetry", {503});
  EXPECT_FALSE(qv::testing::run_awaitable(t.flush()).has_value());
  EXPECT_EQ(t.queued_count(), 30u);
  EXPECT_EQ(t.queued().front().name, "a0");

  // 90 waiting: one flush sends the 50 oldest in one request, the next one the other 40.
  for (int i = 0; i < 60; ++i) t.record("b" + std::to_string(i), std::nullopt, std::nullopt, {});
  EXPECT_TRUE(qv::testing::run_awaitable(t.flush()).has_value());
  EXPECT_EQ(api.count("/v1/telemetry"), 3u);
  ASSERT_EQ(t.queued_count(), 40u);
  EXPECT_EQ(t.queued().front().name, "b20");
  auto third = json::parse(api.requests().at(2).body).value();
  const auto& sent = *third.find("events")->as_array();
  ASSERT_EQ(sent.size(), 50u);
  EXPECT_EQ(*sent.front().find("name")->as_string(), "a0");
  EXPECT_EQ(*sent.back().find("name")->as_string(), "b19");
  EXPECT_TRUE(qv::testing::run_awaitable(t.flush()).has_value());
  EXPECT_EQ(api.count("/v1/telemetry"), 4u);
  auto fourth = json::parse(api.requests().at(3).body).value();
  EXPECT_EQ(fourth.find("events")->as_array()->size(), 40u);
  EXPECT_EQ(t.queued_count(), 0u);

  // A refused batch waits in front of the rest.
  for (int i = 0; i < 120; ++i) t.record("c" + std::to_string(i), std::nullopt, std::nullopt, {});
  api.queue("/v1/telemetry", {400});
  EXPECT_EQ(qv::testing::run_awaitable(t.flush()), std::unexpected(std::string("HTTP status 400")));
  const auto queued = t.queued();
  ASSERT_EQ(queued.size(), 120u);
  EXPECT_EQ(queued.front().name, "c0");
  EXPECT_EQ(queued.back().name, "c119");
  EXPECT_EQ(api.count("/v1/telemetry"), 5u);
}

// The batch's answer is awaited, not waited for: the one thread running the flush also runs the
// work that lets the held-back answer go. A flush that blocked its thread would run into the
// request's time limit instead.
TEST(Telemetry, FlushLeavesItsThreadFreeWhileTheAnswerIsHeldBack) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  qv::testing::LoopbackServer server;
  server.server.Post("/v1/telemetry", [released](const httplib::Request&, httplib::Response& res) {
    released.wait();
    res.status = 204;
  });
  server.start();
  asio::thread_pool pool(2);
  Telemetry t(std::make_shared<HttpTelemetrySender>(net::ApiHttpClient{FakeApi::client(), pool.get_executor()},
                                                    "http://127.0.0.1:" + std::to_string(server.port()) + "/v1/telemetry"),
              "install-1", "0.2.12", "stable");
  t.set_enabled(true);
  t.record("session_start", std::nullopt, std::nullopt, {});
  asio::io_context io;
  std::optional<std::expected<void, std::string>> flushed;
  asio::co_spawn(io, t.flush(), [&](std::exception_ptr, std::expected<void, std::string> result) {
    flushed = std::move(result);
  });
  asio::post(io, [&] { release.set_value(); });
  io.run();
  ASSERT_TRUE(flushed.has_value());
  EXPECT_TRUE(flushed->has_value());
  EXPECT_EQ(t.queued_count(), 0u);
}

// The sender's reading of the answer: 400 to 599 fail, every other status is a sent batch.
TEST(Telemetry, SenderCountsOnlyClientAndServerErrorsAsFailures) {
  struct Case {
    int status;
    bool sent;
  };
  const Case cases[] = {{200, true}, {202, true}, {204, true}, {399, true}, {400, false}, {503, false}, {599, false}};
  FakeApi api;
  HttpTelemetrySender sender(api.http(), api.url("/v1/telemetry"));
  TelemetryEvent event;
  event.name = "session_start";
  event.at = "2026-01-31T08:15:00.250Z";
  TelemetryBatch batch;
  batch.install_id = "install-1";
  batch.app_version = "0.2.12";
  batch.channel = "stable";
  batch.events.push_back(event);
  for (const Case& c : cases) {
    api.queue("/v1/telemetry", {c.status});
    auto result = qv::testing::run_awaitable(sender.post_telemetry_batch(batch));
    EXPECT_EQ(result.has_value(), c.sent) << c.status;
    if (!c.sent) {
      EXPECT_EQ(result.error(), "HTTP status " + std::to_string(c.status));
    }
  }
  const auto seen = api.requests();
  ASSERT_EQ(seen.size(), std::size(cases));
  EXPECT_EQ(seen.front().body, batch.to_json());
  EXPECT_EQ(seen.front().headers.count("Authorization"), 0u);
  auto type = seen.front().headers.find("Content-Type");
  ASSERT_NE(type, seen.front().headers.end());
  EXPECT_EQ(type->second, "application/json");
}

}  // namespace
}  // namespace qv::diagnostics
