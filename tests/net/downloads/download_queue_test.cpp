// The download manager end to end against a file server on 127.0.0.1 with a temporary library.db.
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include <fmt/format.h>

#include "../../support/self_signed_cert.hpp"
#include "download_fixture.hpp"
#include "qv/core/library/library_service.hpp"
#include "qv/net/downloads/download_paths.hpp"
#include "qv/platform/log.hpp"
#include "qv/store/transfer_rows.hpp"

// Faults are written with designated initializers naming only the switches they turn on.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace qv::net::testing {
namespace {

using S = DownloadState;

std::vector<std::string> retry_reasons(const platform::LogCapture& log) {
  std::vector<std::string> out;
  for (const auto& r : log.records()) {
    if (r.message == "retrying download") out.push_back(*r.field("reason"));
  }
  return out;
}

void write_file(const std::filesystem::path& p, const std::string& bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

TEST(SafeFileName, CleansNamesAndFallsBack) {
  const struct {
    std::string suggested;
    std::string expected;
  } cases[] = {
      {"CON.txt", "dl_x.qorv"},      {"LPT1", "dl_x.qorv"},          {"..", "dl_x.qorv"},
      {"   ", "dl_x.qorv"},          {"aux", "dl_x.qorv"},           {"com0.zip", "dl_x.qorv"},
      {"a/b\\c:d?.zip", "c_d_.zip"}, {"../../x.zip", "x.zip"},       {"pkg.zip. . ", "pkg.zip"},
      {"  spaced.qorv  ", "spaced.qorv"}, {"tab\there.zip", "tab_here.zip"}, {"COM10.zip", "COM10.zip"},
      {"con-tent.zip", "con-tent.zip"},   {"x\xc2\x85y.zip", "x_y.zip"},
  };
  for (const auto& c : cases) EXPECT_EQ(safe_file_name(c.suggested, "dl_x.qorv"), c.expected) << c.suggested;
  EXPECT_EQ(partial_path("/d/pkg.zip"), std::filesystem::path("/d/pkg.zip.part"));
}

TEST(BandwidthLimiter, SpacesBytesAtTheRateAfterAQuarterSecondOfCredit) {
  auto t = std::chrono::steady_clock::time_point(10s);
  BandwidthLimiter limiter(1000, [&] { return t; });
  const auto first = limiter.reserve(1000);
  EXPECT_EQ(first, 750ms);
  t += first;
  EXPECT_EQ(limiter.reserve(1000), 1s);

  limiter.set_rate(std::nullopt);
  EXPECT_EQ(limiter.reserve(1 << 20), 0ns);
  limiter.set_rate(0);
  EXPECT_EQ(limiter.reserve(1 << 20), 0ns);
}

class Downloads : public ::testing::Test {
 protected:
  DownloadHarness h;
  platform::LogCapture log;

  // Enqueues a file served under `name` and waits for its outcome.
  core_types::CoreResult<std::filesystem::path> fetch(DownloadQueue& q, const std::string& name, const std::string& bytes,
                                                std::string* id_out = nullptr) {
    auto id = q.enqueue(h.request(name, bytes));
    EXPECT_TRUE(id.has_value());
    if (id_out) *id_out = *id;
    return q.wait(*id, nullptr);
  }
};

TEST_F(Downloads, ResumesAfterAShortBodyAndRewritesWhenTheRangeIsIgnored) {
  const auto bytes = pattern(1000);
  h.server.put("pkg.zip", bytes);
  h.server.faults("pkg.zip", {Fault{.close_at = 700}, Fault{.ignore_range = true}});
  auto q = h.start();
  std::string id;
  auto path = fetch(*q, "pkg.zip", bytes, &id);
  ASSERT_TRUE(path) << path.error().message();
  EXPECT_EQ(*path, h.downloads() / "pkg.zip");
  EXPECT_EQ(read_file(*path), bytes);
  EXPECT_FALSE(std::filesystem::exists(partial_path(*path)));

  const auto seen = h.server.seen("pkg.zip");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].range, std::nullopt);
  EXPECT_EQ(seen[1].range, "bytes=700-");
  for (const auto& s : seen) EXPECT_EQ(s.accept_encoding, std::nullopt);
  EXPECT_EQ(retry_reasons(log), std::vector<std::string>{"connection closed at 700 of 1000 bytes"});
  EXPECT_EQ(h.backoff->delays(), std::vector<std::chrono::nanoseconds>{1s});

  const auto entry = q->get(id);
  EXPECT_EQ(entry->state, S::Done);
  EXPECT_EQ(entry->received_bytes, 1000u);
  EXPECT_EQ(entry->file_path, *path);
  // The received count was saved at 700 when the short body ended.
  const auto heard = h.heard();
  EXPECT_TRUE(std::any_of(heard.begin(), heard.end(), [](const DownloadEntry& e) { return e.received_bytes == 700; }));
}

