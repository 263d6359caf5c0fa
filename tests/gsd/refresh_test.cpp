#include "qv/gsd/refresh.hpp"

#include <chrono>
#include <cstddef>
#include <future>
#include <thread>

#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "gsd_server.hpp"
#include "qv/gsd/envelope_io.hpp"
#include "qv/gsd/port.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/log.hpp"
#include "qv/platform/system/atomic_file.hpp"
#include "signing_fixture.hpp"
#include "temp_dir.hpp"

namespace {

using namespace qv::gsd;
using namespace std::chrono_literals;
using qv::core_types::CoreError;
using qv::gsd::testing::Answer;
using qv::gsd::testing::GsdServer;
using qv::gsd::testing::SigningFixture;
using qv::gsd::testing::TempDir;
namespace fs = std::filesystem;

std::string body(std::uint64_t revision, std::string_view extra = "") {
  return "{\"schemaVersion\":1,\"game\":\"gta6\",\"revision\":" + std::to_string(revision) + std::string(extra) +
         ",\"roots\":{\"mods\":{\"path\":\"{gameRoot}/mods\"}}}";
}

class RefreshTest : public ::testing::Test {
 protected:
  GsdServer server;
  SigningFixture f;
  TempDir dir;
  std::shared_ptr<GsdService> service;

  void SetUp() override { start(); }

  void start(std::string_view app_version = "1.0.0") {
    FetchClient client{std::make_shared<qv::platform::http::Client>(), server.base_url()};
    TrustedKeys trust = f.trust();
    attach_chain_file(trust, dir.path() / "gsd" / "keylist.json");
    service = std::make_shared<GsdService>("gta6", GsdChannel::Stable, client, dir.path() / "gsd", trust, app_version);
  }
  fs::path cache_file() const { return dir.path() / "gsd" / "gta6.stable.json"; }

  Answer serve(std::uint64_t revision, std::string etag = "", std::string extra = "",
               std::string issued_at = "2026-01-01T00:00:00.000Z") {
    Answer a;
    a.body = qv::gsd::testing::envelope_text(f.envelope(body(revision, extra), revision, GsdChannel::Stable, std::move(issued_at)));
    if (!etag.empty()) a.headers.push_back({"ETag", etag});
    server.answer(a);
    return a;
  }
  // Activates a revision through a refresh.
  void activate(std::uint64_t revision, std::string etag) {
    serve(revision, etag);
    auto r = refresh_gsd(*service, std::nullopt);
    ASSERT_TRUE(r) << r.error().message();
  }
  Answer status(int code) {
    Answer a;
    a.status = code;
    a.body = "nope";
    server.answer(a);
    return a;
  }
  std::uint64_t active() const { return gsd_snapshot(*service)->envelope.revision; }
  std::optional<std::string> etag() const {
    std::shared_lock lock(service->mutex());
    return service->state_unlocked().etag;
  }
};

TEST_F(RefreshTest, FirstRevisionIsActivatedAndCached) {
  EXPECT_EQ(gsd_snapshot(*service).error(), GsdError(gsd_error::NotAvailable{"gta6", "stable"}));
  serve(3, "\"r3\"");
  qv::platform::LogCapture logs;
  auto r = refresh_gsd(*service, std::string("tok"));
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r, (RefreshOutcome{RefreshOutcome::Updated{std::nullopt, 3}}));
  EXPECT_EQ(server.last().authorization, "Bearer tok");
  EXPECT_EQ(active(), 3u);
  EXPECT_EQ(etag(), "\"r3\"");
  EXPECT_TRUE(fs::exists(cache_file()));
  EXPECT_TRUE(logs.has_message("activated new GSD revision"));
  EXPECT_EQ(refresh_answer_to_change(r)->debug(), "GsdChange { previous_revision: None, revision: 3, changed: true }");
}

