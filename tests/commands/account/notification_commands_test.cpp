// The notification commands through the dispatcher with JSON arguments: the list and the marks
// over a real backend on a temporary data folder with the web API as a fake on 127.0.0.1 and the
// in-memory credential store; the desktop notification over a fake desktop and a test clock.
#include "fake_desktop_shell.hpp"

#include "qv/commands/account/notification_commands.hpp"

#include <gtest/gtest.h>

#include <future>

#include "../../net/fake_web_api.hpp"
#include "dispatch_call.hpp"
#include "job_fixture.hpp"
#include "signed_in_user.hpp"
#include "qv/backend/real_backend/real_backend_start.hpp"
#include "qv/backend/settings/notification_requests.hpp"
#include "qv/backend/settings/settings.hpp"
#include "qv/commands/backend_event_sink.hpp"
#include "qv/commands/desktop/desktop_notices.hpp"
#include "qv/core/session/auth_service.hpp"
#include "../../support/memory_secret_store.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/log.hpp"
#include "../../store/temp_dir.hpp"

namespace qv::commands {
namespace {

using namespace std::chrono_literals;
using net::testing::json_reply;

class NoticeEvents final : public EventSink {
 public:
  void emit(std::string_view, json::JsonValue) override {}
};

class NotificationList : public ::testing::Test {
 protected:
  void SetUp() override {
    config.data_dir = dir.path() / "data";
    config.logs_dir = dir.path() / "logs";
    config.api_base_url = api.base_url();
    config.app_version = "1.0.0";
    backend::WiringOptions options;
    options.secrets = std::make_shared<core_types::MemorySecretStore>();
    backend = backend::start_real_backend(backend_event_sink(std::make_shared<NoticeEvents>()), config, {}, runtime,
                                          options);
    ASSERT_FALSE(backend->in_recovery_mode());
    auth().mark_restored();
    state = std::make_unique<AppState>(config, backend);
    CommandTable table;
    add_notification_commands(table, *state, shell);
    dispatcher = std::make_unique<Dispatcher>(std::move(table), runtime.executor());
  }
  void TearDown() override { runtime.stop(); }

  core::AuthService& auth() { return *backend->services()->get().auth; }
  void sign_in() { ASSERT_TRUE(auth().complete_sign_in(test_accounts::ada_signed_in(platform::now(), "access-1", "rt-1"))); }
  std::string call(std::string_view name, std::string_view args = "{}") { return test_calls::dispatch_for_text(*dispatcher, std::string(name), args); }
  // The requests to the notification paths, as "METHOD target body".
  std::vector<std::string> notice_requests() {
    std::vector<std::string> out;
    for (const auto& r : api.requests()) {
      if (!r.target.starts_with("/v1/me/notifications")) continue;
      out.push_back(r.method + " " + r.target + (r.body.empty() ? "" : " " + r.body));
    }
    return out;
  }

  store::test::TempDir dir;
  platform::Runtime runtime{2, 4};
  net::testing::FakeWebApi api;
  testing::FakeDesktopShell shell;
  shell_core::StartupConfig config;
  backend::RealBackendHandle backend;
  std::unique_ptr<AppState> state;
  std::unique_ptr<Dispatcher> dispatcher;
};

TEST(NotificationPagePath, CursorAndUnreadFormTheQuery) {
  const std::vector<std::tuple<std::optional<std::string>, bool, std::string>> cases = {
      {std::nullopt, false, "/v1/me/notifications"},
      {" \t\u3000", false, "/v1/me/notifications"},
      {"", true, "/v1/me/notifications?unread=true"},
      {" c1 ", false, "/v1/me/notifications?cursor=c1"},
      {"a&b=c/d+e f", true, "/v1/me/notifications?cursor=a%26b%3Dc%2Fd%2Be+f&unread=true"},
      {"é*-._", false, "/v1/me/notifications?cursor=%C3%A9*-._"},
  };
  for (const auto& [cursor, unread, path] : cases) {
    EXPECT_EQ(backend::notifications_page_path(cursor, unread), path) << cursor.value_or("<none>");
  }
}

TEST_F(NotificationList, APageIsAskedWithTheTrimmedCursorAndReadWithItsDefaults) {
  sign_in();
  api.on("GET", "/v1/me/notifications?cursor=a+b%26c&unread=true",
         json_reply(R"({"items":[{"createdAt":"2026-01-02T03:04:05Z","title":"Reviewed","type":"review_outcome",
                    "id":"n1","extra":1},["n2","reply","Re","hi","/m/a/b","2026-01-03T00:00:00Z","2026-01-02T00:00:00Z"]],
                    "nextCursor":"c2"})"));
  EXPECT_EQ(call("notifications_list", R"({"cursor":" a b&c ","unreadOnly":true})"),
            R"(ok {"items":[{"id":"n1","type":"review_outcome","title":"Reviewed","body":"","href":null,"readAt":null,)"
            R"("createdAt":"2026-01-02T03:04:05Z"},{"id":"n2","type":"reply","title":"Re","body":"hi","href":"/m/a/b",)"
            R"("readAt":"2026-01-03T00:00:00Z","createdAt":"2026-01-02T00:00:00Z"}],"nextCursor":"c2","unread":0})");