// A package asked over https is followed only to https addresses. A redirect to plain http asks
// nothing there, so the installation id every request carries never goes out in the clear, and
// the download fails; a redirect to another https address downloads the file there. A ticket
// over plain http (this machine's own server) still follows redirects.
TEST_F(Downloads, AFileAskedOverHttpsFollowsRedirectsOnlyToHttps) {
  const auto bytes = pattern(300);
  h.server.put("plain.zip", bytes);
  qv::testing::SelfSignedCert pki;
  httplib::SSLServer tls(pki.cert, pki.key);
  std::mutex mutex;
  std::vector<std::string> tls_install_ids;
  tls.Get("/to-plain", [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(h.server.url("plain.zip")); });
  tls.Get("/to-secure", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/secure/pkg.zip?sig=2"); });
  tls.Get("/secure/pkg.zip", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex);
    tls_install_ids.push_back(req.get_header_value("x-install-id"));
    res.set_content(bytes, "application/octet-stream");
  });
  const int port = tls.bind_to_any_port("127.0.0.1");
  httplib::Server hop;
  hop.Get("/hop", [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(h.server.url("plain.zip")); });
  const int hop_port = hop.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { tls.listen_after_bind(); });
  std::thread hopping([&] { hop.listen_after_bind(); });
  while (!tls.is_running() || !hop.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  struct Stop {
    httplib::Server& tls;
    httplib::Server& hop;
    std::thread& serving;
    std::thread& hopping;
    ~Stop() {
      tls.stop();
      hop.stop();
      serving.join();
      hopping.join();
    }
  } stop{tls, hop, serving, hopping};
  const auto ca = h.root() / "ca.pem";
  pki.write_pem(ca);
  h.client_options.ca_file = ca.string();
  h.client_options.default_headers = {{"x-install-id", "install-0123456789abcdef", false}};
  auto q = h.start();

  const struct {
    std::string path;
    std::string file;
    bool downloaded;
  } cases[] = {{"to-secure", "secure.zip", true}, {"to-plain", "plain-by-tls.zip", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto req = h.request(c.file, bytes);
    req.url = core_types::SecretText(fmt::format("https://127.0.0.1:{}/{}?sig=1", port, c.path));
    auto id = q->enqueue(req);
    ASSERT_TRUE(id);
    auto path = q->wait(*id, nullptr);
    if (c.downloaded) {
      ASSERT_TRUE(path) << path.error().message();
      EXPECT_EQ(read_file(*path), bytes);
      std::lock_guard lock(mutex);
      EXPECT_EQ(tls_install_ids, std::vector<std::string>{"install-0123456789abcdef"});
    } else {
      ASSERT_FALSE(path);
      EXPECT_EQ(path.error().message(),
                fmt::format("Download failed: connection failed: {}", platform::http::kInsecureRedirectText));
    }
  }
  EXPECT_TRUE(h.server.seen("plain.zip").empty());

  // Asked over plain http, the file is asked where the redirect points.
  auto req = h.request("plain.zip", bytes);
  req.url = core_types::SecretText(fmt::format("http://127.0.0.1:{}/hop", hop_port));
  auto id = q->enqueue(req);
  ASSERT_TRUE(id);
  auto plain = q->wait(*id, nullptr);
  ASSERT_TRUE(plain) << plain.error().message();
  EXPECT_EQ(read_file(*plain), bytes);
  EXPECT_EQ(h.server.seen("plain.zip").size(), 1u);
}

TEST_F(Downloads, PartialFilesAreTrustedOnlyWhenTheServerResumesWhereTheyEnd) {
  const auto bytes = pattern(1000);
  struct Case {
    std::string name;
    std::size_t partial;
    std::vector<Fault> faults;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"wrong-start.zip", 500, {Fault{.range_start = 400}}, "server resumed at Some(400) instead of 500"},
      {"unsatisfiable.zip", 500, {Fault{.status = 416}}, "range not satisfiable; restarting"},
      {"too-long.zip", 1200, {}, ""},
      {"complete.zip", 1000, {}, ""},
  };
  auto q = h.start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    h.server.put(c.name, bytes);
    h.server.faults(c.name, c.faults);
    write_file(partial_path(h.downloads() / c.name), pattern(c.partial));
    if (c.name == "complete.zip") write_file(partial_path(h.downloads() / c.name), bytes);
    auto path = fetch(*q, c.name, bytes);
    ASSERT_TRUE(path) << path.error().message();
    EXPECT_EQ(read_file(*path), bytes);
    const auto seen = h.server.seen(c.name);
    if (c.name == "complete.zip") {
      EXPECT_TRUE(seen.empty());  // a partial file of the full size needs no request
      continue;
    }
    if (c.name == "too-long.zip") {
      ASSERT_EQ(seen.size(), 1u);
      EXPECT_EQ(seen[0].range, std::nullopt);
      continue;
    }
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].range, "bytes=500-");
    EXPECT_EQ(seen[1].range, std::nullopt);  // the partial file was deleted
    EXPECT_EQ(retry_reasons(log), std::vector<std::string>{c.reason});
  }
}

TEST_F(Downloads, OneByteTooManyFailsAsCorruptedAndLeavesNoPartialFile) {
  const auto bytes = pattern(1000);
  h.server.put("big.zip", bytes);
  h.server.always("big.zip", Fault{.extra = "!"});
  auto q = h.start();
  auto path = fetch(*q, "big.zip", bytes);
  ASSERT_FALSE(path);
  const auto* mismatch = path.error().get_if<core_types::error_kind::HashMismatch>();
  ASSERT_NE(mismatch, nullptr) << path.error().message();
  EXPECT_EQ(mismatch->expected, "1000 bytes");
  EXPECT_EQ(mismatch->actual, "more than 1000 bytes");
  EXPECT_FALSE(std::filesystem::exists(partial_path(h.downloads() / "big.zip")));
  EXPECT_EQ(h.server.seen("big.zip").size(), 1u);
}

