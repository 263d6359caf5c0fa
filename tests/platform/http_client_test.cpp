#include "qv/platform/http/http_client.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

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
    // One byte every 150 ms: never still for long, and slower as a whole than any short limit.
    srv.server.Get("/trickle", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain", [](std::size_t offset, httplib::DataSink& sink) {
        std::this_thread::sleep_for(150ms);
        sink.write(&"0123456789"[offset], 1);
        if (offset + 1 == 10) sink.done();
        return true;
      });
    });
    srv.server.Get("/silent", [](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(2s);
      res.set_content("too late", "text/plain");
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

// A stall limit ends a transfer that moves nothing for that long; one that keeps moving takes as
// long as it takes, and the whole-request limit is the other rule.
TEST_F(HttpClientTest, AStallLimitEndsOnlyATransferThatMovesNothing) {
  http::Client client(limits(0ms, 1000));
  auto request = [&](std::string path) {
    auto r = get(srv.base_url() + path);
    r.stall_limit = 500ms;
    r.identity_encoding = true;  // a compressing server would hold the trickle back
    return r;
  };
  auto slow = client.send(request("trickle"));
  ASSERT_TRUE(slow) << slow.error().message;
  EXPECT_EQ(slow->body, "0123456789");
  auto silent = client.send(request("silent"));
  ASSERT_FALSE(silent);
  EXPECT_EQ(silent.error().kind, http::ErrorKind::Timeout);
  EXPECT_EQ(silent.error().message, "the transfer stalled: nothing moved for 500 ms");
  auto limited = request("trickle");
  limited.timeout = 600ms;
  auto cut = client.send(limited);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().kind, http::ErrorKind::Timeout);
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

// One request's head exactly as it arrives on 127.0.0.1 (the test servers' parsers tidy headers
// away), answered with an empty 200.
std::string raw_request_head(const std::function<void(const std::string& url)>& send) {
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(listener, 1) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(listener);
    return "";
  }
  std::string head;
  std::thread server([&] {
    int conn = ::accept(listener, nullptr, nullptr);
    if (conn < 0) return;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      auto n = ::recv(conn, buf, sizeof buf, 0);
      if (n <= 0) break;
      head.append(buf, static_cast<std::size_t>(n));
    }
    head = head.substr(0, head.find("\r\n\r\n"));
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    ::send(conn, answer.data(), answer.size(), MSG_NOSIGNAL);
    ::close(conn);
  });
  send("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/expect");
  server.join();
  ::close(listener);
  return head;
}