  // Without arguments (or with nulls) the first page of every notice.
  api.on("GET", "/v1/me/notifications", json_reply(R"({"items":[],"unread":3})"));
  EXPECT_EQ(call("notifications_list", R"({"cursor":null,"unreadOnly":null})"),
            R"(ok {"items":[],"nextCursor":null,"unread":3})");
  EXPECT_EQ(notice_requests(), (std::vector<std::string>{"GET /v1/me/notifications?cursor=a+b%26c&unread=true",
                                                         "GET /v1/me/notifications"}));
  EXPECT_TRUE(call("notifications_list", R"({"unreadOnly":"yes"})")
                  .starts_with(R"(err "invalid args `unreadOnly` for command `notifications_list`: )"));
}

constexpr std::string_view kBadResponse =
    R"(err {"code":"API_ERROR","details":{"code":"bad_response","status":502},"message":"The platform returned an error (502): unexpected response from )";

TEST_F(NotificationList, AnUnreadableReplyIsABadResponseOfTheService) {
  sign_in();
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"items":[{"id":"n1","type":"t","title":"x"}]})", "missing field `createdAt`"},
      {R"({"items":[],"unread":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"items":[{"id":"n1","id":"n2","type":"t","title":"x","createdAt":"c"}]})", "duplicate field `id`"},
      {R"({"items":[{"id":"n1","type":"t","title":"x","body":null,"createdAt":"c"}]})", "invalid type: null"},
      {R"({"nextCursor":null})", "missing field `items`"},
  };
  for (const auto& [body, reason] : cases) {
    api.on("GET", "/v1/me/notifications", json_reply(body));
    const std::string answer = call("notifications_list");
    EXPECT_TRUE(answer.starts_with(kBadResponse)) << answer;
    EXPECT_NE(answer.find(reason), std::string::npos) << answer;
  }
}

TEST_F(NotificationList, MarkingChecksTheIdsBeforeAnythingIsSent) {
  const std::string guard = R"(err {"code":"NOT_SIGNED_IN","message":"Sign in to Quorvel to do this."})";
  EXPECT_EQ(call("notifications_mark_read", R"({"ids":[]})"), guard);
  EXPECT_EQ(call("notifications_list"), guard);
  sign_in();
  std::string many = "[";
  for (int i = 0; i < 81; ++i) many += (i ? ",\"n" : "\"n") + std::to_string(i) + "\"";
  many += "]";
  std::string too_long = "[\"" + std::string(65, 'a') + "\"]";
  const auto refused = [](std::string_view message) {
    return fmt::format(R"(err {{"code":"VALIDATION","message":"{}"}})", message);
  };
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"ids":[]})", R"(ok {"updated":0})"},
      {R"({"ids":"ALL"})", refused(R"(Pass \"all\" or a list of notification ids.)")},
      {R"({"ids":" all"})", refused(R"(Pass \"all\" or a list of notification ids.)")},
      {R"({"ids":)" + many + "}", refused("Mark at most 80 notifications at once.")},
      {R"({"ids":)" + too_long + "}", refused("That isn't a notification id.")},
      {R"({"ids":["ok_1","a.b"]})", refused("That isn't a notification id.")},
      {R"({"ids":[""]})", refused("That isn't a notification id.")},
      {R"({"ids":5})",
       R"(err "invalid args `ids` for command `notifications_mark_read`: data did not match any variant of untagged enum NotificationIds")"},
      {R"({"ids":["a",1]})",
       R"(err "invalid args `ids` for command `notifications_mark_read`: data did not match any variant of untagged enum NotificationIds")"},
      {R"({})", R"(err "invalid args `ids` for command `notifications_mark_read`: command notifications_mark_read missing required key ids")"},
  };
  for (const auto& [args, expected] : cases) EXPECT_EQ(call("notifications_mark_read", args), expected) << args;
  EXPECT_TRUE(notice_requests().empty());
}