TEST_F(Downloads, StallsAreRetriedWithDoublingBackOffUntilTheAttemptsRunOut) {
  const auto bytes = pattern(4000);
  h.server.put("slow.zip", bytes);
  h.server.faults("slow.zip", {Fault{.stall_after = 100}, Fault{.stall_after = 100}, Fault{.stall_after = 100}});
  h.server.put("dead.zip", bytes);
  h.server.always("dead.zip", Fault{.stall_after = 100});
  auto q = h.start();

  auto slow = fetch(*q, "slow.zip", bytes);
  ASSERT_TRUE(slow) << slow.error().message();
  EXPECT_EQ(read_file(*slow), bytes);
  EXPECT_EQ(h.backoff->delays(), (std::vector<std::chrono::nanoseconds>{1s, 2s, 4s}));
  EXPECT_EQ(h.server.seen("slow.zip")[1].range, "bytes=100-");

  std::string id;
  auto dead = fetch(*q, "dead.zip", bytes, &id);
  ASSERT_FALSE(dead);
  EXPECT_EQ(dead.error(), core_types::CoreError::download_failed("connection stalled"));
  EXPECT_EQ(dead.error().message(), "Download failed: connection stalled");
  EXPECT_EQ(h.server.seen("dead.zip").size(), 6u);
  EXPECT_EQ(h.backoff->delays(), (std::vector<std::chrono::nanoseconds>{1s, 2s, 4s, 1s, 2s, 4s, 8s, 16s}));
  EXPECT_EQ(q->get(id)->error, "Download failed: connection stalled");
  EXPECT_EQ(q->get(id)->speed_bps, std::nullopt);
  // The bytes received so far stay for a later resume: each attempt added 100.
  EXPECT_EQ(std::filesystem::file_size(partial_path(h.downloads() / "dead.zip")), 600u);

  // A server that takes the request and never answers fails the sending, not the body.
  log.clear();
  h.server.put("mute.zip", bytes);
  h.server.faults("mute.zip", {Fault{.mute = true}});
  auto mute = fetch(*q, "mute.zip", bytes);
  ASSERT_TRUE(mute) << mute.error().message();
  EXPECT_EQ(retry_reasons(log), std::vector<std::string>{"connection failed: no answer in time"});
  EXPECT_EQ(h.server.seen("mute.zip")[1].range, std::nullopt);
}

TEST_F(Downloads, StatusesDecideBetweenRetryingAndFailing) {
  const auto bytes = pattern(300);
  struct Case {
    std::string name;
    int status;
    bool expired;
    std::optional<std::string> failure;  // none: retried, then done
  };
  const std::vector<Case> cases = {
      {"s403.zip", 403, false, "Download failed: the download link was rejected (403); request a new download ticket"},
      {"s410.zip", 410, false, "Download failed: the download link was rejected (410); request a new download ticket"},
      {"s404.zip", 404, false, "Download failed: server answered 404"},
      {"s404-late.zip", 404, true, "Download failed: the download link was rejected (404); request a new download ticket"},
      {"s400.zip", 400, false, "Download failed: server answered 400"},
      {"s408.zip", 408, false, std::nullopt},
      {"s429.zip", 429, false, std::nullopt},
      {"s503.zip", 503, false, std::nullopt},
  };
  auto q = h.start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    h.server.put(c.name, bytes);
    h.server.faults(c.name, {Fault{.status = c.status}});
    auto req = h.request(c.name, bytes);
    if (c.expired) {
      req.expires_at = platform::now() - 1s;
      h.clock->set(req.expires_at);  // exactly at the expiry counts as expired
    }
    const auto before = h.backoff->delays().size();
    auto id = q->enqueue(req);
    auto path = q->wait(*id, nullptr);
    if (c.failure) {
      ASSERT_FALSE(path);
      EXPECT_EQ(path.error().message(), *c.failure);
      EXPECT_EQ(h.server.seen(c.name).size(), 1u);
      EXPECT_EQ(h.backoff->delays().size(), before);
    } else {
      ASSERT_TRUE(path) << path.error().message();
      EXPECT_EQ(h.server.seen(c.name).size(), 2u);
    }
    h.clock->set(platform::now());
  }
}

TEST_F(Downloads, DigestMismatchesDeleteThePartialFileSoAResumeStartsOver) {
  const auto bytes = pattern(2000);
  const auto other = pattern(2000, 'b');
  h.server.put("bad.zip", bytes);
  h.server.always("bad.zip", Fault{.replace = other});
  auto q = h.start();
  std::string id;
  auto path = fetch(*q, "bad.zip", bytes, &id);
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error(), core_types::CoreError::hash_mismatch("bad.zip", core_types::digest_hex(sha256_of(bytes)),
                                                         core_types::digest_hex(sha256_of(other))));
  EXPECT_FALSE(std::filesystem::exists(partial_path(h.downloads() / "bad.zip")));
  EXPECT_FALSE(std::filesystem::exists(h.downloads() / "bad.zip"));

  ASSERT_TRUE(q->resume(id));
  EXPECT_FALSE(q->wait(id, nullptr));
  const auto seen = h.server.seen("bad.zip");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].range, std::nullopt);

  // Only the BLAKE3 digest differs.
  h.server.put("b3.zip", bytes);
  auto req = h.request("b3.zip", bytes);
  req.blake3 = core_types::Digest{};
  auto b3 = q->enqueue(req);
  auto failed = q->wait(*b3, nullptr);
  ASSERT_FALSE(failed);
  const auto* mismatch = failed.error().get_if<core_types::error_kind::HashMismatch>();
  ASSERT_NE(mismatch, nullptr) << failed.error().message();
  EXPECT_EQ(mismatch->expected, std::string(64, '0'));
}

TEST_F(Downloads, PauseWhileQueuedSendsNothingAndCancelInBackOffDeletesThePartialFile) {
  const auto bytes = pattern(3000);
  h.server.put("first.zip", bytes);
  h.server.faults("first.zip", {Fault{.close_at = 1000}});
  h.server.put("second.zip", bytes);
  h.backoff->hold(true);
  auto cfg = h.config();
  cfg.concurrency = 1;
  auto q = h.start(cfg);

  auto first = *q->enqueue(h.request("first.zip", bytes));
  ASSERT_TRUE(eventually([&] { return h.backoff->sleeping() == 1; }));  // holds the one permit in back-off
  auto second = *q->enqueue(h.request("second.zip", bytes));
  ASSERT_TRUE(q->pause(second));
  ASSERT_TRUE(eventually([&] { return q->get(second)->state == S::Paused; }));
  EXPECT_TRUE(h.server.seen("second.zip").empty());
  EXPECT_TRUE(q->pause(second));  // pausing a paused download does nothing

  EXPECT_EQ(std::filesystem::file_size(partial_path(h.downloads() / "first.zip")), 1000u);
  ASSERT_TRUE(q->cancel(first));
  auto outcome = q->wait(first, nullptr);
  EXPECT_EQ(outcome.error(), core_types::CoreError::cancelled());
  EXPECT_EQ(q->get(first)->received_bytes, 0u);
  EXPECT_FALSE(std::filesystem::exists(partial_path(h.downloads() / "first.zip")));
  EXPECT_EQ(q->pause(first).error(), core_types::CoreError::conflict("a Cancelled download can't be paused"));
  EXPECT_EQ(q->resume(first).error(), core_types::CoreError::conflict("a Cancelled download can't be resumed"));
  EXPECT_TRUE(q->cancel(first));  // a second cancel changes nothing

  h.backoff->hold(false);
  ASSERT_TRUE(q->resume(second));
  auto done = q->wait(second, nullptr);
  ASSERT_TRUE(done) << done.error().message();
  EXPECT_EQ(q->remove(second)->state, S::Done);
  EXPECT_EQ(q->get(second), std::nullopt);
  EXPECT_EQ(q->cancel(second).error(), core_types::CoreError::not_found("download", second));
}