TEST_F(RefreshTest, NotModifiedLeavesEverythingAlone) {
  activate(5, "W/\"r5\"");
  const auto before = *qv::platform::read_file(cache_file());
  Answer a;
  a.status = 304;
  server.answer(a);
  auto r = refresh_gsd(*service, std::nullopt);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, RefreshOutcome{RefreshOutcome::Unchanged{5}});
  EXPECT_EQ(server.last().if_none_match, "W/\"r5\"");
  EXPECT_EQ(*qv::platform::read_file(cache_file()), before);
  EXPECT_EQ(refresh_answer_to_change(r), (GsdChange{5, 5, false}));
}

TEST_F(RefreshTest, NoTagIsSentWhileNothingIsActive) {
  {
    std::unique_lock lock(service->mutex());
    service->state_unlocked().etag = "\"stale\"";
  }
  Answer a;
  a.status = 304;
  server.answer(a);
  auto r = refresh_gsd(*service, std::nullopt);
  EXPECT_FALSE(server.last().has_if_none_match);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), GsdError(gsd_error::NotAvailable{"gta6", "stable"}));
}

TEST_F(RefreshTest, OlderRevisionKeepsTheLastKnownGood) {
  activate(5, "\"r5\"");
  serve(4);
  qv::platform::LogCapture logs;
  auto r = refresh_gsd(*service, std::nullopt);
  ASSERT_TRUE(r);
  auto* kept = std::get_if<RefreshOutcome::KeptLastKnownGood>(&r->value);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->revision, 5u);
  EXPECT_EQ(kept->failure.kind, RefreshFailure::Kind::Rejected);
  EXPECT_EQ(kept->error, "refusing GSD revision 4 older than cached revision 5");
  EXPECT_TRUE(logs.has_message("GSD refresh failed; keeping last-known-good"));
  EXPECT_EQ(active(), 5u);
  EXPECT_EQ(refresh_answer_to_change(r).error(),
            CoreError::internal("couldn't refresh the game support definition (still using revision 5): refusing GSD "
                                "revision 4 older than cached revision 5"));
}

TEST_F(RefreshTest, SameRevisionSameBodyTakesTheNewCopyAndTag) {
  activate(5, "\"a\"");
  // Same body, a key list issued later: the fetched copy becomes active with its tag.
  serve(5, "\"b\"", "", "2026-02-01T00:00:00.000Z");
  auto r = refresh_gsd(*service, std::nullopt);
  EXPECT_EQ(*r, RefreshOutcome{RefreshOutcome::Unchanged{5}});
  EXPECT_EQ(etag(), "\"b\"");
  EXPECT_EQ(gsd_snapshot(*service)->envelope.key_list->issued_at, "2026-02-01T00:00:00.000Z");
  auto record = read_gsd_cache_record(*qv::platform::read_file(cache_file()));
  EXPECT_EQ(record->etag, "\"b\"");
  EXPECT_EQ(record->envelope.key_list->issued_at, "2026-02-01T00:00:00.000Z");
}

// A revision keeps its first body; the answer's entity tag is stored with it, in the state and in
// the cache file, so that the next refresh is conditional and the same revision is not sent and
// verified again every time.
TEST_F(RefreshTest, SameRevisionDifferentBodyKeepsTheBodyAndStoresTheNewTag) {
  activate(5, "\"a\"");
  const auto old_body = gsd_snapshot(*service)->envelope.body;
  serve(5, "\"b\"", ",\"displayName\":\"changed\"");
  auto r = refresh_gsd(*service, std::nullopt);
  EXPECT_EQ(*r, RefreshOutcome{RefreshOutcome::Unchanged{5}});
  EXPECT_EQ(gsd_snapshot(*service)->envelope.body, old_body);
  EXPECT_EQ(etag(), "\"b\"");
  auto record = read_gsd_cache_record(*qv::platform::read_file(cache_file()));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->etag, "\"b\"");
  EXPECT_EQ(record->envelope.body, old_body);
  Answer a;
  a.status = 304;
  server.answer(a);
  EXPECT_EQ(*refresh_gsd(*service, std::nullopt), RefreshOutcome{RefreshOutcome::Unchanged{5}});
  EXPECT_EQ(server.last().if_none_match, "\"b\"");
  // After a restart the cache file gives the same pair.
  start();
  EXPECT_EQ(gsd_snapshot(*service)->envelope.body, old_body);
  EXPECT_EQ(etag(), "\"b\"");
}