TEST_F(NotificationList, MarksAreSentAsTheServiceExpectsThem) {
  sign_in();
  api.on("POST", "/v1/me/notifications/read", json_reply(R"({"updated":2})"));
  EXPECT_EQ(call("notifications_mark_read", R"({"ids":"all"})"), R"(ok {"updated":2})");
  std::string eighty = "[";
  for (int i = 0; i < 80; ++i) eighty += i ? ",\"x\"" : "\"" + std::string(64, 'Z') + "\"";
  eighty += "]";
  EXPECT_EQ(call("notifications_mark_read", R"({"ids":)" + eighty + "}"), R"(ok {"updated":2})");
  EXPECT_EQ(call("notifications_mark_read", R"({"ids":["b-1","all","b-1"]})"), R"(ok {"updated":2})");
  const auto sent = notice_requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0], R"(POST /v1/me/notifications/read {"ids":"all"})");
  EXPECT_EQ(sent[1], R"(POST /v1/me/notifications/read {"ids":)" + eighty + "}");
  EXPECT_EQ(sent[2], R"(POST /v1/me/notifications/read {"ids":["b-1","all","b-1"]})");

  api.on("POST", "/v1/me/notifications/read", json_reply(R"({"marked":2})"));
  const std::string answer = call("notifications_mark_read", R"({"ids":"all"})");
  EXPECT_TRUE(answer.starts_with(kBadResponse)) << answer;
  EXPECT_NE(answer.find("missing field `updated`"), std::string::npos) << answer;
}

// --- Desktop notifications.

class Toasts : public ::testing::Test {
 protected:
  void SetUp() override {
    CommandTable table;
    add_notification_commands(table, state, shell, [this] { return clock_now.load(); });
    dispatcher = std::make_unique<Dispatcher>(std::move(table), runtime.executor());
  }
  void TearDown() override { runtime.stop(); }
  std::string toast(std::string_view args) { return test_calls::dispatch_for_text(*dispatcher, "notifications_toast", args); }
  void advance(std::chrono::milliseconds by) { clock_now.store(clock_now.load() + by); }
  void set_flag(bool on) {
    backend::Settings settings;
    settings.os_notifications = on;
    state.apply_settings_flags(settings);
  }
  std::size_t shown() {
    std::lock_guard lock(shell.mutex);
    return shell.notifications.size();
  }

  platform::Runtime runtime{2, 2};
  shell_core::StartupConfig config;
  AppState state{config, nullptr};
  testing::FakeDesktopShell shell;
  std::atomic<std::chrono::steady_clock::time_point> clock_now{std::chrono::steady_clock::time_point{} + 1h};
  std::unique_ptr<Dispatcher> dispatcher;
};