// The page's resume right after its pause reaches the queue before the job has ended on the
// pause: the download goes on; a pause after that resume still holds it.
TEST_F(Downloads, AResumeWhileThePauseIsOnItsWayKeepsTheDownloadGoing) {
  const auto bytes = pattern(3000);
  struct Case {
    std::string name;
    std::vector<bool> pauses;  // true: pause, false: resume
    S last;
  };
  const std::vector<Case> cases = {
      {"pause-resume.zip", {true, false}, S::Done},
      {"pause-resume-pause.zip", {true, false, true}, S::Paused},
  };
  auto q = h.start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    h.server.put(c.name, bytes);
    h.server.faults(c.name, {Fault{.hold = true}});  // the first transfer waits: the job is in it
    auto id = *q->enqueue(h.request(c.name, bytes));
    ASSERT_TRUE(eventually([&] { return h.server.seen(c.name).size() == 1; }));
    ASSERT_EQ(q->get(id)->state, S::Downloading);
    auto let_go = h.hold_tasks();
    for (bool pause : c.pauses) {
      ASSERT_TRUE(pause ? q->pause(id) : q->resume(id));
    }
    let_go();
    ASSERT_TRUE(eventually([&] { return q->get(id)->state == c.last; })) << "state " << static_cast<int>(q->get(id)->state);
    if (c.last == S::Done) {
      EXPECT_TRUE(read_file(*q->get(id)->file_path) == bytes);
    }
  }
}

// The program ends while a transfer runs and an install waits for it: close() lets the wait and
// the transfer go at once, so the runtime stops without waiting for the server, and the download
// is kept as running for the next start to queue again.
TEST_F(Downloads, CloseEndsTheWaitAndTheTransferSoTheRuntimeStops) {
  const auto bytes = pattern(3000);
  h.server.put("quit.zip", bytes);
  h.server.faults("quit.zip", {Fault{.hold = true}});  // nothing comes until the server is let go
  auto cfg = h.config();
  cfg.stall_limit = std::chrono::minutes(1);
  auto q = h.start(cfg);
  auto id = *q->enqueue(h.request("quit.zip", bytes));
  ASSERT_TRUE(eventually([&] { return h.server.seen("quit.zip").size() == 1; }));

  // Threads of their own, so that a wait or a stop that never ends fails the test instead of hanging it.
  auto waited = std::make_shared<std::promise<core_types::CoreResult<std::filesystem::path>>>();
  auto wait_outcome = waited->get_future();
  std::thread([q, id, waited] { waited->set_value(q->wait(id, nullptr)); }).detach();
  ASSERT_EQ(wait_outcome.wait_for(50ms), std::future_status::timeout);

  q->close();
  ASSERT_EQ(wait_outcome.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(wait_outcome.get().error(), core_types::CoreError::internal("download manager stopped"));
  auto stopped = std::make_shared<std::promise<void>>();
  auto stop_outcome = stopped->get_future();
  std::thread([this, stopped] {
    h.stop_runtime();
    stopped->set_value();
  }).detach();
  ASSERT_EQ(stop_outcome.wait_for(5s), std::future_status::ready);  // the server still holds its answer

  const auto rows = h.store()->load_all();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].entry.state, S::Downloading);
#if defined(__SANITIZE_ADDRESS__)
  // As when the program ends, the runtime stopped with the job's last wake-ups still waiting:
  // what they hold (the queue among it) goes with the process, which the leak check must not count.
  __lsan_ignore_object(q.get());
#endif
}

// The transfer working on a download counts as its use; only a wait makes it resumable by the
// manager itself.
TEST_F(Downloads, ATransferCountsItsUseAndAWaitMakesTheDownloadResumable) {
  const auto bytes = pattern(2000);
  h.server.put("use.zip", bytes);
  h.server.faults("use.zip", {Fault{.hold = true}});
  auto q = h.start();
  auto id = *q->enqueue(h.request("use.zip", bytes));
  ASSERT_TRUE(eventually([&] { return h.server.active() == 1; }));
  EXPECT_EQ(q->running_transfers(id), 1u);
  EXPECT_FALSE(q->can_resume(id));
  EXPECT_EQ(q->running_transfers("no-such-download"), 0u);
  EXPECT_FALSE(q->can_resume("no-such-download"));

  auto waited = std::make_shared<std::promise<core_types::CoreResult<std::filesystem::path>>>();
  auto wait_outcome = waited->get_future();
  std::thread([q, id, waited] { waited->set_value(q->wait(id, nullptr)); }).detach();
  ASSERT_TRUE(eventually([&] { return q->can_resume(id); }));
  EXPECT_EQ(q->running_transfers(id), 1u);  // a wait is no transfer

  h.server.release();
  ASSERT_EQ(wait_outcome.wait_for(5s), std::future_status::ready);
  ASSERT_TRUE(wait_outcome.get());
  EXPECT_TRUE(eventually([&] { return !q->can_resume(id); }));
  ASSERT_TRUE(eventually([&] { return q->running_transfers(id) == 0; }));
  EXPECT_EQ(q->get(id)->state, S::Done);
}

