// The profile commands through the dispatcher, with JSON arguments, over the real backend on a real
// library.db in a temp folder: the core's test clock and ids, the in-memory credential store with
// a signed-in session, and the page's events as text.
#include "qv/commands/library/profile_commands.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "core_ports_fixture.hpp"
#include "qv/backend/jobs/ui_event_hub.hpp"
#include "qv/backend/real_backend/real_backend.hpp"
#include "qv/commands/app_state.hpp"
#include "qv/commands/backend_event_sink.hpp"
#include "qv/commands/desktop/picked_paths.hpp"
#include "qv/commands/dispatcher.hpp"
#include "qv/commands/library/profile_file.hpp"
#include "qv/core/load_order/exported_profile.hpp"
#include "qv/core/session/auth_service.hpp"
#include "../../support/memory_secret_store.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/crypto/base64.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/json/write.hpp"
#include "qv/platform/log.hpp"
#include "qv/platform/time.hpp"
#include "../../support/stub_backend.hpp"
#include "signed_in_user.hpp"

namespace qv::commands {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kNotSignedIn = R"(err {"code":"NOT_SIGNED_IN","message":"Sign in to Quorvel to do this."})";
constexpr std::string_view kBadCode = R"(err {"code":"VALIDATION","message":"This is not a valid profile code."})";

// The profile answer of the test clock's time: id, name, then the other members.
std::string profile_text(int id, std::string_view name, bool active, int mods = 0, int enabled = 0,
                         std::string_view description = "null", std::string_view created = "2025-03-07T12:00:00Z",
                         std::string_view updated = "2025-03-07T12:00:00Z") {
  return fmt::format(
      R"({{"id":"00000000000040008000{:012d}","name":"{}","description":{},"active":{},"modsCount":{},"enabledCount":{},"createdAt":"{}","updatedAt":"{}"}})",
      id, name, description, active, mods, enabled, created, updated);
}

// The page's events as "<name> <payload>", in the order sent.
class ProfilePageEvents {
 public:
  std::shared_ptr<EventSink> sink() {
    return emit_event_value([this](std::string_view event, const std::string& text) {
      std::lock_guard lock(mutex_);
      sent_.push_back(std::string(event) + " " + text);
      return std::expected<void, std::string>{};
    });
  }
  std::vector<std::string> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(sent_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> sent_;
};

class ProfileCommands : public core::test::CorePortsTest {
 protected:
  void SetUp() override {
    CorePortsTest::SetUp();
    wire(library());
    sign_in();
  }

  // The real backend over `library_repo` (the test's library, or a repository over it).
  void wire(std::shared_ptr<core_types::LibraryRepo> library_repo) {
    auto p = ports_with(std::move(library_repo));
    p.secrets = secrets;
    auto ui = backend_event_sink(page.sink());
    hub = std::make_shared<backend::UiEventHub>(ui);
    p.events = hub;
    auth = std::make_shared<core::AuthService>(p);
    backend::WiredServices wired;
    wired.install_id = "install-1";
    wired.ports = p;
    wired.auth = auth;
    wired.hub = hub;
    real = std::make_shared<backend::RealBackend>(shell_core::StartupConfig{}, std::nullopt, std::move(wired), ui);
    real->attach_runtime(runtime);
    use_backend(real);
  }

  void use_backend(backend::BackendHandle handle) {
    dispatcher.reset();
    state = std::make_unique<AppState>(shell_core::StartupConfig{}, std::move(handle));
    CommandTable table;
    add_profile_commands(table, *state, runtime);
    dispatcher = std::make_unique<Dispatcher>(std::move(table), runtime.executor());
  }

  void sign_in() {
    ASSERT_TRUE(auth->complete_sign_in(test_accounts::ada_signed_in(clock->time)));
    page.take();
  }

