// The desktop window commands through the dispatcher with JSON arguments, over a fake desktop: the
// file and folder dialogs with their filters and the picks they record (checked by the path rules
// of the commands that take paths, on a test clock), closing to the tray or ending the program,
// and the links handed to the desktop.
#include "qv/commands/desktop/window_commands.hpp"

#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "dispatch_call.hpp"
#include "fake_desktop_shell.hpp"
#include "qv/backend/settings/settings.hpp"
#include "qv/commands/desktop/path_rules.hpp"
#include "qv/commands/desktop/picker_rules.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/json/write.hpp"

namespace qv::commands {
namespace {

using namespace std::chrono_literals;
using testing::FakeDesktopShell;

TEST(PickerRules, ExtensionsBecomeOneCaseInsensitiveFilter) {
  auto normalized = normalize_extensions({" .QORV ", "zip", "..7Z", "exe "});
  ASSERT_TRUE(normalized);
  EXPECT_EQ(*normalized, (std::vector<std::string>{"qorv", "zip", "7z", "exe"}));
  auto filter = extension_filter(*normalized);
  ASSERT_TRUE(filter);
  EXPECT_EQ(filter->label, ".qorv, .zip, .7z, .exe");
  EXPECT_EQ(filter->patterns,
            (std::vector<std::string>{"*.[qQ][oO][rR][vV]", "*.[zZ][iI][pP]", "*.7[zZ]", "*.[eE][xX][eE]"}));
  EXPECT_EQ(extension_filter({}), std::nullopt);
  EXPECT_TRUE(normalize_extensions({std::string(16, 'a')}));
  for (const std::string& refused : std::vector<std::string>{"tar.gz", "*", "e xe", "é", ".", "", "  ", std::string(17, 'a'), "a/b"}) {
    auto r = normalize_extensions({"zip", refused});
    ASSERT_FALSE(r) << refused;
    EXPECT_EQ(r.error().message, "Invalid file extension filter.");
  }
}

TEST(PickerRules, AProposedNameIsAPlainFileName) {
  EXPECT_EQ(check_proposed_name("   ").value(), std::nullopt);
  EXPECT_EQ(check_proposed_name("  My mods.qvprofile ").value(), "My mods.qvprofile");
  EXPECT_EQ(check_proposed_name(std::string(200, 'n')).value(), std::string(200, 'n'));
  EXPECT_EQ(check_proposed_name(" " + std::string(199, 'n') + "é ").value(), std::string(199, 'n') + "é");
  for (std::string refused : {std::string(201, 'n'), std::string("a:b"), std::string("a/b"), std::string("a\\b"),
                              std::string("a*"), std::string("a?"), std::string("\"a\""), std::string("<a>"),
                              std::string("a|b"), std::string("a\tb"), std::string("a\u0085b"), std::string("a\x7f")}) {
    auto r = check_proposed_name(refused);
    ASSERT_FALSE(r) << refused;
    EXPECT_EQ(r.error().message, "Invalid file name.");
  }
}

class WindowCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    CommandTable table;
    add_desktop_window_commands(table, state, shell, picks);
    dispatcher = std::make_unique<Dispatcher>(std::move(table), runtime.executor());
  }
  void TearDown() override { runtime.stop(); }

  std::string call(std::string_view name, std::string_view args = "{}") {
    return test_calls::dispatch_for_text(*dispatcher, std::string(name), args);
  }
  void answer_next(std::optional<DialogChoice> choice, bool dropped = false) {
    std::lock_guard lock(shell.mutex);
    shell.answers.push_back({std::move(choice), dropped});
  }
  std::vector<DialogRequest> dialogs() {
    std::lock_guard lock(shell.mutex);
    return shell.dialogs;
  }
  static std::string refusal(std::string_view code, std::string_view message) {
    std::string out = fmt::format(R"(err {{"code":"{}","message":)", code);
    json::write_string(message, out);
    return out + "}";
  }

  platform::Runtime runtime{2, 2};
  shell_core::StartupConfig config;
  AppState state{config, nullptr};
  FakeDesktopShell shell;
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point{} + 1h;
  PickedPaths picks{[this] { return now; }};
  std::unique_ptr<Dispatcher> dispatcher;
};

