// The definition channel task with a fake definition service and a fake session, and the build
// check that follows a channel switch over the real backend.
#include <gtest/gtest.h>

#include <set>

#include <asio/use_future.hpp>

#include "periodic_fixture.hpp"
#include "qv/backend/games/build_rechecks.hpp"
#include "qv/backend/tasks/gsd_channel_task.hpp"
#include "qv/platform/async/runtime.hpp"

namespace qv::backend {
namespace {

using namespace test;
using gsd::GsdChannel;
using FetchResult = gsd::GsdResult<gsd::RefreshOutcome>;

class FakeDefinitions final : public ChannelDefinitions {
 public:
  GsdChannel channel() const override {
    std::lock_guard lock(mutex);
    return current;
  }
  void set_channel(GsdChannel channel) override {
    std::lock_guard lock(mutex);
    current = channel;
    switches.push_back(channel);
  }
  FetchResult refresh(const std::optional<std::string>& token) override {
    if (hold) hold->wait();
    std::lock_guard lock(mutex);
    fetches.emplace_back(current, token);
    auto found = answers.find(current);
    if (found == answers.end()) {
      active.insert(current);
      return gsd::RefreshOutcome{gsd::RefreshOutcome::Updated{std::nullopt, 1}};
    }
    return found->second;
  }
  bool has_active() const override {
    std::lock_guard lock(mutex);
    return active.contains(current);
  }

  mutable std::mutex mutex;
  GsdChannel current = GsdChannel::Stable;
  std::set<GsdChannel> active;             // channels with a definition (cached or fetched)
  std::map<GsdChannel, FetchResult> answers;  // a channel without an answer fetches a definition
  std::vector<GsdChannel> switches;
  std::vector<std::pair<GsdChannel, std::optional<std::string>>> fetches;
  std::optional<std::shared_future<void>> hold;
};

class FakeSession final : public ChannelSession {
 public:
  core::SessionState state() const override { return now; }
  asio::awaitable<std::optional<std::string>> access_token() override { co_return token; }
  core::SessionState now = core::session_state::SignedOut{};
  std::optional<std::string> token;
};

FetchResult status_failure(std::uint16_t status) { return std::unexpected(gsd::GsdError(gsd::gsd_error::Status{status, ""})); }

class GsdChannelTask : public PeriodicTaskTest {
 protected:
  GsdChannelDeps deps() {
    GsdChannelDeps d;
    d.definitions = definitions;
    d.session = session;
    d.runtime = &runtime;
    d.recheck_builds_blocking = [this] { ++rechecks; };
    return d;
  }
  void admin(bool offline_grace = false) {
    auto user = test_user({core::UserRole::Creator, core::UserRole::Admin});
    if (offline_grace) {
      session->now = core::session_state::OfflineGrace{user, clock->time + 1h};
    } else {
      session->now = core::session_state::SignedIn{user};
    }
  }
  std::vector<std::string> channel_log(const platform::LogCapture& log) { return messages_of(log, "qv_app::backend::real::gsd_channel"); }

