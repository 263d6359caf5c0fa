// TLS: a loopback server with a certificate made in the test. The client refuses it by default
// (the system store does not know it) and accepts it once it is given as a trust anchor.
#include <httplib.h>

#include <filesystem>
#include <thread>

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

}  // namespace