TEST_F(WindowCommands, PickFileShowsOneFilterAndRecordsOnlyTheChosenPath) {
  answer_next(DialogChoice{"/home/ada/Mods/Pack.QORV"});
  EXPECT_EQ(call("pick_file", R"({"extensions":[" .QORV ","zip"]})"), R"(ok "/home/ada/Mods/Pack.QORV")");
  answer_next(std::nullopt);  // cancelled
  EXPECT_EQ(call("pick_file", R"({"extensions":[]})"), "ok null");
  EXPECT_EQ(call("pick_file", R"({"extensions":["zip","tar.gz"]})"),
            refusal("VALIDATION", "Invalid file extension filter."));
  const auto shown = dialogs();
  ASSERT_EQ(shown.size(), 2u);  // no dialog for the refused list
  EXPECT_EQ(shown[0], (DialogRequest{DialogKind::open_file,
                                     DialogFilter{".qorv, .zip", {"*.[qQ][oO][rR][vV]", "*.[zZ][iI][pP]"}}, std::nullopt}));
  EXPECT_EQ(shown[1], (DialogRequest{DialogKind::open_file, std::nullopt, std::nullopt}));
  EXPECT_TRUE(picks.is_picked_path("/home/ada/Mods/Pack.QORV"));

  // The answer is the file name as the file system has it; bytes that are not UTF-8 read as U+FFFD.
  answer_next(DialogChoice{"/home/ada/Mods/caf\xe9.zip"});
  EXPECT_EQ(call("pick_file", R"({"extensions":["zip"]})"), "ok \"/home/ada/Mods/caf\xef\xbf\xbd.zip\"");
  // A place without a local file name is refused, a local file URL read as its path.
  answer_next(DialogChoice{"sftp://host/pack.zip", true});
  EXPECT_EQ(call("pick_file", R"({"extensions":["zip"]})"), refusal("INTERNAL", "URL is not a valid path"));
  answer_next(DialogChoice{"file:///home/ada/My%20pack.zip", true});
  EXPECT_EQ(call("pick_file", R"({"extensions":["zip"]})"), R"(ok "/home/ada/My pack.zip")");
  EXPECT_TRUE(picks.is_picked_path("/home/ada/My pack.zip"));
  EXPECT_FALSE(picks.is_picked_path("sftp://host/pack.zip"));

  EXPECT_TRUE(call("pick_file", R"({"extensions":"zip"})").starts_with(R"(err "invalid args `extensions` for command `pick_file`)"));
}

TEST_F(WindowCommands, PickSaveFileChecksTheNameBeforeTheExtensions) {
  const std::string bad_name = refusal("VALIDATION", "Invalid file name.");
  EXPECT_EQ(call("pick_save_file", R"({"defaultName":")" + std::string(201, 'p') + R"(","extensions":["qvprofile"]})"),
            bad_name);
  EXPECT_EQ(call("pick_save_file", R"({"defaultName":"a:b","extensions":["tar.gz"]})"), bad_name);
  EXPECT_TRUE(dialogs().empty());
  answer_next(DialogChoice{"/home/ada/Mine.qvprofile"});
  EXPECT_EQ(call("pick_save_file", R"({"defaultName":"  Mine.qvprofile  ","extensions":["qvprofile"]})"),
            R"(ok "/home/ada/Mine.qvprofile")");
  answer_next(std::nullopt);
  EXPECT_EQ(call("pick_save_file", R"({"defaultName":"   ","extensions":[]})"), "ok null");
  const auto shown = dialogs();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].kind, DialogKind::save_file);
  EXPECT_EQ(shown[0].initial_name, "Mine.qvprofile");
  EXPECT_EQ(shown[1].initial_name, std::nullopt);
  EXPECT_EQ(shown[1].filter, std::nullopt);
}