TEST_F(RefreshTest, RevisionNeedingANewerAppIsNotActivated) {
  activate(5, "\"a\"");
  serve(6, "\"c\"", ",\"minAppVersion\":\"9.0\"");
  qv::platform::LogCapture logs;
  auto r = refresh_gsd(*service, std::nullopt);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (RefreshOutcome{RefreshOutcome::AppTooOld{5, 6, "9.0.0"}}));
  EXPECT_TRUE(logs.has_message("GSD revision needs a newer app; keeping the current one"));
  EXPECT_EQ(service->requires_app(), "9.0.0");
  EXPECT_EQ(active(), 5u);
  EXPECT_EQ(refresh_answer_to_change(r), (GsdChange{5, 5, false}));
  // A later activation clears it.
  serve(7, "\"d\"");
  EXPECT_EQ(*refresh_gsd(*service, std::nullopt), (RefreshOutcome{RefreshOutcome::Updated{5, 7}}));
  EXPECT_FALSE(service->requires_app());
}

TEST_F(RefreshTest, AppTooOldWithNothingActiveIsAConflictForThePort) {
  serve(6, "", ",\"minAppVersion\":\"9.0\"");
  auto r = refresh_gsd(*service, std::nullopt);
  EXPECT_EQ(refresh_answer_to_change(r).error(),
            CoreError::conflict("game support revision 6 needs Quorvel VI 9.0.0 or newer. Update the app."));
}

TEST_F(RefreshTest, FailuresByStatus) {
  activate(5, "\"a\"");
  struct Case {
    int status;
    RefreshFailure failure;
    bool (*kind)(const CoreError&);
  };
  const Case cases[] = {
      {503, {RefreshFailure::Kind::Offline, 0}, [](const CoreError& e) { return e.is<qv::core_types::error_kind::Offline>(); }},
      {429, {RefreshFailure::Kind::Offline, 0}, [](const CoreError& e) { return e.is<qv::core_types::error_kind::Offline>(); }},
      {403, {RefreshFailure::Kind::Status, 403},
       [](const CoreError& e) { return e.is<qv::core_types::error_kind::PermissionDenied>(); }},
      {404, {RefreshFailure::Kind::Status, 404},
       [](const CoreError& e) { return e.get_if<qv::core_types::error_kind::Platform>() &&
                                       e.get_if<qv::core_types::error_kind::Platform>()->status == 404; }},
  };
  for (const auto& c : cases) {
    status(c.status);
    auto r = refresh_gsd(*service, std::nullopt);
    ASSERT_TRUE(r) << c.status;
    auto* kept = std::get_if<RefreshOutcome::KeptLastKnownGood>(&r->value);
    ASSERT_TRUE(kept) << c.status;
    EXPECT_EQ(kept->failure, c.failure) << c.status;
    EXPECT_TRUE(c.kind(refresh_answer_to_change(r).error())) << c.status;
  }
  EXPECT_EQ(active(), 5u);
}

TEST_F(RefreshTest, TransportFailureWithNothingActiveIsTheError) {
  server.stop();
  qv::platform::LogCapture logs;
  auto r = refresh_gsd(*service, std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is<gsd_error::Http>());
  EXPECT_TRUE(logs.records().empty());
  EXPECT_TRUE(refresh_answer_to_change(r).error().is<qv::core_types::error_kind::Offline>());
}

