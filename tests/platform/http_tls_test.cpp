// TLS: a loopback server with a certificate made in the test. The client refuses it by default
// (the system store does not know it) and accepts it once it is given as a trust anchor.
#include <httplib.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../support/self_signed_cert.hpp"
#include "qv/platform/http/http_client.hpp"

namespace {

namespace http = qv::platform::http;

using SelfSigned = qv::testing::SelfSignedCert;

TEST(HttpTls, UnknownCertificateIsRefusedAndATrustAnchorAcceptsIt) {
  SelfSigned pki;
  httplib::SSLServer server(pki.cert, pki.key);
  server.Get("/ok", [](const httplib::Request&, httplib::Response& res) { res.set_content("secure", "text/plain"); });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread t([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  http::Request req;
  req.url = "https://127.0.0.1:" + std::to_string(port) + "/ok";
  auto refused = http::Client().send(req);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, http::ErrorKind::Tls) << refused.error().message;

  const auto ca = std::filesystem::temp_directory_path() / ("qv-tls-" + std::to_string(port) + ".pem");
  pki.write_pem(ca);
  http::ClientOptions options;
  options.ca_file = ca.string();
  auto accepted = http::Client(options).send(req);
  std::filesystem::remove(ca);
  server.stop();
  t.join();
  ASSERT_TRUE(accepted) << accepted.error().message;
  EXPECT_EQ(accepted->body, "secure");
}

// The web API's client follows redirects wherever they point (Redirects::any). Asked over https, a
// redirect to another https address is followed, the bearer token left behind; one to plain http
// fails with the insecure redirect text and nothing reaches the plain server: neither the
// installation id nor the body that a 307 sends again. The same request over plain http follows it.
TEST(HttpTls, UnderTheAnyRuleARequestAskedOverHttpsFollowsNoRedirectToPlainHttp) {
  SelfSigned pki;
  struct Seen {
    std::string method;
    std::string install_id;
    std::string authorization;
    std::string body;
  };
  std::mutex mutex;
  std::vector<Seen> at_plain, at_other_tls;
  auto record = [&mutex](std::vector<Seen>& into) {
    return [&mutex, &into](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex);
      into.push_back({req.method, req.get_header_value("X-Install-Id"), req.get_header_value("Authorization"), req.body});
      res.set_content("landed", "text/plain");
    };
  };
  httplib::Server plain;
  plain.Post("/land", record(at_plain));
  const int plain_port = plain.bind_to_any_port("127.0.0.1");
  httplib::SSLServer other(pki.cert, pki.key);
  other.Post("/land", record(at_other_tls));
  const int other_port = other.bind_to_any_port("127.0.0.1");
  httplib::SSLServer api(pki.cert, pki.key);
  const std::string to_plain = "http://127.0.0.1:" + std::to_string(plain_port) + "/land";
  const std::string to_other = "https://127.0.0.1:" + std::to_string(other_port) + "/land";
  for (const auto& [path, target] : {std::pair{"/to-plain", to_plain}, std::pair{"/to-other", to_other}}) {
    api.Post(path, [target](const httplib::Request&, httplib::Response& res) {
      res.status = 307;
      res.set_header("Location", target);
    });
  }
  plain.Post("/to-plain", [to_plain](const httplib::Request&, httplib::Response& res) {
    res.status = 307;
    res.set_header("Location", to_plain);
  });
  const int api_port = api.bind_to_any_port("127.0.0.1");
  std::thread serving_plain([&] { plain.listen_after_bind(); });
  std::thread serving_other([&] { other.listen_after_bind(); });
  std::thread serving_api([&] { api.listen_after_bind(); });
  while (!plain.is_running() || !other.is_running() || !api.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  struct Stop {
    std::vector<httplib::Server*> servers;
    std::vector<std::thread*> threads;
    ~Stop() {
      for (auto* s : servers) s->stop();
      for (auto* t : threads) t->join();
    }
  } stop{{&plain, &other, &api}, {&serving_plain, &serving_other, &serving_api}};

  const auto ca = std::filesystem::temp_directory_path() / ("qv-tls-redirect-" + std::to_string(api_port) + ".pem");
  pki.write_pem(ca);
  http::ClientOptions options;
  options.ca_file = ca.string();
  options.redirects = http::Redirects::any;
  const http::Client client(options);
  auto post = [](std::string url) {
    http::Request r;
    r.method = "POST";
    r.url = std::move(url);
    r.body = R"({"profile":"of the player"})";
    r.headers = {{"X-Install-Id", "install-1", false}, {"Authorization", "Bearer t", true}};
    return r;
  };
  const std::string api_base = "https://127.0.0.1:" + std::to_string(api_port);
  auto refused = client.send(post(api_base + "/to-plain"));
  auto followed = client.send(post(api_base + "/to-other"));
  auto over_plain = client.send(post("http://127.0.0.1:" + std::to_string(plain_port) + "/to-plain"));
  std::filesystem::remove(ca);

  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, http::ErrorKind::Redirect);
  EXPECT_EQ(refused.error().message, http::kInsecureRedirectText);
  ASSERT_TRUE(followed) << followed.error().message;
  EXPECT_EQ(followed->status, 200);
  ASSERT_TRUE(over_plain) << over_plain.error().message;
  EXPECT_EQ(over_plain->status, 200);
  std::lock_guard lock(mutex);
  ASSERT_EQ(at_other_tls.size(), 1u);
  EXPECT_EQ(at_other_tls[0].install_id, "install-1");
  EXPECT_EQ(at_other_tls[0].authorization, "");
  // Only the request asked over plain http in the first place reached the plain server.
  ASSERT_EQ(at_plain.size(), 1u);
  EXPECT_EQ(at_plain[0].authorization, "Bearer t");
}

}  // namespace