TEST_F(Downloads, AWaitWithTheCancelFlagSetCancelsTheDownload) {
  const auto bytes = pattern(3000);
  h.server.put("held.zip", bytes);
  h.server.always("held.zip", Fault{.hold = true});
  auto q = h.start();
  auto id = *q->enqueue(h.request("held.zip", bytes));
  ASSERT_TRUE(eventually([&] { return h.server.active() == 1; }));
  auto flag = std::make_shared<std::atomic<bool>>(true);
  EXPECT_EQ(q->wait(id, flag).error(), core_types::CoreError::cancelled());
  ASSERT_TRUE(eventually([&] { return q->get(id)->state == S::Cancelled; }));
  EXPECT_FALSE(std::filesystem::exists(partial_path(h.downloads() / "held.zip")));
  EXPECT_EQ(q->wait("dl_missing", nullptr).error(), core_types::CoreError::not_found("download", "dl_missing"));
}

TEST_F(Downloads, FindActiveFindsTheNewestUnfinishedDownloadOfTheSameFile) {
  const auto bytes = pattern(500);
  h.server.put("same.zip", bytes);
  h.server.always("same.zip", Fault{.hold = true});
  auto q = h.start();
  auto req = h.request("same.zip", bytes);
  auto a = *q->enqueue(req);
  auto b = *q->enqueue(req);
  EXPECT_NE(a, b);
  EXPECT_EQ(*q->reuse(req), b);
  auto other = req;
  other.sha256 = core_types::Digest{};
  EXPECT_EQ(*q->reuse(other), std::nullopt);
  h.server.release();
  for (const auto& id : {a, b}) {
    auto path = q->wait(id, nullptr);
    ASSERT_TRUE(path) << path.error().message();
    EXPECT_EQ(read_file(*path), bytes);
  }
  EXPECT_EQ(*q->reuse(req), std::nullopt);  // done downloads are not reused
}

TEST_F(Downloads, TwoDownloadsWithOneSuggestedNameKeepTheirOwnBytes) {
  const auto one = pattern(5000, 'a');
  const auto two = pattern(7000, 'c');
  h.server.put("one.bin", one);
  h.server.put("two.bin", two);
  auto q = h.start();
  auto a = *q->enqueue(h.request("one.bin", one, "package.zip"));
  auto b = *q->enqueue(h.request("two.bin", two, "package.zip"));
  auto pa = q->wait(a, nullptr);
  auto pb = q->wait(b, nullptr);
  ASSERT_TRUE(pa && pb);
  EXPECT_NE(*pa, *pb);
  EXPECT_EQ(pa->filename(), "package.zip");
  EXPECT_EQ(pb->filename(), b + "-package.zip");
  EXPECT_EQ(read_file(*pa), one);
  EXPECT_EQ(read_file(*pb), two);
}

TEST_F(Downloads, ANameTooLongForTheFileSystemTakesTheFallback) {
  const auto bytes = pattern(10);
  h.server.put("long.zip", bytes);
  auto q = h.start();
  auto id = *q->enqueue(h.request("long.zip", bytes, std::string(252, 'n') + ".zip"));
  auto path = q->wait(id, nullptr);
  ASSERT_TRUE(path) << path.error().message();
  EXPECT_EQ(path->filename(), id + ".qorv");
}

TEST_F(Downloads, APartialFileBehindASymbolicLinkIsNotFollowed) {
  const auto bytes = pattern(100);
  h.server.put("linked.zip", bytes);
  const auto outside = h.root() / "outside.txt";
  write_file(outside, "keep");
  std::filesystem::create_directories(h.downloads());
  std::filesystem::create_symlink(outside, partial_path(h.downloads() / "linked.zip"));
  auto q = h.start();
  auto path = fetch(*q, "linked.zip", bytes);
  EXPECT_FALSE(path);
  EXPECT_EQ(read_file(outside), "keep");
}

TEST_F(Downloads, LoweringTheConcurrencyLetsRunningDownloadsFinishThenRunsOneAtATime) {
  const auto bytes = pattern(2000);
  auto q = h.start();
  std::vector<std::string> ids;
  for (const char* name : {"c1.zip", "c2.zip", "c3.zip"}) {
    h.server.put(name, bytes);
    h.server.faults(name, {Fault{.hold = true}});
    ids.push_back(*q->enqueue(h.request(name, bytes)));
  }
  ASSERT_TRUE(eventually([&] { return h.server.active() == 3; }));
  q->set_limits(1, std::nullopt);
  for (const char* name : {"c4.zip", "c5.zip", "c6.zip"}) {
    h.server.put(name, bytes);
    h.server.faults(name, {Fault{.close_at = 1000}});
    ids.push_back(*q->enqueue(h.request(name, bytes)));
  }
  h.server.release();
  for (std::size_t i = 0; i < 3; ++i) ASSERT_TRUE(q->wait(ids[i], nullptr));
  h.server.reset_max_active();
  for (std::size_t i = 3; i < ids.size(); ++i) ASSERT_TRUE(q->wait(ids[i], nullptr));
  EXPECT_EQ(h.server.max_active(), 1);

  q->set_limits(0, 0);  // 0 counts as one permit; a limit of 0 is no limit
  EXPECT_EQ(q->limiter().rate(), 0u);
}