  // "ok <reply>" or "err <reply>", the reply as the page receives its text.
  std::string call(std::string name, std::string_view args = "{}") {
    auto parsed = json::parse(args);
    EXPECT_TRUE(parsed) << args;
    auto done = std::make_shared<std::promise<CommandReply>>();
    auto answer = done->get_future();
    const bool known = dispatcher->dispatch_command(
        CommandCall{name, CallArgs(std::move(*parsed)), [done](CommandReply r) { done->set_value(std::move(r)); }, nullptr});
    if (!known) return "<unknown command>";
    if (answer.wait_for(20s) != std::future_status::ready) return "<no reply>";
    CommandReply reply = answer.get();
    return (reply.ok ? "ok " : "err ") + reply.json_text();
  }

  // An install with a mod in two versions (1.0.0 and 2.0.0-beta.1) and one in a single version.
  void seed_install(const std::string& id, bool active = true) {
    ASSERT_TRUE(repo->save_install(install(id, active)));
    ASSERT_TRUE(repo->save_mod(mod(id, "alice/cars", "Cars")));
    ASSERT_TRUE(repo->save_version(version(id, "alice/cars", id + "-cars-1", "1.0.0"), {}));
    ASSERT_TRUE(repo->save_version(version(id, "alice/cars", id + "-cars-2", "2.0.0-beta.1"), {}));
    ASSERT_TRUE(repo->save_mod(mod(id, "bob/boats", "Boats")));
    ASSERT_TRUE(repo->save_version(version(id, "bob/boats", id + "-boats-1", "1.0.0"), {}));
  }

  // A stored profile of the install with the given entries.
  void put_profile(const std::string& id, const std::string& install_id, std::string name, bool active,
                   std::vector<core_types::ProfileEntry> entries = {}, std::optional<std::string> description = {}) {
    auto p = profile(id, install_id);
    p.name = std::move(name);
    p.is_active = active;
    p.entries = std::move(entries);
    p.description = std::move(description);
    ASSERT_TRUE(repo->save_profile(p));
  }

  // Each stored profile as "name", "*" when active, "~" when changed since it was put there.
  std::string stored_names(const std::string& install_id) {
    std::string out;
    const auto listed = repo->list_profiles(install_id).value();
    for (const auto& p : listed) {
      out += fmt::format("{}{}{};", p.name, p.is_active ? "*" : "", p.updated_at == core::test::time_at(9) ? "" : "~");
    }
    return out;
  }

  std::string export_code(const std::string& id) {
    auto reply = json::parse(call("profiles_export", fmt::format(R"({{"id":"{}"}})", id)).substr(3));
    return reply ? std::string(*reply->as_object()->find("code")->as_string()) : "";
  }

  // How often the automatic deploy was asked for since its count stood at `since`.
  int auto_deploys(std::uint64_t since) const { return static_cast<int>(real->auto_deploy().generation() - since); }