TEST_F(WindowCommands, ADialogThatNeverAnswersIsAnInternalError) {
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"pick_file", R"({"extensions":[]})", "The file picker closed unexpectedly."},
      {"pick_save_file", R"({"defaultName":"","extensions":[]})", "The save dialog closed unexpectedly."},
      {"pick_folder", "{}", "The folder picker closed unexpectedly."},
  };
  for (const auto& [name, args, message] : cases) {
    answer_next(std::nullopt, true);
    EXPECT_EQ(call(name, args), refusal("INTERNAL", message)) << name;
  }
}

TEST_F(WindowCommands, APickIsAcceptedForFifteenMinutesAndOnlyInItsOwnLetterCase) {
  const std::filesystem::path home = std::filesystem::temp_directory_path() / ("qv-window-picks-" + std::to_string(::getpid()));
  std::filesystem::create_directories(home / "Data");
  std::filesystem::create_directories(home / "data");
  const std::string profile = (home / "Mine.qvprofile").string();
  const PathRules rules(picks, [] { return std::vector<MountEntry>{}; });

  answer_next(DialogChoice{(home / "Data").string()});
  EXPECT_EQ(call("pick_folder"), "ok \"" + (home / "Data").string() + "\"");
  EXPECT_EQ(dialogs().at(0), (DialogRequest{DialogKind::folder, std::nullopt, std::nullopt}));
  EXPECT_TRUE(rules.check_picked_folder((home / "Data").string()));
  auto other_case = rules.check_picked_folder((home / "data").string());
  ASSERT_FALSE(other_case);
  EXPECT_EQ(other_case.error().code, backend::ErrorCode::PermissionDenied);

  answer_next(DialogChoice{profile});
  EXPECT_EQ(call("pick_save_file", R"({"defaultName":"Mine.qvprofile","extensions":["qvprofile"]})"),
            "ok \"" + profile + "\"");
  now += 899s;
  EXPECT_TRUE(rules.check_picked_profile_file(profile));
  now += 1s;
  auto expired = rules.check_picked_profile_file(profile);
  ASSERT_FALSE(expired);
  EXPECT_EQ(expired.error().code, backend::ErrorCode::PermissionDenied);
  std::filesystem::remove_all(home);
}

// The window a call comes from: it records the requests it takes, answers whether it is
// maximised as told, and is gone (the shell's text) or unreachable (its answer dropped) on demand.
struct CallingWindow final : CallerWindow {
  std::mutex mutex;
  std::vector<WindowRequest> taken;
  bool maximized = false;
  std::optional<std::string> gone;
  bool unreachable = false;

  void request(WindowRequest request, RequestDone done) override {
    std::optional<std::string> refusal;
    {
      std::lock_guard lock(mutex);
      if (unreachable) return;
      refusal = gone;
      if (!refusal) {
        taken.push_back(request);
        if (request == WindowRequest::maximize) maximized = true;
        if (request == WindowRequest::unmaximize) maximized = false;
      }
    }
    if (refusal) return done(std::unexpected(*refusal));
    done({});
  }
  void ask_maximized(MaximizedAnswer answer) override {
    std::optional<std::string> refusal;
    bool now = false;
    {
      std::lock_guard lock(mutex);
      if (unreachable) return;
      refusal = gone;
      now = maximized;
    }
    if (refusal) return answer(std::unexpected(*refusal));
    answer(now);
  }
  void toggle_maximize() override {}
  bool is_maximized() override { return false; }
  void start_dragging() override {}
  std::string title() override { return {}; }
  void toggle_devtools() override {}

  std::vector<WindowRequest> requests() {
    std::lock_guard lock(mutex);
    return taken;
  }
};