TEST_F(Downloads, ARestartRestoresTheListFromTheTable) {
  const auto bytes = pattern(800);
  h.server.put("was-running.zip", bytes);
  h.server.put("was-paused.zip", bytes);
  auto row = [&](const std::string& id, const std::string& name, S state, int minute) {
    PersistedDownload d;
    d.entry.id = id;
    d.entry.mod_ref = *manifest::RefParts::from_text("aa/bb");
    d.entry.name = name;
    d.entry.version = *platform::Version::parse("2.0.0");
    d.entry.version_id = "v1";
    d.entry.size_bytes = bytes.size();
    d.entry.received_bytes = 300;
    d.entry.state = state;
    d.entry.created_at = *platform::parse_rfc3339("2026-01-01T00:0" + std::to_string(minute) + ":00Z");
    d.request.url = core_types::SecretText(h.server.url(name));
    d.request.file_name = name;
    d.request.sha256 = sha256_of(bytes);
    d.request.size = bytes.size();
    d.request.expires_at = platform::now() + std::chrono::hours(1);
    d.download_path = h.downloads() / name;
    h.store()->save(d);
  };
  row("dl_1", "was-running.zip", S::Downloading, 1);
  row("dl_2", "was-paused.zip", S::Paused, 2);
  row("dl_3", "was-installing.zip", S::Installing, 3);
  {
    auto lock = h.db()->lock();
    store::DownloadRow bad;
    bad.id = "dl_0";
    bad.version_ref = "no-at-sign";
    bad.version_id = "v";
    bad.sha256 = std::string(64, 'a');
    bad.path = h.downloads() / "x.zip";
    ASSERT_TRUE(store::insert_download_row(lock->conn(), h.db()->unwatched_changes(), bad));
  }
  write_file(partial_path(h.downloads() / "was-running.zip"), bytes.substr(0, 300));

  auto q = h.start();
  EXPECT_TRUE(log.has_message("skipping unreadable persisted download"));
  const auto listed = q->list();
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].id, "dl_1");
  auto path = q->wait("dl_1", nullptr);
  ASSERT_TRUE(path) << path.error().message();
  EXPECT_EQ(read_file(*path), bytes);
  EXPECT_EQ(h.server.seen("was-running.zip")[0].range, "bytes=300-");
  EXPECT_EQ(q->get("dl_2")->state, S::Paused);
  EXPECT_EQ(q->get("dl_3")->state, S::Installing);
  EXPECT_TRUE(h.server.seen("was-paused.zip").empty());
  {
    auto lock = h.db()->lock();
    auto rows = store::query_all_downloads(lock->conn());
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->size(), 4u);  // the unreadable row stays
    for (const auto& r : *rows) {
      if (r.id == "dl_1") {
        EXPECT_EQ(r.state, S::Done);
        EXPECT_EQ(r.path, h.downloads() / "was-running.zip");
      }
    }
  }
  q->clear_finished();
  EXPECT_EQ(q->list().size(), 2u);
}

TEST_F(Downloads, NoLogRecordOrErrorCarriesTheSignedAddress) {
  const auto bytes = pattern(1500);
  h.server.put("secret.zip", bytes);
  h.server.faults("secret.zip", {Fault{.stall_after = 10}, Fault{.status = 503}, Fault{.close_at = 20}});
  h.server.put("gone.zip", bytes);
  h.server.always("gone.zip", Fault{.status = 403});
  auto q = h.start();
  ASSERT_TRUE(fetch(*q, "secret.zip", bytes));
  EXPECT_FALSE(fetch(*q, "gone.zip", bytes));
  // A refused connection: the transport's own text.
  auto req = h.request("nowhere.zip", bytes);
  req.url = core_types::SecretText("http://127.0.0.1:1/files/nowhere.zip?sig=s3cr3t-nowhere");
  auto id = *q->enqueue(req);
  auto failed = q->wait(id, nullptr);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().message().find("connection failed: "), std::string::npos) << failed.error().message();
  for (const auto& e : q->list()) {
    if (e.error) {
      EXPECT_EQ(e.error->find("s3cr3t"), std::string::npos) << *e.error;
    }
  }
  EXPECT_FALSE(log.contains("s3cr3t"));
  EXPECT_FALSE(log.contains("sig="));
}

// A saved download as the table holds it: served under `name` with `bytes`, written to `path`.
PersistedDownload saved_download(DownloadHarness& h, const std::string& id, const std::string& name,
                                 const std::string& bytes, S state, const std::filesystem::path& path) {
  PersistedDownload d;
  d.entry.id = id;
  d.entry.mod_ref = *manifest::RefParts::from_text("aa/bb");
  d.entry.name = name;
  d.entry.version = *platform::Version::parse("2.0.0");
  d.entry.version_id = "v-" + id;
  d.entry.size_bytes = bytes.size();
  d.entry.state = state;
  d.entry.created_at = *platform::parse_rfc3339("2026-01-01T00:00:00Z");
  if (state == S::Done) d.entry.file_path = path;
  d.request.url = core_types::SecretText(h.server.url(name));
  d.request.file_name = name;
  d.request.sha256 = sha256_of(bytes);
  d.request.size = bytes.size();
  d.request.expires_at = platform::now() + std::chrono::hours(1);
  d.download_path = path;
  return d;
}

std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Rows whose file is not in a downloads folder of the library now (written before the library
// folder moved, say) are restored like every other: each stays listed and in the table, a queued
// or downloading one starts again and finishes at the path its row names, a paused one waits for
// its resume, and a finished one keeps its file.
TEST_F(Downloads, ARowWhoseFileIsOutsideTheDownloadsFoldersIsRestoredAsItStands) {
  const auto bytes = pattern(700);
  h.server.put("old.zip", bytes);
  h.server.put("good.zip", bytes);
  const auto old_folder = h.root() / "old-library/downloads";
  write_file(old_folder / "done.zip", bytes);
  const struct {
    std::string id;
    S state;
    S restored;
    std::filesystem::path path;
  } cases[] = {
      {"dl_queued", S::Queued, S::Queued, old_folder / "queued.zip"},
      {"dl_downloading", S::Downloading, S::Queued, old_folder / "downloading.zip"},
      {"dl_paused", S::Paused, S::Paused, old_folder / "paused.zip"},
      {"dl_done", S::Done, S::Done, old_folder / "done.zip"},
  };
  for (const auto& c : cases) h.store()->save(saved_download(h, c.id, "old.zip", bytes, c.state, c.path));
  h.store()->save(saved_download(h, "dl_good", "good.zip", bytes, S::Queued, h.downloads() / "good.zip"));

  auto q = h.start();
  EXPECT_EQ(q->list().size(), 5u);
  EXPECT_EQ(q->get("dl_paused")->state, S::Paused);
  ASSERT_TRUE(q->resume("dl_paused"));
  for (const auto& c : cases) {
    ASSERT_TRUE(q->get(c.id)) << c.id;
    auto path = q->wait(c.id, nullptr);
    ASSERT_TRUE(path) << c.id << ": " << path.error().message();
    EXPECT_EQ(*path, c.path) << c.id;
    EXPECT_EQ(read_file(*path), bytes) << c.id;
  }
  ASSERT_TRUE(q->wait("dl_good", nullptr));
  for (const auto& r : log.records()) EXPECT_NE(r.level, platform::LogLevel::warn) << r.message;
  auto lock = h.db()->lock();
  auto rows = store::query_all_downloads(lock->conn());
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->size(), 5u);
}

