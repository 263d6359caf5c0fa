#include "qv/commands/desktop/deep_link_intake.hpp"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../../support/stub_backend.hpp"
#include "qv/platform/json/write.hpp"
#include "qv/platform/log.hpp"

namespace qv::commands {
namespace {

class RecordingBackend : public backend::testing::StubBackend {
 public:
  RecordingBackend() : StubBackend(false) {}
  backend::AsyncResult<void> auth_complete_link(std::string code, std::string state) override {
    auth.emplace_back(code + "|" + state);
    co_return std::unexpected(backend::AppError{core_types::ErrorCode::Validation, "stale sign-in", std::nullopt});
  }
  backend::Async<void> web_handoff(backend::HandoffKind kind) override {
    handoffs.push_back(kind);
    co_return;
  }
  std::vector<std::string> auth;
  std::vector<backend::HandoffKind> handoffs;
};

class LinkEventSink : public EventSink {
 public:
  void emit(std::string_view event, json::JsonValue payload) override {
    events.emplace_back(std::string(event), json::to_compact(payload));
  }
  std::vector<std::pair<std::string, std::string>> events;
};

struct IntakeFixture : ::testing::Test {
  asio::io_context io;
  std::shared_ptr<RecordingBackend> backend = std::make_shared<RecordingBackend>();
  std::shared_ptr<LinkEventSink> sink = std::make_shared<LinkEventSink>();
  AppState state{shell_core::StartupConfig{}, backend};
  int focused = 0;
  DeepLinkIntake intake{&state, UiEvents(sink), [this] { ++focused; }, io.get_executor()};
  shell_core::DeepLinkSettings settings{{shell_core::DeepLinkProtocol{{"quorvel"}, {}, std::nullopt, std::nullopt}}};
  platform::LogCapture log;