  platform::Runtime runtime{2, 2};
  ProfilePageEvents page;
  std::shared_ptr<core_types::MemorySecretStore> secrets = std::make_shared<core_types::MemorySecretStore>();
  std::shared_ptr<backend::UiEventHub> hub;
  std::shared_ptr<core::AuthService> auth;
  std::shared_ptr<backend::RealBackend> real;
  std::unique_ptr<AppState> state;
  std::unique_ptr<Dispatcher> dispatcher;
};

constexpr std::string_view kChanged = R"(library://changed {"installId":"i1","refs":[]})";



std::string path_args(const std::filesystem::path& path) { return fmt::format(R"({{"path":"{}"}})", path.string()); }

TEST_F(ProfileCommands, NoInstallListsNothingButRefusesToCreateOrImport) {
  EXPECT_EQ(call("profiles_list"), "ok []");
  const std::string no_game =
      R"(err {"code":"GAME_NOT_FOUND","message":"The game could not be found: no game install was added yet"})";
  EXPECT_EQ(call("profiles_create", R"({"name":"Race"})"), no_game);
  EXPECT_EQ(call("profiles_import", R"({"code":"not a code"})"), no_game);  // the install is looked up first
  EXPECT_TRUE(page.take().empty());
}

TEST_F(ProfileCommands, SignedOutEveryCommandIsRefusedBeforeTheLibraryIsRead) {
  seed_install("i1");
  put_profile("p1", "i1", "Main", true);
  const auto in = dir / "in.qvprofile";
  const auto out = dir / "out.qvprofile";
  store::test::write_file(in, R"({"format":"quorvel-profile","formatVersion":1,"name":"n","exportedAt":"x","code":"qvp1.x"})");
  remember_picked_path(in.string());
  remember_picked_path(out.string());
  sql("DROP TABLE profile_entry");  // a library read would now fail
  const std::vector<std::pair<std::string, std::string>> calls{
      {"profiles_list", "{}"},
      {"profiles_create", R"({"name":"Race"})"},
      {"profiles_rename", R"({"id":"nope","name":"Race"})"},
      {"profiles_switch", R"({"id":"nope"})"},
      {"profiles_delete", R"({"id":"nope"})"},
      {"profiles_export", R"({"id":"nope"})"},
      {"profiles_import", R"({"code":"qvp1.x"})"},
      {"profiles_export_file", fmt::format(R"({{"id":"nope","path":"{}"}})", out.string())},
      {"profiles_import_file", path_args(in)},
  };
  for (const core::SessionState& refused :
       std::vector<core::SessionState>{core::session_state::SignedOut{}, core::session_state::NeedsProfile{{}},
                                       core::session_state::Expired{{}}}) {
    auth->set_state(refused);
    for (const auto& [name, args] : calls) EXPECT_EQ(call(name, args), kNotSignedIn) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(ProfileCommands, OfflineGraceIsEnough) {
  seed_install("i1");
  auth->set_state(core::session_state::OfflineGrace{{}, clock->time + 1h});
  EXPECT_EQ(call("profiles_create", R"({"name":"Race"})"), "ok " + profile_text(1, "Race", true));
  EXPECT_EQ(call("profiles_list"), "ok [" + profile_text(1, "Race", true) + "]");
}

TEST_F(ProfileCommands, CreateNormalisesAndChecksTheName) {
  seed_install("i1");
  page.take();
  const std::string sixty_four = std::string(63, 'a') + "é";  // 64 scalar values, 65 bytes
  struct Case {
    std::string name;
    std::string answer;
  };
  const std::vector<Case> cases{
      {" Race \\t night \\n", "ok " + profile_text(1, "Race night", true)},
      {"RACE  NIGHT", R"(err {"code":"CONFLICT","message":"A profile named \"RACE NIGHT\" already exists."})"},
      {sixty_four, "ok " + profile_text(2, sixty_four, false)},
      {sixty_four + "b",
       R"(err {"code":"VALIDATION","message":"Profile names can have at most 64 characters."})"},
      {" \\u3000\\u00a0 ", R"(err {"code":"VALIDATION","message":"A profile needs a name."})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call("profiles_create", fmt::format(R"({{"name":"{}"}})", c.name)), c.answer) << c.name;
    const bool stored = c.answer.starts_with("ok");
    EXPECT_EQ(page.take(), stored ? std::vector<std::string>{std::string(kChanged)} : std::vector<std::string>{}) << c.name;
  }
  // The name is checked before the copy source.
  EXPECT_EQ(call("profiles_create", R"({"name":"","copyFrom":"nope"})"),
            R"(err {"code":"VALIDATION","message":"A profile needs a name."})");
  EXPECT_EQ(call("profiles_list"),
            "ok [" + profile_text(1, "Race night", true) + "," + profile_text(2, sixty_four, false) + "]");
}

TEST_F(ProfileCommands, ACopyTakesEntriesAndDescriptionOfItsOwnInstallOnly) {
  seed_install("i1");
  seed_install("i2", false);
  put_profile("src", "i1", "Source", true, {entry("alice/cars", "i1-cars-1"), entry("bob/boats", "i1-boats-1", false)}, "Fast");
  put_profile("other", "i2", "Other", true);
  clock->time += 1h;
  EXPECT_EQ(call("profiles_create", R"({"name":"Copy","copyFrom":"src"})"),
            "ok " + profile_text(1, "Copy", false, 2, 1, R"("Fast")", "2025-03-07T13:00:00Z", "2025-03-07T13:00:00Z"));
  EXPECT_EQ(call("profiles_create", R"({"name":"Plain","copyFrom":null})"),
            "ok " + profile_text(2, "Plain", false, 0, 0, "null", "2025-03-07T13:00:00Z", "2025-03-07T13:00:00Z"));
  EXPECT_EQ(call("profiles_create", R"({"name":"Far","copyFrom":"other"})"),
            R"(err {"code":"NOT_FOUND","message":"Profile `other` was not found."})");
  EXPECT_EQ(call("profiles_create", R"({"name":"Empty","copyFrom":""})"),
            R"(err {"code":"NOT_FOUND","message":"Profile `` was not found."})");
  EXPECT_EQ(stored_names("i1"), "Source*;Copy~;Plain~;");  // the source unchanged
  EXPECT_EQ(repo->list_profiles("i1")->at(1).entries, repo->list_profiles("i1")->at(0).entries);
}

// The test's library, where each read of an install's profiles made outside a transaction waits
// (a short while) for a second one, so that two creations read the profiles before either saves.
class MeetingRepo final : public core::test::FailingRepo {
 public:
  explicit MeetingRepo(core_types::LibraryRepo& inner) : FailingRepo(inner, -1) {}
  core_types::CoreResult<std::vector<core_types::StoredProfile>> list_profiles(const std::string& install_id) override {
    {
      std::unique_lock lock(mutex_);
      const int ticket = ++arrived_;
      cv_.notify_all();
      cv_.wait_for(lock, 300ms, [&] { return arrived_ >= ticket + ticket % 2; });
    }
    return FailingRepo::list_profiles(install_id);
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int arrived_ = 0;
};

TEST_F(ProfileCommands, TwoCreationsAtOnceGiveOneProfileAndOneConflict) {
  seed_install("i1");
  wire(std::make_shared<MeetingRepo>(*repo));
  sign_in();
  for (int round = 0; round < 3; ++round) {
    const std::string args = fmt::format(R"({{"name":"Race {}"}})", round);
    auto first = std::async(std::launch::async, [&] { return call("profiles_create", args); });
    auto second = std::async(std::launch::async, [&] { return call("profiles_create", args); });
    std::vector<std::string> answers{first.get(), second.get()};
    std::sort(answers.begin(), answers.end());
    EXPECT_EQ(answers[0], fmt::format(R"(err {{"code":"CONFLICT","message":"A profile named \"Race {}\" already exists."}})", round));
    EXPECT_TRUE(answers[1].starts_with("ok ")) << answers[1];
  }
  const auto stored = repo->list_profiles("i1").value();
  EXPECT_EQ(stored.size(), 3u);
  EXPECT_EQ(std::count_if(stored.begin(), stored.end(), [](const auto& p) { return p.is_active; }), 1);
}

TEST_F(ProfileCommands, RenameChangesOnlyTheNameAndTheTime) {
  seed_install("i1");
  put_profile("p1", "i1", "Main", true, {entry("alice/cars", "i1-cars-1")}, "Kept");
  put_profile("p2", "i1", "Race", false);
  page.take();
  clock->time += 1h;
  EXPECT_EQ(call("profiles_rename", R"({"id":"p1","name":" MAIN "})"),
            R"(ok {"id":"p1","name":"MAIN","description":"Kept","active":true,"modsCount":1,"enabledCount":1,"createdAt":"2025-03-07T09:00:00Z","updatedAt":"2025-03-07T13:00:00Z"})");
  EXPECT_EQ(page.take(), std::vector<std::string>{std::string(kChanged)});
  EXPECT_EQ(call("profiles_rename", R"({"id":"p1","name":"race"})"),
            R"(err {"code":"CONFLICT","message":"A profile named \"race\" already exists."})");
  EXPECT_EQ(call("profiles_rename", R"({"id":"nope","name":"x"})"),
            R"(err {"code":"NOT_FOUND","message":"Profile `nope` was not found."})");
  EXPECT_TRUE(page.take().empty());
}

TEST_F(ProfileCommands, SwitchMakesOneProfileActiveAndSchedulesADeploy) {
  seed_install("i1");
  put_profile("p1", "i1", "Main", true);
  put_profile("p2", "i1", "Race", false, {entry("alice/cars", "i1-cars-1"), entry("bob/boats", "i1-boats-1", false)});
  put_profile("p3", "i1", "Night", false);
  page.take();
  clock->time += 1h;
  const std::uint64_t asked = real->auto_deploy().generation();
  EXPECT_EQ(call("profiles_switch", R"({"id":"p2"})"),
            R"(ok {"id":"p2","name":"Race","description":null,"active":true,"modsCount":2,"enabledCount":1,"createdAt":"2025-03-07T09:00:00Z","updatedAt":"2025-03-07T09:00:00Z"})");
  EXPECT_EQ(page.take(), std::vector<std::string>{std::string(kChanged)});
  EXPECT_EQ(stored_names("i1"), "Main;Race*;Night;");  // no updatedAt moved
  // Switching to the active profile changes nothing but is still reported.
  EXPECT_TRUE(call("profiles_switch", R"({"id":"p2"})").starts_with("ok "));
  EXPECT_EQ(page.take(), std::vector<std::string>{std::string(kChanged)});
  EXPECT_EQ(auto_deploys(asked), 2);

  EXPECT_EQ(call("profiles_switch", R"({"id":"nope"})"),
            R"(err {"code":"NOT_FOUND","message":"Profile `nope` was not found."})");
  EXPECT_EQ(auto_deploys(asked), 2);
  EXPECT_TRUE(page.take().empty());
}

TEST_F(ProfileCommands, DeleteRefusesTheActiveProfile) {
  seed_install("i1");
  put_profile("p1", "i1", "Main", true);
  put_profile("p2", "i1", "Race", false);
  page.take();
  const std::uint64_t asked = real->auto_deploy().generation();
  EXPECT_EQ(call("profiles_delete", R"({"id":"p1"})"),
            R"(err {"code":"CONFLICT","message":"The active profile can't be deleted. Switch to another profile first."})");
  EXPECT_TRUE(page.take().empty());
  EXPECT_EQ(call("profiles_delete", R"({"id":"p2"})"), "ok null");
  EXPECT_EQ(page.take(), std::vector<std::string>{std::string(kChanged)});
  EXPECT_EQ(call("profiles_delete", R"({"id":"p2"})"),
            R"(err {"code":"NOT_FOUND","message":"Profile `p2` was not found."})");
  EXPECT_EQ(stored_names("i1"), "Main*;");
  EXPECT_EQ(auto_deploys(asked), 0);
}

std::string code_of(core::ExportedProfile profile) { return core::encode_profile_code(profile); }

core::ExportedEntry wanted(std::string_view reference, std::string_view version, bool enabled = true, bool locked = false,
                           manifest::OptionValues options = {}) {
  return core::ExportedEntry{core::test::ref(reference), *platform::Version::parse(version), enabled, locked,
                             std::move(options)};
}

TEST_F(ProfileCommands, ExportedCodesImportWithAFreeNameAndTheMissingMods) {
  seed_install("i1");
  const std::string long_name(64, 'L');
  put_profile("p1", "i1", "Race night", true,
              {entry("alice/cars", "i1-cars-2"), entry("bob/boats", "i1-boats-1", false)}, "Fast");
  put_profile("p2", "i1", long_name, false);
  page.take();
  const std::uint64_t asked = real->auto_deploy().generation();

  const std::string code = export_code("p1");
  ASSERT_TRUE(code.starts_with("qvp1.")) << code;
  std::string imported = profile_text(1, "Race night (2)", false, 2, 1, R"("Fast")");
  imported.insert(imported.size() - 1, R"(,"missing":[])");
  EXPECT_EQ(call("profiles_import", fmt::format(R"({{"code":" \n{}\t"}})", code)), "ok " + imported);
  EXPECT_EQ(page.take(), std::vector<std::string>{std::string(kChanged)});
  EXPECT_TRUE(call("profiles_import", fmt::format(R"({{"code":"{}"}})", code)).find(R"x("name":"Race night (3)")x") !=
              std::string::npos);
  EXPECT_TRUE(call("profiles_import", fmt::format(R"({{"code":"{}"}})", export_code("p2")))
                  .find(fmt::format(R"x("name":"{} (2)")x", long_name.substr(0, 60))) != std::string::npos);

  // A mod installed only in another version is missing, with the code's version and options and
  // without its lock; one installed in the code's version becomes an entry with the code's flags.
  manifest::OptionValues options;
  options["colour"] = std::string("red");
  options["extras"] = std::vector<std::string>{"a", "b"};
  const std::string mixed = code_of(core::ExportedProfile{
      1, "Mixed", std::nullopt,
      {wanted("alice/cars", "3.0.0", false, true, options), wanted("bob/boats", "1.0.0", true, true),
       wanted("alice/cars", "1.0.0"), wanted("carol/planes", "1.0.0+build.5")}});
  EXPECT_EQ(call("profiles_import", fmt::format(R"({{"code":"{}"}})", mixed)),
            R"(ok {"id":"00000000000040008000000000000004","name":"Mixed","description":null,"active":false,"modsCount":1,"enabledCount":1,)"
            R"("createdAt":"2025-03-07T12:00:00Z","updatedAt":"2025-03-07T12:00:00Z","missing":[)"
            R"({"ref":"alice/cars","version":"3.0.0","enabled":false,"options":{"colour":"red","extras":["a","b"]}},)"
            R"({"ref":"carol/planes","version":"1.0.0+build.5","enabled":true}]})");
  const auto stored_import = repo->get_profile("00000000000040008000000000000004").value();
  ASSERT_TRUE(stored_import);
  ASSERT_EQ(stored_import->entries.size(), 1u);
  EXPECT_TRUE(stored_import->entries[0].locked);
  EXPECT_EQ(stored_import->entries[0].version_id, "i1-boats-1");
  EXPECT_EQ(auto_deploys(asked), 0);  // an import never deploys
}

TEST_F(ProfileCommands, TheFirstImportOfAnInstallIsActive) {
  seed_install("i1");
  const std::string empty = code_of(core::ExportedProfile{1, "Empty", "Nothing yet", {}});
  EXPECT_EQ(call("profiles_import", fmt::format(R"({{"code":"{}"}})", empty)),
            R"(ok {"id":"00000000000040008000000000000001","name":"Empty","description":"Nothing yet","active":true,"modsCount":0,"enabledCount":0,)"
            R"("createdAt":"2025-03-07T12:00:00Z","updatedAt":"2025-03-07T12:00:00Z","missing":[]})");
}

TEST_F(ProfileCommands, ACodeOfAnyLengthIsRead) {
  seed_install("i1");
  const std::string code = code_of(core::ExportedProfile{1, "Long", std::string(3 * 1024 * 1024 + 1, 'd'), {}});
  ASSERT_GT(code.size(), 4u * 1024 * 1024);
  const std::string answer = call("profiles_import", fmt::format(R"({{"code":"{}"}})", code));
  EXPECT_TRUE(answer.starts_with(R"(ok {"id":"00000000000040008000000000000001","name":"Long",)")) << answer.substr(0, 120);
}

TEST_F(ProfileCommands, MalformedCodesAreRefusedBeforeAnythingIsStored) {
  seed_install("i1");
  page.take();
  const std::string good = code_of(core::ExportedProfile{1, "Race", std::nullopt, {wanted("alice/cars", "1.0.0")}});
  const std::string body = good.substr(5);
  auto with_json = [](std::string_view json_text) {
    return "qvp1." + platform::base64url_encode(json_text);
  };
  const std::vector<std::pair<std::string, std::string_view>> cases{
      {"QVP1." + body, kBadCode},
      {good + "==", kBadCode},
      {"qvp1.+" + body.substr(1), kBadCode},
      {"qvp1./" + body.substr(1), kBadCode},
      {"qvp1.", kBadCode},
      {"qvp1." + std::string(4 * 1024 * 1024, 'A'), kBadCode},
      {with_json(R"({"v":1,"name":"x","mods":[{"ref":"../x","version":"1.0.0"}]})"), kBadCode},
      {with_json(R"({"v":1,"name":"x","mods":[{"ref":"a/b/c","version":"1.0.0"}]})"), kBadCode},
      {with_json(R"({"v":1,"name":"x","mods":[{"ref":"a/b","version":"1.0"}]})"), kBadCode},
      {with_json(R"({"v":1,"name":"x","name":"y","mods":[]})"), kBadCode},
      {with_json(R"({"v":2,"name":"x","mods":[]})"),
       R"(err {"code":"VALIDATION","message":"This profile code was made by a newer version of Quorvel."})"},
      {with_json(R"({"v":0,"name":"x","mods":[]})"),
       R"(err {"code":"VALIDATION","message":"This profile code was made by a newer version of Quorvel."})"},
      {with_json(R"({"v":1,"name":" \t ","mods":[]})"), R"(err {"code":"VALIDATION","message":"A profile needs a name."})"},
  };
  for (const auto& [code, answer] : cases) {
    json::Object args;
    args.insert_or_assign("code", json::JsonValue(code));
    EXPECT_EQ(call("profiles_import", json::to_compact(json::JsonValue(std::move(args)))), answer) << code.substr(0, 80);
  }
  EXPECT_EQ(stored_names("i1"), "");
  EXPECT_TRUE(page.take().empty());
}

// A backend whose profile operations are the real ones, with a fixed load order (the real load
// order view is not part of these commands).
class FileBackend final : public backend::testing::StubBackend {
 public:
  explicit FileBackend(std::shared_ptr<backend::RealBackend> real) : StubBackend(false), real_(std::move(real)) {}
  backend::AsyncResult<std::vector<backend::Profile>> profiles_list() override {
    ++lists;
    return real_->profiles_list();
  }
  backend::AsyncResult<std::string> profiles_export(std::string id) override { return real_->profiles_export(std::move(id)); }
  backend::AsyncResult<backend::ImportedProfile> profiles_import(std::string code) override {
    return real_->profiles_import(std::move(code));
  }
  backend::AsyncResult<backend::LoadOrder> load_order_get(std::optional<std::string> id) override {
    backend::LoadOrder order;
    order.profile_id = id.value_or("");
    order.entries = entries;
    co_return order;
  }
  std::vector<backend::LoadOrderEntry> entries;
  int lists = 0;

 private:
  std::shared_ptr<backend::RealBackend> real_;
};

// The file's text with the export time in place of "T".
std::string without_time(std::string text) {
  const std::string key = R"("exportedAt": ")";
  const auto at = text.find(key);
  if (at == std::string::npos) return text;
  const auto end = text.find('"', at + key.size());
  const std::string stamp = text.substr(at + key.size(), end - at - key.size());
  EXPECT_TRUE(platform::parse_rfc3339(stamp)) << stamp;
  EXPECT_EQ(stamp.size(), 20u) << stamp;  // whole seconds, "Z"
  return text.replace(at + key.size(), end - at - key.size(), "T");
}

TEST_F(ProfileCommands, ExportFileWritesThePickedFile) {
  seed_install("i1");
  put_profile("p1", "i1", "Race night", true, {entry("alice/cars", "i1-cars-1")});
  auto files = std::make_shared<FileBackend>(real);
  use_backend(files);
  const std::string code = export_code("p1");

  const auto target = dir / "Race night.QVPROFILE";
  store::test::write_file(target, "an older file");
  auto export_to = [&](const std::filesystem::path& path, std::string_view id = "p1") {
    return call("profiles_export_file", fmt::format(R"({{"id":"{}","path":"{}"}})", id, path.string()));
  };
  EXPECT_EQ(export_to(target),
            R"(err {"code":"PERMISSION_DENIED","message":"Choose the file again with the picker (or drop it on the window)."})");
  remember_picked_path(target.string());
  remember_picked_path((dir / "notes.txt").string());
  EXPECT_EQ(export_to(dir / "notes.txt"), R"(err {"code":"VALIDATION","message":"Pick a .qvprofile file."})");
  EXPECT_EQ(files->lists, 0);  // no profile was read for a refused path
  EXPECT_EQ(export_to(target, "P1"), R"(err {"code":"NOT_FOUND","message":"Profile not found."})");
  EXPECT_EQ(store::test::read_file(target), "an older file");

  EXPECT_EQ(export_to(target), "ok null");
  EXPECT_EQ(without_time(store::test::read_file(target)), fmt::format(R"({{
  "format": "quorvel-profile",
  "formatVersion": 1,
  "name": "Race night",
  "description": null,
  "exportedAt": "T",
  "code": "{}",
  "mods": []
}})",
                                                      code));
  files->entries = {backend::LoadOrderEntry{1, "alice/cars", "Cars", "1.0.0", "https://t/x.png", true, true, 1, 2}};
  EXPECT_EQ(export_to(target), "ok null");
  EXPECT_EQ(without_time(store::test::read_file(target)), fmt::format(R"({{
  "format": "quorvel-profile",
  "formatVersion": 1,
  "name": "Race night",
  "description": null,
  "exportedAt": "T",
  "code": "{}",
  "mods": [
    {{
      "ref": "alice/cars",
      "name": "Cars",
      "version": "1.0.0",
      "enabled": true,
      "locked": true,
      "position": 1
    }}
  ]
}})",
                                                      code));
  EXPECT_FALSE(std::filesystem::exists(dir / "Race night.qvprofile.tmp"));

  // The file imports what its code says, whatever its other members hold.
  page.take();
  EXPECT_TRUE(call("profiles_import_file", path_args(target)).starts_with(
      R"x(ok {"id":"00000000000040008000000000000001","name":"Race night (2)","description":null,"active":false,"modsCount":1)x"));
  EXPECT_EQ(page.take(), std::vector<std::string>{std::string(kChanged)});
}