TEST_F(RefreshTest, CacheWriteFailureKeepsTheActiveRevision) {
  activate(5, "\"a\"");
  fs::remove(cache_file());
  fs::create_directories(cache_file() / "blocked");  // a non-empty folder in the file's place
  serve(6, "\"b\"");
  qv::platform::LogCapture logs;
  auto r = refresh_gsd(*service, std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is<gsd_error::Io>());
  EXPECT_EQ(active(), 5u);
  EXPECT_FALSE(logs.has_message("GSD refresh failed; keeping last-known-good"));
}

TEST_F(RefreshTest, ReplayedKeyListIsRefusedAcrossARestart) {
  activate(5, "\"a\"");  // accepted a key list issued 2026-01-01
  serve(6, "", "", "2026-03-01T00:00:00.000Z");
  ASSERT_TRUE(refresh_gsd(*service, std::nullopt));
  EXPECT_EQ(*qv::platform::read_file(dir.path() / "gsd" / "keylist.json"), R"({"issuedAt":"2026-03-01T00:00:00.000Z"})");
  start();  // a restart: the cache gives revision 6, the chain file the newest time
  EXPECT_EQ(active(), 6u);
  serve(7, "", "", "2026-02-28T23:59:59.999999999Z");
  auto r = refresh_gsd(*service, std::nullopt);
  auto* kept = std::get_if<RefreshOutcome::KeptLastKnownGood>(&r->value);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->error, "refusing a signing key list issued 2026-02-28T23:59:59.999999999Z, older than the one from "
                         "2026-03-01T00:00:00+00:00 already accepted");
}

// Waits until the server has seen `count` requests (a generous bound: a busy machine is slow).
bool requested(const GsdServer& server, std::size_t count) {
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (server.seen().size() < count) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

TEST_F(RefreshTest, ReadersAreNotBlockedWhileTheServerIsSlow) {
  activate(5, "\"a\"");
  serve(6);
  server.hold();
  const std::size_t asked_before = server.seen().size();
  auto pending = std::async(std::launch::async, [&] { return refresh_gsd(*service, std::nullopt); });
  if (!requested(server, asked_before + 1)) {
    server.release();
    FAIL() << "the refresh never asked";
  }
  // The answer is held until the readers are done: a reader that waited for the refresh would
  // still be waiting when the time runs out.
  auto readers = std::async(std::launch::async, [&] {
    for (int i = 0; i < 20; ++i) {
      if (active() != 5u) return false;
    }
    return true;
  });
  const bool read_while_held = readers.wait_for(10s) == std::future_status::ready;
  server.release();
  EXPECT_TRUE(read_while_held) << "the readers waited for the server's answer";
  EXPECT_TRUE(readers.get());
  EXPECT_EQ(*pending.get(), (RefreshOutcome{RefreshOutcome::Updated{5, 6}}));
}

TEST_F(RefreshTest, AChannelSwitchDuringTheRequestWins) {
  activate(5, "\"a\"");
  serve(6);
  server.hold();
  const std::size_t asked_before = server.seen().size();
  auto pending = std::async(std::launch::async, [&] { return refresh_gsd(*service, std::nullopt); });
  if (!requested(server, asked_before + 1)) {
    server.release();
    FAIL() << "the refresh never asked";
  }
  service->set_channel(GsdChannel::Beta);
  server.release();
  auto r = pending.get();
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, RefreshOutcome{RefreshOutcome::Unchanged{0}});
  EXPECT_EQ(gsd_snapshot(*service).error(), GsdError(gsd_error::NotAvailable{"gta6", "beta"}));
}