  std::shared_ptr<FakeDefinitions> definitions = std::make_shared<FakeDefinitions>();
  std::shared_ptr<FakeSession> session = std::make_shared<FakeSession>();
  std::atomic<int> rechecks{0};
};

TEST_F(GsdChannelTask, NothingHappensWhenTheWantedChannelIsAlreadyServed) {
  session->now = core::session_state::SignedIn{test_user({core::UserRole::Creator})};  // no admin: public
  platform::LogCapture log;
  run(run_gsd_channel_task(deps()));
  EXPECT_TRUE(definitions->switches.empty());
  EXPECT_TRUE(definitions->fetches.empty());
  EXPECT_TRUE(log.records().empty());
  EXPECT_EQ(rechecks.load(), 0);
}

TEST_F(GsdChannelTask, SigningOutLeavesTheInternalChannelForThePublicOneWithoutAToken) {
  definitions->current = GsdChannel::Internal;
  session->token = "secret-token";
  platform::LogCapture log;
  run(run_gsd_channel_task(deps()));
  EXPECT_EQ(definitions->current, GsdChannel::Stable);
  ASSERT_EQ(definitions->fetches.size(), 1u);
  EXPECT_EQ(definitions->fetches[0], std::make_pair(GsdChannel::Stable, std::optional<std::string>{}));
  EXPECT_EQ(channel_log(log), std::vector<std::string>{"game support definition channel"});
  EXPECT_EQ(rechecks.load(), 1);
  EXPECT_FALSE(log.contains("secret-token"));

  // A beta or nightly build's public channel is beta.
  definitions->current = GsdChannel::Internal;
  auto beta = deps();
  beta.build_channel = shell_core::BuildChannel::nightly;
  run(run_gsd_channel_task(beta));
  EXPECT_EQ(definitions->current, GsdChannel::Beta);
}

TEST_F(GsdChannelTask, AnAdminWithoutATokenKeepsACachedInternalDefinitionElseGoesBack) {
  admin(true);
  definitions->answers.insert_or_assign(GsdChannel::Internal, FetchResult(std::unexpected(gsd::GsdError(gsd::gsd_error::Http{"connection refused"}))));
  // A cached internal definition: the failed fetch is no refusal.
  definitions->active = {GsdChannel::Stable, GsdChannel::Internal};
  platform::LogCapture log;
  run(run_gsd_channel_task(deps()));
  EXPECT_EQ(definitions->current, GsdChannel::Internal);
  EXPECT_EQ(definitions->fetches.back(), std::make_pair(GsdChannel::Internal, std::optional<std::string>{}));
  EXPECT_EQ(channel_log(log), std::vector<std::string>{"game support definition channel"});
  EXPECT_EQ(rechecks.load(), 1);

  // None cached: back to where the service was, without a build check.
  definitions->current = GsdChannel::Stable;
  definitions->active = {GsdChannel::Stable};
  log.clear();
  run(run_gsd_channel_task(deps()));
  EXPECT_EQ(definitions->current, GsdChannel::Stable);
  EXPECT_EQ(channel_log(log), std::vector<std::string>{"GSD channel unavailable; switching back"});
  EXPECT_EQ(rechecks.load(), 1);
}

TEST_F(GsdChannelTask, ARefusalSendsTheServiceToThePublicChannel) {
  admin();
  session->token = "tok";
  struct Case {
    std::string name;
    FetchResult internal_answer;
    bool public_cached;
    std::optional<FetchResult> public_answer;
    std::vector<std::string> records;
    std::size_t fetches;
  };
  const std::vector<Case> cases{
      // The last good internal copy kept because of a 403 still counts as refused.
      {"403 kept",
       gsd::RefreshOutcome{gsd::RefreshOutcome::KeptLastKnownGood{3, "server returned 403", {gsd::RefreshFailure::Kind::Status, 403}}},
       true, std::nullopt, {"the platform refused the GSD channel"}, 1},
      {"401 without public copy", status_failure(401), false, std::nullopt, {"the platform refused the GSD channel"}, 2},
      {"public fetch fails", status_failure(403), false, status_failure(500),
       {"the platform refused the GSD channel", "GSD refresh failed: " + gsd::GsdError(gsd::gsd_error::Status{500, ""}).message()}, 2},
  };
  for (const auto& c : cases) {
    definitions->current = GsdChannel::Stable;
    definitions->active = {GsdChannel::Internal};
    if (c.public_cached) definitions->active.insert(GsdChannel::Stable);
    definitions->answers = {{GsdChannel::Internal, c.internal_answer}};
    if (c.public_answer) definitions->answers.emplace(GsdChannel::Stable, *c.public_answer);
    definitions->fetches.clear();
    platform::LogCapture log;
    run(run_gsd_channel_task(deps()));
    EXPECT_EQ(definitions->current, GsdChannel::Stable) << c.name;
    EXPECT_EQ(channel_log(log), c.records) << c.name;
    ASSERT_EQ(definitions->fetches.size(), c.fetches) << c.name;
    EXPECT_EQ(definitions->fetches[0], std::make_pair(GsdChannel::Internal, std::optional<std::string>("tok"))) << c.name;
    if (c.fetches == 2) {
      EXPECT_EQ(definitions->fetches[1], std::make_pair(GsdChannel::Stable, std::optional<std::string>{})) << c.name;
    }
    EXPECT_EQ(rechecks.load(), 0) << c.name;  // back on the channel it started from
  }
  EXPECT_TRUE(gsd_channel_refused(status_failure(403)));
  EXPECT_FALSE(gsd_channel_refused(status_failure(404)));
}

TEST_F(GsdChannelTask, RunsGoOneAfterTheOtherAndTheSecondSeesTheFirstsChannel) {
  admin();
  std::promise<void> release;
  definitions->hold = release.get_future().share();
  auto first = platform::spawn(runtime.executor(), run_gsd_channel_task(deps()), asio::use_future);
  auto second = platform::spawn(runtime.executor(), run_gsd_channel_task(deps()), asio::use_future);
  release.set_value();
  first.get();
  second.get();
  EXPECT_EQ(definitions->switches, std::vector<GsdChannel>{GsdChannel::Internal});
  EXPECT_EQ(definitions->fetches.size(), 1u);
}

TEST_F(GsdChannelTask, TheBuildCheckAfterASwitchAnnouncesEveryInstall) {
  auto backend = make_backend();
  platform::LogCapture log;
  recheck_builds_after_channel_switch_blocking(*backend);
  EXPECT_TRUE(sink->library_changes.empty());
  EXPECT_TRUE(log.records().empty());

  ASSERT_TRUE(repo->save_install(install("i1", true, store::test::time_at(9))));
  ASSERT_TRUE(repo->save_install(install("i2", false, store::test::time_at(10))));
  recheck_builds_after_channel_switch_blocking(*backend);  // the fake host identifies nothing: both fail
  using Change = std::pair<std::string, std::vector<std::string>>;
  EXPECT_EQ(sink->library_changes, (std::vector<Change>{{"i1", {}}, {"i2", {}}}));
  auto warnings = messages_of(log, "qv_app::backend::real::gsd_channel");
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_TRUE(warnings[0].starts_with("build check after a GSD switch failed: "));

  log.clear();
  recheck_builds_after_channel_switch_blocking(*recovery_backend(runtime));
  EXPECT_TRUE(log.records().empty());
}

}  // namespace
}  // namespace qv::backend