// A saved download outside today's downloads folders is written, renamed and, when cancelled,
// deleted in the folder its row names, and that folder is held to the folder rule all the way up:
// with it, or a folder above it, open to every user (who could swap it for a link and so pick where
// the package lands), the restored job fails before any request goes out, saying which folder and
// what to do, and a cancel deletes nothing there; a path with ".." in it names no folder to check
// and is refused. Made safe again, a resume finishes the download at its own path.
TEST_F(Downloads, ASavedDownloadOutsideTheDownloadsFoldersIsWrittenOnlyInAFolderNoOtherUserCanChange) {
  const auto bytes = pattern(500);
  const auto open_folder = h.root() / "old-a" / "downloads";  // itself open to everyone
  const auto open_parent = h.root() / "old-b";                // open to everyone above the folder
  const auto below_open = open_parent / "downloads";
  const auto dotted = h.root() / "old-a" / "downloads" / ".." / "elsewhere" / "dotted.zip";
  const std::string own = "the user's own file";
  const std::string open_to_all =
      "Permission denied: The downloads folder {0} can't be used safely: other users can write to {1}, and so change "
      "what the app writes and deletes there. Move the library folder to a folder of your own, or take their write "
      "access to {1} away (chmod go-w).";
  for (const auto* name : {"a.zip", "b.zip", "paused.zip", "dotted.zip"}) h.server.put(name, bytes);
  std::filesystem::create_directories(open_folder);
  std::filesystem::create_directories(below_open);
  write_file(open_folder / "paused.zip.part", own);
  h.store()->save(saved_download(h, "dl_a", "a.zip", bytes, S::Queued, open_folder / "a.zip"));
  h.store()->save(saved_download(h, "dl_b", "b.zip", bytes, S::Downloading, below_open / "b.zip"));
  h.store()->save(saved_download(h, "dl_paused", "paused.zip", bytes, S::Paused, open_folder / "paused.zip"));
  h.store()->save(saved_download(h, "dl_dotted", "dotted.zip", bytes, S::Queued, dotted));
  ::chmod(open_folder.c_str(), 0777);
  ::chmod(open_parent.c_str(), 0777);

  auto q = h.start();
  const struct {
    std::string id;
    std::string file;
    std::string message;
  } refused[] = {
      {"dl_a", "a.zip", fmt::format(fmt::runtime(open_to_all), open_folder.string(), open_folder.string())},
      {"dl_b", "b.zip", fmt::format(fmt::runtime(open_to_all), below_open.string(), open_parent.string())},
      {"dl_dotted", "dotted.zip",
       fmt::format("Permission denied: {} can't be used safely: it is not a full path of a file; download the mod again.",
                   dotted.string())},
  };
  for (const auto& c : refused) {
    auto failed = q->wait(c.id, nullptr);
    ASSERT_FALSE(failed) << c.id;
    EXPECT_EQ(failed.error().message(), c.message) << c.id;
    EXPECT_EQ(q->get(c.id)->state, S::Failed) << c.id;
    EXPECT_TRUE(h.server.seen(c.file).empty()) << c.id;
  }
  EXPECT_FALSE(std::filesystem::exists(h.root() / "old-a" / "elsewhere"));
  ASSERT_TRUE(q->cancel("dl_paused"));
  ASSERT_TRUE(eventually([&] { return q->get("dl_paused")->state == S::Cancelled; }));
  EXPECT_EQ(names_in(open_folder), std::vector<std::string>{"paused.zip.part"});
  EXPECT_EQ(read_file(open_folder / "paused.zip.part"), own);
  EXPECT_TRUE(names_in(below_open).empty());

  ::chmod(open_folder.c_str(), 0755);
  ::chmod(open_parent.c_str(), 0755);
  for (const auto& [id, path] : {std::pair{"dl_a", open_folder / "a.zip"}, std::pair{"dl_b", below_open / "b.zip"}}) {
    ASSERT_TRUE(q->resume(id)) << id;
    auto done = q->wait(id, nullptr);
    ASSERT_TRUE(done) << id << ": " << done.error().message();
    EXPECT_EQ(*done, path) << id;
    EXPECT_EQ(read_file(path), bytes) << id;
  }
}