// No request carries "Expect": neither curl's "100-continue" on an upload nor an empty one, which
// strict servers refuse with 417 Expectation Failed.
TEST(HttpClient, SendsNoExpectHeader) {
  http::Client client;
  for (const std::string method : {"GET", "POST"}) {
    const auto head = raw_request_head([&](const std::string& url) {
      http::Request r = get(url);
      r.method = method;
      if (method == "POST") r.body = std::string(4096, 'x');  // curl asks for "100-continue" above 1 KiB
      auto res = client.send(r);
      EXPECT_TRUE(res) << (res ? "" : res.error().message);
    });
    ASSERT_TRUE(head.starts_with(method + " /expect")) << head;
    std::string lower = head;
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    EXPECT_EQ(lower.find("\r\nexpect:"), std::string::npos) << head;
  }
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
  std::atomic<int> uploads{0};
  srv.server.Post("/upload", [&](const httplib::Request& req, httplib::Response& res) {
    ++uploads;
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

  // A body source that waits before it gives its bytes (for a rate limit), while the transfer is
  // stopped by its flag or its interrupter: none of those bytes go, the request never completes.
  for (const bool by_interrupter : {false, true}) {
    SCOPED_TRACE(by_interrupter ? "interrupter" : "flag");
    const int before = uploads.load();
    http::Request late = up;
    late.body_size = 1000;  // one read, as one paced chunk is
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto interrupter = std::make_shared<http::TransferInterrupter>();
    late.abort = stop;
    late.interrupter = interrupter;
    offset = 0;
    late.body_source = [&, stop, interrupter](std::span<char> out) {
      const std::size_t n = std::min(out.size(), std::size_t{1000} - offset);
      if (offset + n == 1000) {
        // The stop comes while the bytes wait.
        if (by_interrupter) {
          interrupter->interrupt();
        } else {
          stop->store(true);
        }
      }
      std::copy_n(payload.data() + offset, n, out.data());
      offset += n;
      return n;
    };
    auto stopped_late = client.send(late);
    ASSERT_FALSE(stopped_late);
    EXPECT_EQ(stopped_late.error().kind, http::ErrorKind::Aborted);
    EXPECT_EQ(uploads.load(), before);
  }
}

// The head is handed over once it has arrived, while the body has not started: the server sends
// its first byte only after the client has seen the head (or, without that, after a long wait).
TEST(HttpStreaming, TheHeadArrivesBeforeTheBodyStarts) {
  std::mutex mutex;
  std::condition_variable changed;
  bool head_seen = false;
  bool released_by_head = false;
  qv::testing::LoopbackServer srv;
  srv.server.Get("/later", [&](const httplib::Request&, httplib::Response& res) {
    res.set_header("X-Kind", "stream");
    res.set_chunked_content_provider("text/plain", [&](std::size_t, httplib::DataSink& sink) {
      {
        std::unique_lock lock(mutex);
        released_by_head = changed.wait_for(lock, 20s, [&] { return head_seen; });
      }
      sink.write("body", 4);
      sink.done();
      return true;
    });
  });
  srv.start();
  http::Client client(limits(60'000ms, 1000));
  auto r = get(srv.base_url() + "later");
  std::vector<std::string> seen;  // in the order the callbacks came
  r.on_head = [&](const http::Response& head) {
    seen.push_back("head " + std::to_string(head.status) + " " + std::string(head.header("X-Kind").value_or("")));
    {
      std::lock_guard lock(mutex);
      head_seen = true;
    }
    changed.notify_all();
    return true;
  };
  r.on_body = [&](std::string_view piece) {
    seen.push_back("body " + std::string(piece));
    return true;
  };
  auto answer = client.send(r);
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_TRUE(released_by_head);
  EXPECT_EQ(seen, (std::vector<std::string>{"head 200 stream", "body body"}));
}

}  // namespace

namespace {

// Two servers on two ports of 127.0.0.1: two origins. The first redirects to itself and to the
// other; what reaches which server shows what a redirect carried.
class HttpRedirectTest : public ::testing::Test {
 protected:
  struct Seen {
    std::string method;
    std::string body;
    std::string install_id;
    std::string authorization;
  };
  qv::testing::LoopbackServer home;
  qv::testing::LoopbackServer foreign;
  std::mutex mutex;
  std::vector<Seen> at_home;
  std::vector<Seen> at_foreign;

  void SetUp() override {
    auto record = [this](std::vector<Seen>& into) {
      return [this, &into](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        into.push_back({req.method, req.body, req.get_header_value("X-Install-Id"),
                        req.get_header_value("Authorization")});
        res.set_content("landed", "text/plain");
      };
    };
    home.server.Get("/land", record(at_home));
    home.server.Post("/land", record(at_home));
    foreign.server.Get("/land", record(at_foreign));
    foreign.server.Post("/land", record(at_foreign));
    home.server.Post("/same", [](const httplib::Request&, httplib::Response& res) {
      res.status = 307;
      res.set_header("Location", "/land");
      res.set_content("moving", "text/plain");
    });
    home.start();
    foreign.start();
    const std::string elsewhere = foreign.base_url() + "land";
    home.server.Post("/off", [elsewhere](const httplib::Request&, httplib::Response& res) {
      res.status = 307;
      res.set_header("Location", elsewhere);
    });
  }

  http::Request post(std::string path) {
    http::Request r;
    r.method = "POST";
    r.url = home.base_url() + path;
    r.body = "{\"secret\":1}";
    r.headers = {{"X-Install-Id", "install-1", false}, {"Authorization", "Bearer t", true}};
    return r;
  }
};

TEST_F(HttpRedirectTest, TheRuleOfTheRequestOverridesTheClients) {
  http::ClientOptions options;
  options.redirects = http::Redirects::https;  // which the plain-http redirect below would fail
  http::Client client(options);
  auto none = post("same");
  none.redirects = http::Redirects::none;
  auto kept = client.send(none);
  ASSERT_TRUE(kept) << kept.error().message;
  EXPECT_EQ(kept->status, 307);
  EXPECT_EQ(kept->body, "moving");

  auto anywhere = post("off");
  anywhere.redirects = http::Redirects::any;
  std::vector<int> heads;  // a followed redirect hands over only the head of where it landed
  anywhere.on_head = [&heads](const http::Response& head) {
    heads.push_back(head.status);
    return true;
  };
  auto landed = client.send(anywhere);
  ASSERT_TRUE(landed) << landed.error().message;
  EXPECT_EQ(heads, std::vector<int>{200});
  EXPECT_EQ(landed->status, 200);
  EXPECT_EQ(landed->url, foreign.base_url() + "land");
  std::lock_guard lock(mutex);
  ASSERT_EQ(at_foreign.size(), 1u);
  EXPECT_EQ(at_foreign[0].authorization, "");  // the bearer never goes to another origin
}

// Under the https rule a redirect to a plain http address fails: the request, its headers
// included, never reaches it.
TEST_F(HttpRedirectTest, OverHttpsOnlyARedirectToPlainHttpFailsAndSendsNothingThere) {
  http::ClientOptions options;
  options.redirects = http::Redirects::https;
  auto refused = http::Client(options).send(post("off"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, http::ErrorKind::Redirect);
  EXPECT_EQ(refused.error().message, http::kInsecureRedirectText);
  std::lock_guard lock(mutex);
  EXPECT_TRUE(at_foreign.empty());
  EXPECT_TRUE(at_home.empty());
}

}  // namespace