TEST_F(WindowCommands, TheWindowCommandsActOnTheCallingWindow) {
  auto window = std::make_shared<CallingWindow>();
  auto from = [&](std::string_view name) { return test_calls::dispatch_for_text(*dispatcher, std::string(name), "{}", window); };
  EXPECT_EQ(from("window_minimize"), "ok null");
  // Asked first, then the opposite: two calls in a row give the earlier size back.
  EXPECT_EQ(from("window_toggle_maximize"), "ok null");
  EXPECT_EQ(from("window_toggle_maximize"), "ok null");
  backend::Settings settings;
  settings.close_to_tray = true;
  state.apply_settings_flags(settings);
  EXPECT_EQ(from("window_close"), "ok null");
  EXPECT_EQ(window->requests(), (std::vector<WindowRequest>{WindowRequest::minimize, WindowRequest::maximize,
                                                            WindowRequest::unmaximize, WindowRequest::hide}));
  {
    std::lock_guard lock(shell.mutex);
    EXPECT_TRUE(shell.exits.empty());
  }

  // A window that is gone: the shell's text; one whose thread never answers: an error too.
  window->gone = "the window is gone";
  for (auto name : {"window_minimize", "window_toggle_maximize", "window_close"}) {
    EXPECT_EQ(from(name), refusal("INTERNAL", "the window is gone")) << name;
  }
  window->gone.reset();
  window->unreachable = true;
  for (auto name : {"window_minimize", "window_toggle_maximize", "window_close"}) {
    EXPECT_EQ(from(name), refusal("INTERNAL", "the window did not answer")) << name;
  }
  EXPECT_EQ(window->requests().size(), 4u);

  // From a page that belongs to no window the shell refuses the call, whatever the setting.
  for (auto name : {"window_minimize", "window_toggle_maximize", "window_close"}) {
    EXPECT_EQ(call(name), fmt::format("err \"Command {} needs a window\"", name));
  }
  std::lock_guard lock(shell.mutex);
  EXPECT_TRUE(shell.exits.empty());
}

TEST_F(WindowCommands, CloseWithoutCloseToTrayEndsTheProgram) {
  auto window = std::make_shared<CallingWindow>();
  EXPECT_EQ(test_calls::dispatch_for_text(*dispatcher, "window_close", "{}", window), "ok null");
  EXPECT_TRUE(window->requests().empty());
  std::lock_guard lock(shell.mutex);
  EXPECT_EQ(shell.exits, std::vector<int>{0});
}

TEST_F(WindowCommands, OnlyWebAndMailLinksReachTheDesktopAsTheParserWritesThem) {
  const std::string only_web = refusal("VALIDATION", "Only web links can be opened.");
  const std::string not_a_link = refusal("VALIDATION", "That isn't a valid link.");
  const std::string long_path(4096 - std::string("https://example.com/").size(), 'a');
  const std::vector<std::pair<std::string, std::string>> cases = {
      {" HTTPS://Example.com/a ", "ok null"},
      {"\u3000http://example.com:80/b?c=d#e\t", "ok null"},
      {"mailto:support@example.com", "ok null"},
      {"https://example.com/" + long_path, "ok null"},
      {"https://example.com/" + long_path + "a", only_web},
      {" https://example.com/" + long_path, only_web},  // the blank counts towards the limit
      {"file:///etc/passwd", only_web},
      {"javascript:alert(1)", only_web},
      {"data:text/html,<b>x</b>", only_web},
      {"ftp://example.com/f", only_web},
      {"quorvel://mod/a/b", only_web},
      {"/legal/terms", not_a_link},
      {"https://", not_a_link},
      {"", not_a_link},
      {"https://exa mple.com/", not_a_link},
  };
  for (const auto& [url, expected] : cases) {
    std::string args = R"({"url":)";
    json::write_string(url, args);
    EXPECT_EQ(call("open_external", args + "}"), expected) << url;
  }
  {
    std::lock_guard lock(shell.mutex);
    EXPECT_EQ(shell.opened, (std::vector<std::string>{"https://example.com/a", "http://example.com/b?c=d#e",
                                                      "mailto:support@example.com", "https://example.com/" + long_path}));
    shell.open_refusal = "no handler for the scheme";
  }
  // The desktop opened nothing: the refusal keeps its words, without details.
  EXPECT_EQ(call("open_external", R"({"url":"https://example.com"})"),
            R"(err {"code":"INTERNAL","message":"Couldn't open the link: no handler for the scheme"})");
  EXPECT_TRUE(call("open_external", R"({"url":7})").starts_with(R"(err "invalid args `url` for command `open_external`)"));
}

}  // namespace
}  // namespace qv::commands