// Before a job writes, its downloads folder must be one no other user can change: open to every
// user, below a library folder open to every user, or (as root can arrange) another user's, the
// download fails saying which folder and what to do, and no request goes out and nothing is
// written there; made safe again, a resume finishes it.
TEST_F(Downloads, ADownloadsFolderAnotherUserCouldChangeIsNotWritten) {
  const bool root = ::geteuid() == 0;
  const auto bytes = pattern(300);
  const auto library = h.downloads().parent_path();
  const std::string open_to_all =
      "Permission denied: The downloads folder {0} can't be used safely: other users can write to {1}, and so change "
      "what the app writes and deletes there. Move the library folder to a folder of your own, or take their write "
      "access to {1} away (chmod go-w).";
  const std::string theirs =
      "Permission denied: The downloads folder {0} can't be used safely: {1} belongs to another user, who could change "
      "what the app writes and deletes there. Move the library folder to a folder of your own, or make {1} yours "
      "(chown).";
  const struct {
    std::string name;
    bool needs_root;
    std::function<void(bool safe)> arrange;
    std::filesystem::path failing;
    std::string message;
  } cases[] = {
      {"the downloads folder open to everyone", false,
       [&](bool safe) { ::chmod(h.downloads().c_str(), safe ? 0755 : 0777); }, h.downloads(), open_to_all},
      {"the library folder open to everyone", false, [&](bool safe) { ::chmod(library.c_str(), safe ? 0755 : 0777); },
       library, open_to_all},
      {"another user's downloads folder", true,
       [&](bool safe) { (void)!::chown(h.downloads().c_str(), safe ? 0 : 65534, safe ? 0 : 65534); }, h.downloads(),
       theirs},
  };
  std::filesystem::create_directories(h.downloads());
  auto q = h.start();
  int n = 0;
  for (const auto& c : cases) {
    if (c.needs_root && !root) continue;
    const std::string name = "pkg" + std::to_string(n++) + ".zip";
    h.server.put(name, bytes);
    c.arrange(false);
    std::string id;
    auto failed = fetch(*q, name, bytes, &id);
    c.arrange(true);
    ASSERT_FALSE(failed) << c.name;
    const std::string expected = fmt::format(fmt::runtime(c.message), h.downloads().string(), c.failing.string());
    EXPECT_EQ(failed.error().message(), expected) << c.name;
    EXPECT_EQ(q->get(id)->error, expected) << c.name;
    EXPECT_TRUE(h.server.seen(name).empty()) << c.name;
    EXPECT_TRUE(names_in(h.downloads()).empty()) << c.name;
    ASSERT_TRUE(q->resume(id)) << c.name;
    auto path = q->wait(id, nullptr);
    ASSERT_TRUE(path) << c.name << ": " << path.error().message();
    EXPECT_EQ(read_file(*path), bytes) << c.name;
    std::filesystem::remove(*path);
  }
  if (!root) GTEST_SKIP() << "another user's folder is made as root";
}

// The library folder is open to every user, and one of them put a link in place of the downloads
// folder, leading to a folder of the user's. The downloads kept there from the last run stay in the
// list, and so does one asked for now; cancelling them (with no job running, after their job
// refused the folder, or while the job waits for its turn) makes them cancelled as ever, but deletes
// nothing through the link: the user's files of the same names stay.
TEST_F(Downloads, CancellingADownloadInAFolderAnotherUserCouldChangeDeletesNothingThroughIt) {
  const auto bytes = pattern(400);
  const auto mine = h.root() / "home/projects";
  const auto library = h.downloads().parent_path();
  const std::string own = "the user's own file";
  // Another install, whose downloads folder is safe, holds the only permit in back-off.
  core_types::StoredInstall other;
  other.id = "i2";
  other.root = h.root() / "game2";
  other.staging_root = h.root() / "library2";
  ASSERT_TRUE(store::StoreRepo(h.db()).save_install(other));
  const struct {
    std::string id;
    S state;
  } kept[] = {{"dl_paused", S::Paused}, {"dl_failed", S::Failed}, {"dl_queued", S::Queued}};
  for (const auto& c : kept) {
    const std::string name = c.id.substr(3) + ".zip";
    h.server.put(name, bytes);
    write_file(mine / (name + ".part"), own);
    h.store()->save(saved_download(h, c.id, name, bytes, c.state, h.downloads() / name));
  }
  write_file(mine / "new.zip.part", own);
  h.server.put("new.zip", bytes);
  std::filesystem::create_directories(library);
  std::filesystem::create_symlink(mine, h.downloads());
  ::chmod(library.c_str(), 0777);
  h.server.put("holder.zip", bytes);
  h.server.faults("holder.zip", {Fault{.close_at = 100}});
  h.backoff->hold(true);
  auto cfg = h.config();
  cfg.concurrency = 1;
  auto q = h.start(cfg);

  // The restored queued download's job refuses the folder before the permit goes to the holder.
  ASSERT_TRUE(eventually([&] { return q->get("dl_queued")->state == S::Failed; }));
  auto holder_request = h.request("holder.zip", bytes);
  holder_request.folder = core::downloads_dir(other);
  const auto holder = *q->enqueue(holder_request);
  ASSERT_TRUE(eventually([&] { return h.backoff->sleeping() == 1; }));
  const auto waiting = *q->enqueue(h.request("new.zip", bytes));
  EXPECT_EQ(q->get(waiting)->state, S::Queued);

  std::vector<std::string> ids = {"dl_paused", "dl_failed", "dl_queued", waiting};
  for (const auto& id : ids) {
    ASSERT_TRUE(q->cancel(id)) << id;
    ASSERT_TRUE(eventually([&] { return q->get(id)->state == S::Cancelled; })) << id;
    EXPECT_EQ(q->get(id)->received_bytes, 0u) << id;
  }
  ::chmod(library.c_str(), 0755);
  for (const auto& name : {"paused.zip", "failed.zip", "queued.zip", "new.zip"}) {
    EXPECT_EQ(read_file(mine / (std::string(name) + ".part")), own) << name;
    EXPECT_TRUE(h.server.seen(name).empty()) << name;
  }
  {
    auto lock = h.db()->lock();
    auto rows = store::query_all_downloads(lock->conn());
    ASSERT_TRUE(rows);
    for (const auto& id : ids) {
      auto row = std::find_if(rows->begin(), rows->end(), [&](const auto& r) { return r.id == id; });
      ASSERT_NE(row, rows->end()) << id;
      EXPECT_EQ(row->state, S::Cancelled) << id;
    }
  }
  ASSERT_TRUE(q->cancel(holder));
  EXPECT_EQ(q->wait(holder, nullptr).error(), core_types::CoreError::cancelled());
}

}  // namespace
}  // namespace qv::net::testing