TEST_F(ProfileCommands, ImportFileChecksThePathAndTheFileFirst) {
  seed_install("i1");
  const auto fifo = dir / "pipe.qvprofile";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto big = dir / "big.qvprofile";
  store::test::write_file(big, std::string(kMaxProfileFileBytes + 1, ' '));
  const auto bad_code = dir / "bad.qvprofile";
  store::test::write_file(bad_code, R"({"format":"quorvel-profile","formatVersion":1,"name":"n","exportedAt":"x","code":"qvp1.@"})");
  const auto never_picked = dir / "never.qvprofile";
  store::test::write_file(never_picked, "{}");
  for (const auto& path : {fifo, big, bad_code}) remember_picked_path(path.string());
  auth->set_state(core::session_state::SignedOut{});  // the file's checks come before the account's
  EXPECT_EQ(call("profiles_import_file", path_args(never_picked)),
            R"(err {"code":"PERMISSION_DENIED","message":"Choose the file again with the picker (or drop it on the window)."})");
  EXPECT_EQ(call("profiles_import_file", path_args(fifo)),
            R"(err {"code":"VALIDATION","message":"This isn't a Quorvel profile file (.qvprofile)."})");
  EXPECT_EQ(call("profiles_import_file", path_args(big)),
            R"(err {"code":"VALIDATION","message":"This file is too large to be a profile."})");
  EXPECT_EQ(call("profiles_import_file", path_args(bad_code)), kNotSignedIn);
  sign_in();
  EXPECT_EQ(call("profiles_import_file", path_args(bad_code)), kBadCode);
}

}  // namespace
}  // namespace qv::commands