TEST_F(Toasts, TitleAndBodyAreClippedAndABlankTitleIsRefusedEvenWithTheFlagOff) {
  const std::string blank = R"(err {"code":"VALIDATION","message":"A notification needs a title."})";
  EXPECT_EQ(toast(R"({"title":" \n\t "})"), blank);
  set_flag(false);
  EXPECT_EQ(toast(R"({"title":"\u2003"})"), blank);
  EXPECT_EQ(toast(R"({"title":"Done"})"), "ok false");
  set_flag(true);

  const std::string title121 = std::string(120, 'a') + "b";
  EXPECT_EQ(toast(R"({"title":")" + title121 + R"(","body":"  line\n\tnext  "})"), "ok true");
  advance(2s);
  EXPECT_EQ(toast(R"({"title":"a\n\tb","body":"   "})"), "ok true");
  advance(2s);
  EXPECT_EQ(toast(R"({"title":")" + std::string(120, 'c') + R"(","body":")" + std::string(301, 'd') + R"("})"), "ok true");
  for (const char* body : {R"(,"body":"")", R"(,"body":null)", ""}) {
    advance(2s);
    EXPECT_EQ(toast(std::string(R"({"title":"t")") + body + "}"), "ok true");
  }
  std::lock_guard lock(shell.mutex);
  ASSERT_EQ(shell.notifications.size(), 6u);
  EXPECT_EQ(shell.notifications[0].first, std::string(119, 'a') + "…");
  EXPECT_EQ(shell.notifications[0].second, "line next");
  EXPECT_EQ(shell.notifications[1].first, "a b");
  EXPECT_EQ(shell.notifications[1].second, std::nullopt);
  EXPECT_EQ(shell.notifications[2].first, std::string(120, 'c'));
  EXPECT_EQ(shell.notifications[2].second, std::string(299, 'd') + "…");
  for (std::size_t i = 3; i < 6; ++i) EXPECT_EQ(shell.notifications[i].second, std::nullopt);
}

TEST_F(Toasts, TheWindowInFrontKeepsTheNoticeBackWithoutTouchingTheRateLimit) {
  struct Case {
    MainWindowLook look;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {{true, true, false, true}, "ok false"},               // visible, not minimised, focused
      {{true, true, std::nullopt, true}, "ok false"},        // the compositor cannot tell: focus decides
      {{true, true, true, true}, "ok true"},                 // minimised
      {{true, false, false, true}, "ok true"},               // hidden
      {{true, std::nullopt, false, true}, "ok true"},        // the visibility question failed
      {{true, true, false, false}, "ok true"},               // not focused
      {{true, true, false, std::nullopt}, "ok true"},        // the focus question failed
      {{false, std::nullopt, std::nullopt, std::nullopt}, "ok true"},  // no window "main"
  };
  for (const auto& c : cases) {
    {
      std::lock_guard lock(shell.mutex);
      shell.window = c.look;
    }
    const std::size_t before = shown();
    EXPECT_EQ(toast(R"({"title":"New reply"})"), c.answer);
    // A notice kept back does not start the 2 seconds: the next one at once is shown.
    if (c.answer == "ok false") {
      EXPECT_EQ(shown(), before);
    }
    advance(2s);
  }
  set_flag(false);
  {
    std::lock_guard lock(shell.mutex);
    shell.window = {};
  }
  EXPECT_EQ(toast(R"({"title":"Off"})"), "ok false");
  set_flag(true);
  EXPECT_EQ(toast(R"({"title":"On again"})"), "ok true");
}

TEST_F(Toasts, OneNoticeEveryTwoSecondsAndARefusalStillCounts) {
  EXPECT_EQ(toast(R"({"title":"one"})"), "ok true");
  advance(1500ms);
  EXPECT_EQ(toast(R"({"title":"two"})"), "ok false");
  advance(500ms);
  EXPECT_EQ(toast(R"({"title":"three"})"), "ok true");
  advance(2s);
  platform::LogCapture logs;
  {
    std::lock_guard lock(shell.mutex);
    shell.notification_refusal = "no notification server";
  }
  EXPECT_EQ(toast(R"({"title":"refused"})"), "ok false");
  bool logged = false;
  for (const auto& r : logs.records()) {
    if (r.message == "OS notification failed" && r.level == platform::LogLevel::warn &&
        r.target == "qv_app::commands::notifications" && r.field("error") &&
        *r.field("error") == "no notification server") {
      logged = true;
    }
  }
  EXPECT_TRUE(logged);
  {
    std::lock_guard lock(shell.mutex);
    shell.notification_refusal.reset();
  }
  advance(1999ms);
  EXPECT_EQ(toast(R"({"title":"still blocked"})"), "ok false");
  advance(1ms);
  EXPECT_EQ(toast(R"({"title":"through"})"), "ok true");
}

}  // namespace
}  // namespace qv::commands