// A view, a deploy or Play asked while the first fetch is held by the web service answers at once
// that there is no definition yet; the next call after the fetch finds the one it brought. The
// refresh holds no task thread meanwhile: the runtime's only one runs other work.
TEST_F(RefreshTest, ACallWhileTheFirstFetchRunsAnswersAtOnce) {
  qv::platform::Runtime runtime(1, 1);
  auto folders = std::make_shared<qv::platform::FakeKnownFolders>();
  ServicePort port(service, folders, {}, runtime.blocking_executor());
  serve(3);
  server.hold();
  auto refresh = std::async(std::launch::async, [&] { return qv::platform::run_sync(runtime, port.refresh()); });
  while (server.seen().empty()) std::this_thread::sleep_for(1ms);
  auto view = port.definition_for("gta6");
  ASSERT_FALSE(view);
  EXPECT_EQ(view.error(), CoreError::not_found("game support definition", "gta6 (stable)"));
  EXPECT_EQ(qv::platform::run_sync(runtime, []() -> asio::awaitable<int> { co_return 7; }()), 7);
  EXPECT_EQ(refresh.wait_for(0s), std::future_status::timeout);  // the fetch is still held
  server.release();
  ASSERT_TRUE(refresh.get());
  auto after = port.definition_for("gta6");
  ASSERT_TRUE(after) << after.error().message();
  EXPECT_EQ(after->revision, 3u);
}

// With nothing active, a fetch that never reaches the service is the core's offline error with
// the transport's own text: the offline text says the rest.
TEST_F(RefreshTest, AnUnreachableServiceWithNothingActiveIsOfflineWithTheTransportText) {
  FetchClient closed{std::make_shared<qv::platform::http::Client>(), "http://127.0.0.1:9/"};
  auto unreachable = std::make_shared<GsdService>("gta6", GsdChannel::Stable, closed, dir.path() / "gsd", f.trust(), "1.0.0");
  auto raw = refresh_gsd(*unreachable, std::nullopt);
  ASSERT_FALSE(raw);
  const auto* http = raw.error().get_if<gsd_error::Http>();
  ASSERT_NE(http, nullptr) << raw.error().message();
  qv::platform::Runtime runtime(1, 1);
  ServicePort port(unreachable, std::make_shared<qv::platform::FakeKnownFolders>(), {}, runtime.blocking_executor());
  auto change = qv::platform::run_sync(runtime, port.refresh());
  ASSERT_FALSE(change);
  EXPECT_EQ(change.error(), CoreError::offline(http->text));
  EXPECT_EQ(change.error().message(), "You appear to be offline: " + http->text);
}

TEST_F(RefreshTest, PortReadsTheViewAndRefreshesWithTheToken) {
  auto folders = std::make_shared<qv::platform::FakeKnownFolders>();
  qv::platform::Runtime runtime(1, 1);
  // The token source is awaited: it gives its token only after it was suspended once.
  auto tokens = []() -> asio::awaitable<std::optional<std::string>> {
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    co_return std::optional<std::string>("tok");
  };
  ServicePort port(service, folders, tokens, runtime.blocking_executor());
  EXPECT_EQ(port.definition_for("gta6").error(), CoreError::not_found("game support definition", "gta6 (stable)"));
  EXPECT_EQ(port.definition_for("gta7").error(), CoreError::not_found("game support definition", "gta7"));
  serve(3);
  EXPECT_EQ(*qv::platform::run_sync(runtime, port.refresh()), (GsdChange{std::nullopt, 3, true}));
  EXPECT_EQ(server.last().authorization, "Bearer tok");
  serve(3);
  ServicePort anonymous(service, folders, {}, runtime.blocking_executor());
  EXPECT_EQ(*qv::platform::run_sync(runtime, anonymous.refresh()), (GsdChange{3, 3, false}));
  EXPECT_FALSE(server.last().has_authorization);
  auto view = port.definition_for("gta6");
  ASSERT_TRUE(view);
  EXPECT_EQ(view->revision, 3u);
  InstallLocation install;
  install.root = "/g";
  auto roots = port.evaluate_install(*view, install);
  ASSERT_TRUE(roots);
  EXPECT_EQ(roots->at(qv::core_types::TargetRoot::Mods).path, fs::path("/g/mods"));
}

}  // namespace