  void settle() {
    io.run();
    io.restart();
  }
};

TEST(FindStartLink, TakesOnlyTheExactPrefixInAnyPosition) {
  std::vector<std::string> args = {"/usr/bin/quorvel", "QUORVEL://mod/ab/cd", "--demo", "quorvel://mod/ab/cd",
                                   "quorvel://", "xquorvel://mod/ab/cd"};
  EXPECT_EQ(find_start_link(args), (std::vector<std::string>{"quorvel://mod/ab/cd", "quorvel://"}));
  EXPECT_EQ(collect_start_links(args, std::string("quorvel://")),
            (std::vector<std::string>{"quorvel://mod/ab/cd", "quorvel://"}));
  std::vector<std::string> one = {"/usr/bin/quorvel", "quorvel://mod/ab/cd"};
  EXPECT_EQ(collect_start_links(one, std::string("quorvel://mod/ab/cd")), (std::vector<std::string>{"quorvel://mod/ab/cd"}));
  EXPECT_EQ(collect_start_links(one, std::string("quorvel://user/ab")),
            (std::vector<std::string>{"quorvel://mod/ab/cd", "quorvel://user/ab"}));
}

TEST_F(IntakeFixture, StartLinksWaitInTheQueueOnceEach) {
  std::vector<std::string> args = {"/usr/bin/quorvel", "quorvel://mod/ab/cd"};
  for (const auto& link : collect_start_links(args, std::string("quorvel://mod/ab/cd"))) handle_deep_link_text(intake, link);
  settle();
  EXPECT_TRUE(sink->events.empty());
  EXPECT_TRUE(log.has_message("deep link received"));
  EXPECT_EQ(state.deeplink_pending(), R"([{"kind":"mod","owner":"ab","slug":"cd","src":null}])");
}

TEST_F(IntakeFixture, SecondStartWithAWebCollectionLinkWhileTheUiIsReady) {
  (void)state.deeplink_pending();  // the page is ready
  std::vector<std::string> args = {"/usr/bin/quorvel", "quorvel://collection/abc?src=web"};
  auto taken = on_second_instance(intake, args, settings);
  settle();
  ASSERT_TRUE(taken);
  EXPECT_EQ(*taken, "quorvel://collection/abc?src=web");
  EXPECT_GE(focused, 1);
  EXPECT_EQ(backend->handoffs, (std::vector<backend::HandoffKind>{backend::HandoffKind::collection}));
  // The plug-in's event with the link as handed over, then the parsed link for the page.
  ASSERT_EQ(sink->events.size(), 2u);
  EXPECT_EQ(sink->events[0].first, "deep-link://new-url");
  EXPECT_EQ(sink->events[0].second, R"(["quorvel://collection/abc?src=web"])");
  EXPECT_EQ(sink->events[1].first, "deeplink://received");
  EXPECT_NE(sink->events[1].second.find(R"("src":"web")"), std::string::npos) << sink->events[1].second;
  EXPECT_NE(sink->events[1].second.find(R"("kind":"collection")"), std::string::npos);
}

TEST_F(IntakeFixture, SecondStartsThatHandNothingOverStillBringTheWindowForward) {
  (void)state.deeplink_pending();
  const std::vector<std::vector<std::string>> cases = {
      {"/usr/bin/quorvel", "quorvel://mod/ab/cd", "--demo"},
      {"/usr/bin/quorvel", "https://example.invalid/mod/ab/cd"},
      {"/usr/bin/quorvel"},
  };
  for (const auto& args : cases) {
    focused = 0;
    EXPECT_FALSE(on_second_instance(intake, args, settings));
    EXPECT_EQ(focused, 1);
  }
  settle();
  EXPECT_TRUE(sink->events.empty());
  EXPECT_TRUE(backend->handoffs.empty());
}

TEST_F(IntakeFixture, RefusedLinksAreLoggedAndDropped) {
  on_deep_link_urls(intake, R"(["quorvel://studio/p1?src=web"])");
  settle();
  EXPECT_EQ(focused, 0);
  ASSERT_TRUE(log.has_message("ignored invalid deep link"));
  EXPECT_TRUE(log.contains("malformed link: unknown link"));
  EXPECT_TRUE(state.take_pending_deep_links().empty());
  EXPECT_TRUE(backend->handoffs.empty());

  // Payloads that are not a list of URLs are ignored without a log.
  log.clear();
  for (std::string_view bad : {"not json", R"({"a":1})", R"(["quorvel://mod/ab/cd", 3])", R"(["quorvel://mod/ab/cd"] x)"}) {
    on_deep_link_urls(intake, bad);
  }
  EXPECT_TRUE(log.records().empty());
  EXPECT_TRUE(state.take_pending_deep_links().empty());
}

// A link of the plug-in's event is judged in the form its URL reads: a query of 700 quotation
// marks is 2,100 bytes once they are escaped, so the link is too long, though its text is short.
TEST_F(IntakeFixture, EventLinksAreJudgedAsTheirUrlReads) {
  std::string quotes;
  for (int i = 0; i < 700; ++i) quotes += "\\\"";
  on_deep_link_urls(intake, "[\"quorvel://mod/ab/cd?src=" + quotes + "\"]");
  settle();
  EXPECT_TRUE(log.has_message("ignored invalid deep link"));
  EXPECT_TRUE(log.contains("link too long"));
  EXPECT_TRUE(state.take_pending_deep_links().empty());

  // A scheme in capitals reads as the link itself; the page has asked once, so it is emitted.
  log.clear();
  on_deep_link_urls(intake, R"(["QUORVEL://collection/abc"])");
  settle();
  EXPECT_TRUE(log.has_message("deep link received"));
  ASSERT_EQ(sink->events.size(), 1u);
  EXPECT_EQ(sink->events[0].second, R"({"id":"abc","kind":"collection","src":null})");
}

TEST_F(IntakeFixture, SignInCallbacksGoToTheBackendUnlogged) {
  on_deep_link_urls(intake, R"(["quorvel://auth/callback?code=secret-code&state=secret-state"])");
  settle();
  EXPECT_EQ(focused, 1);
  EXPECT_EQ(backend->auth, (std::vector<std::string>{"secret-code|secret-state"}));
  EXPECT_FALSE(log.has_message("deep link received"));
  EXPECT_TRUE(log.has_message("auth deep link rejected"));
  EXPECT_TRUE(log.contains("VALIDATION: stale sign-in"));
  EXPECT_FALSE(log.contains("secret-code"));
  EXPECT_TRUE(sink->events.empty());
}

TEST_F(IntakeFixture, WithoutStateALinkOnlyBringsTheWindowForward) {
  DeepLinkIntake bare{nullptr, UiEvents(sink), [this] { ++focused; }, io.get_executor()};
  handle_deep_link_text(bare, "quorvel://mod/ab/cd?src=web");
  settle();
  EXPECT_EQ(focused, 1);
  EXPECT_TRUE(backend->handoffs.empty());
  EXPECT_TRUE(sink->events.empty());
}

}  // namespace
}  // namespace qv::commands
