#include "qv/platform/http_client.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>

#include <gtest/gtest.h>

#include "../support/loopback_server.hpp"

namespace {

using namespace std::chrono_literals;
namespace http = qv::platform::http;

http::Request get(std::string url, std::vector<http::Header> headers = {}) {
  http::Request r;
  r.url = std::move(url);
  r.headers = std::move(headers);
  return r;
}

http::ClientOptions limits(std::chrono::milliseconds timeout, std::uint64_t max_body) {
  http::ClientOptions o;
  o.timeout = timeout;
  o.max_body_bytes = max_body;
  return o;
}

class HttpClientTest : public ::testing::Test {
 protected:
  qv::testing::LoopbackServer srv;
  std::atomic<int> hits{0};
  std::string seen_if_none_match;
  std::string seen_query;

  void SetUp() override {
    srv.server.Get("/etag", [this](const httplib::Request& req, httplib::Response& res) {
      ++hits;
      seen_if_none_match = req.get_header_value("If-None-Match");
      seen_query = req.get_param_value("channel");
      res.set_header("ETag", "W/\"abc\"  ");
      res.set_header("X-Twice", "first");
      res.set_header("X-Twice", "second");
      res.set_content("hello", "text/plain");
    });
    srv.server.Get("/big", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(10000, 'x'), "text/plain");
    });
    srv.server.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(700ms);
      res.set_content("late", "text/plain");
    });
    srv.server.Get("/latin1", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("caf\xE9", "text/plain; charset=ISO-8859-1");
    });
    srv.server.Get("/bom", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("\xEF\xBB\xBF{}", "application/json");
    });
    srv.server.Get("/status", [](const httplib::Request&, httplib::Response& res) {
      res.status = 503;
      res.set_content("busy", "text/plain");
    });
    srv.start();
  }
};

TEST_F(HttpClientTest, SendsHeadersAndKeepsTheFirstValueOfEachResponseHeader) {
  http::Client client;
  auto res = client.send(get(srv.base_url() + "etag?channel=stable", {{"If-None-Match", "W/\"v1\"", false}}));
  ASSERT_TRUE(res) << res.error().message;
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "hello");
  EXPECT_EQ(seen_if_none_match, "W/\"v1\"");
  EXPECT_EQ(seen_query, "stable");
  EXPECT_EQ(res->header("etag").value_or(""), "W/\"abc\"");
  EXPECT_EQ(res->header("x-twice").value_or(""), "first");
  EXPECT_FALSE(res->header("x-missing"));
}

TEST_F(HttpClientTest, RefusesLineBreaksInHeaderValuesBeforeSending) {
  http::Client client;
  for (std::string bad : {std::string("a\r\nX-Injected: 1"), std::string("a\nb"), std::string("a\0b", 3)}) {
    auto res = client.send(get(srv.base_url() + "etag", {{"Authorization", bad, true}}));
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error().kind, http::ErrorKind::InvalidRequest);
    EXPECT_EQ(res.error().message.find("X-Injected"), std::string::npos);
  }
  auto res = client.send(get(srv.base_url() + "etag", {{"Bad Name", "x", false}}));
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().kind, http::ErrorKind::InvalidRequest);
  EXPECT_EQ(hits.load(), 0);
}

TEST_F(HttpClientTest, EnforcesTheBodyLimitAndTheTimeLimit) {
  // The size checks get a generous time limit, so that a slow machine does not turn them into
  // time-outs; the time limit is checked on its own client.
  http::Client client(limits(10000ms, 1000));
  auto big = client.send(get(srv.base_url() + "big"));
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().kind, http::ErrorKind::TooLarge);
  auto ok = client.send([&] {
    auto r = get(srv.base_url() + "big");
    r.max_body_bytes = 10000;
    return r;
  }());
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->body.size(), 10000u);
  http::Client hasty(limits(200ms, 1000));
  auto slow = hasty.send(get(srv.base_url() + "slow"));
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error().kind, http::ErrorKind::Timeout);
}

TEST_F(HttpClientTest, ReportsStatusAndDecodesTextByCharset) {
  http::Client client;
  auto st = client.send(get(srv.base_url() + "status"));
  ASSERT_TRUE(st);
  EXPECT_EQ(st->status, 503);
  EXPECT_EQ(st->body, "busy");
  auto latin = client.send(get(srv.base_url() + "latin1"));
  ASSERT_TRUE(latin);
  EXPECT_EQ(latin->text(), "caf\xC3\xA9");
  auto bom = client.send(get(srv.base_url() + "bom"));
  ASSERT_TRUE(bom);
  EXPECT_EQ(bom->text(), "{}");
}

TEST(HttpClient, ConnectionRefusedIsAConnectError) {
  qv::testing::LoopbackServer s;
  s.start();
  auto url = s.base_url();
  s.stop();
  http::Client client;
  auto res = client.send(get(url));
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().kind, http::ErrorKind::Connect);
}

}  // namespace

namespace {

TEST(HttpStreaming, AnswerChunksRequestBodiesAndTheStopFlag) {
  qv::testing::LoopbackServer srv;
  srv.server.Get("/many", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(300'000, 'z'), "text/plain");
  });
  std::string received_upload;
  std::string upload_method;
  srv.server.Post("/upload", [&](const httplib::Request& req, httplib::Response& res) {
    received_upload = req.body;
    upload_method = req.method;
    res.set_content("ok", "text/plain");
  });
  srv.start();
  http::Client client(limits(5000ms, 1000));  // the size limit does not apply to streamed answers

  std::size_t streamed = 0;
  auto r = get(srv.base_url() + "many");
  r.on_body = [&](std::string_view chunk) {
    streamed += chunk.size();
    return true;
  };
  auto all = client.send(r);
  ASSERT_TRUE(all) << all.error().message;
  EXPECT_EQ(streamed, 300'000u);
  EXPECT_TRUE(all->body.empty());
  EXPECT_EQ(all->url, srv.base_url() + "many");

  r.on_body = [](std::string_view) { return false; };
  auto stopped = client.send(r);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().kind, http::ErrorKind::Aborted);

  auto flag = std::make_shared<std::atomic<bool>>(true);
  auto flagged = get(srv.base_url() + "many");
  flagged.abort = flag;
  EXPECT_EQ(client.send(flagged).error().kind, http::ErrorKind::Aborted);

  const std::string payload(100'000, 'p');
  std::size_t offset = 0;
  http::Request up;
  up.method = "POST";
  up.url = srv.base_url() + "upload";
  up.body_size = payload.size();
  up.body_source = [&](std::span<char> out) {
    const std::size_t n = std::min(out.size(), payload.size() - offset);
    std::copy_n(payload.data() + offset, n, out.data());
    offset += n;
    return n;
  };
  auto sent = client.send(up);
  ASSERT_TRUE(sent) << sent.error().message;
  EXPECT_EQ(upload_method, "POST");
  EXPECT_EQ(received_upload, payload);
}

}  // namespace
