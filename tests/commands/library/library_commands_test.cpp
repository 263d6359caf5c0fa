// The library commands through the dispatcher with JSON arguments, over a real backend and a real
// library.db in a temp folder; answers compared as the page receives them.
#include "command_reply_texts.hpp"

#include "qv/commands/library/library_commands.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "dispatch_call.hpp"
#include "library_backend_fixture.hpp"
#include "qv/commands/library/profile_commands.hpp"
#include "qv/core/updates/update_settings.hpp"
#include "../../support/memory_secret_store.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/log.hpp"
#include "qv/store/store_repo.hpp"

namespace qv::commands {
namespace {

using core::test::package_manifest;

constexpr std::string_view kNull = R"({"ok":true,"value":null})";


class LibraryCommands : public backend::test::LibraryBackendTest {
 protected:
  void SetUp() override {
    LibraryBackendTest::SetUp();
    state = std::make_unique<AppState>(shell_core::StartupConfig{}, backend);
    CommandTable table;
    add_library_commands(table, *state, [this](const std::string& uri) -> std::expected<void, std::string> {
      std::lock_guard lock(mutex);
      if (desktop_refusal) return std::unexpected(*desktop_refusal);
      opened.push_back(uri);
      return {};
    });
    add_profile_commands(table, *state, runtime);
    dispatcher = std::make_unique<Dispatcher>(std::move(table), runtime.executor());
  }

  // What the library calls answer now, through `on`.
  std::string library_answers(Dispatcher& on) {
    std::string out;
    for (const auto& [name, args] : std::vector<std::pair<std::string, std::string>>{
             {"mods_list", R"({"query":{}})"},
             {"mods_list", R"({"query":{"sort":"loadOrder","status":"enabled"}})"},
             {"load_order_get", "{}"},
             {"conflicts_get", "{}"},
             {"mod_get", R"({"modRef":"a1/bb"})"}}) {
      out += name + ": " + test_calls::dispatch_and_wait(on, name, args) + "\n";
    }
    return out;
  }
  // The same through a backend over the same library.db that has read nothing of it yet.
  std::string fresh_answers() {
    core::CorePorts p = deploy_ports();
    p.secrets = std::make_shared<core_types::MemorySecretStore>();
    p.api = api;
    p.events = library_events;
    p.repo = std::make_shared<store::StoreRepo>(db);
    backend::WiredServices wired;
    wired.install_id = "app-install";
    wired.ports = p;
    wired.auth = auth;
    wired.library_service = std::make_shared<core::LibraryService>(p);
    wired.deploy = std::make_shared<core::DeployService>(p);
    auto fresh = std::make_shared<backend::RealBackend>(shell_core::StartupConfig{}, std::nullopt, std::move(wired), nullptr);
    fresh->attach_runtime(runtime);
    AppState fresh_state(shell_core::StartupConfig{}, fresh);
    CommandTable table;
    add_library_commands(table, fresh_state, [](const std::string&) -> std::expected<void, std::string> { return {}; });
    Dispatcher fresh_dispatcher(std::move(table), runtime.executor());
    return library_answers(fresh_dispatcher);
  }

  // The reply of one call, as the page receives it.
  std::string call(std::string name, std::string_view args) { return test_calls::dispatch_and_wait(*dispatcher, std::move(name), args); }

  // The "ref" of every element of the answer's list `key` ("items", "entries"), in order.
  static std::vector<std::string> refs_in(const std::string& reply, std::string_view key) {
    std::vector<std::string> refs;
    auto parsed = json::parse(reply);
    const json::JsonValue* answer = parsed ? parsed->find("value") : nullptr;
    const json::JsonValue* list = answer ? answer->find(key) : nullptr;
    if (list == nullptr || list->as_array() == nullptr) return {"<no list in " + reply + ">"};
    for (const auto& element : *list->as_array()) {
      const json::JsonValue* ref = element.find("ref");
      refs.push_back(ref && ref->as_string() ? *ref->as_string() : "<no ref>");
    }
    return refs;
  }
  // The answer's members other than the items.
  static std::string counts_and_total(const std::string& reply) {
    const auto at = reply.find(R"("counts":)");
    return at == std::string::npos ? reply : reply.substr(at);
  }

  // A mod with one enabled-or-not version staged in the library, named and in categories.
  void mod(std::string_view reference, std::string name, std::vector<manifest::Category> categories = {},
           std::initializer_list<std::pair<std::string, std::string>> files = {},
           std::string_view install = R"([{"from":"data/","to":"game:/Data/"}])") {
    auto m = package_manifest(reference, "1.0.0", "asset-pack", install);
    m.name = std::move(name);
    m.categories = std::move(categories);
    add_version(reference, "v-" + std::string(reference.substr(0, reference.find('/'))), "1.0.0", files, std::move(m));
  }
  std::string version_id(std::string_view reference) { return "v-" + std::string(reference.substr(0, reference.find('/'))); }
  core_types::ProfileEntry in_profile(std::string_view reference, bool enabled = true) {
    return entry(reference, version_id(reference), enabled);
  }

  // How often the automatic deploy was asked for since its count stood at `since`.
  std::size_t deploy_requests(std::uint64_t since) const { return static_cast<std::size_t>(backend->auto_deploy().generation() - since); }

  std::unique_ptr<AppState> state;
  std::unique_ptr<Dispatcher> dispatcher;
  std::mutex mutex;
  std::vector<std::string> opened;
  std::optional<std::string> desktop_refusal;  // what the desktop answers when set: nothing opens
};

TEST_F(LibraryCommands, WithoutAnInstallTheListIsEmptyAndEveryReferenceNotInstalled) {
  ASSERT_TRUE(repo->delete_install("i1"));
  EXPECT_EQ(call("mods_list", R"({"query":{}})"),
            reply::ok(R"({"items":[],"counts":{"all":0,"enabled":0,"disabled":0,"updates":0},"total":0})"));
  // The texts as sent, untrimmed, in byte order.
  EXPECT_EQ(call("library_status", R"({"refs":["a1/bb"," a1/bb ","a1/bb"]})"),
            reply::ok(R"({" a1/bb ":{"status":"notInstalled"},"a1/bb":{"status":"notInstalled"}})"));
  EXPECT_EQ(call("mod_get", R"({"modRef":"a1/bb"})"),
            reply::failure("GAME_NOT_FOUND", "The game could not be found: no game install was added yet"));
  EXPECT_EQ(call("mods_enable_check", R"({"refs":["a1/bb"]})"), reply::ok(R"({"conflicts":[]})"));
  EXPECT_EQ(call("load_order_get", "{}"),
            reply::failure("GAME_NOT_FOUND", "The game could not be found: no game install was added yet"));
  // Every change and the folder answer that there is no install; only the two reads above
  // turn it into an empty answer.
  for (const auto& [name, args] : std::vector<std::pair<std::string, std::string>>{
           {"mods_uninstall", R"({"refs":[]})"},
           {"mods_set_enabled", R"({"refs":["a1/bb"],"enabled":true})"},
           {"mod_set_options", R"({"modRef":"a1/bb","values":{}})"},
           {"mod_pin", R"({"modRef":"a1/bb","version":null})"},
           {"mod_open_folder", R"({"modRef":"a1/bb"})"}}) {
    EXPECT_EQ(call(name, args),
              reply::failure("GAME_NOT_FOUND", "The game could not be found: no game install was added yet"))
        << name;
  }
  EXPECT_TRUE(opened.empty());
}

TEST_F(LibraryCommands, ListingFiltersCountsAndOrders) {
  mod("a1/car", "Neon", {manifest::Category::Vehicles});
  mod("c1/hud", "neon", {manifest::Category::Ui});
  mod("b1/map", "Atlas", {manifest::Category::World});
  use_entries({in_profile("a1/car"), in_profile("c1/hud", false)});

  struct Case {
    std::string query;
    std::vector<std::string> refs;
  } cases[] = {
      {R"({"sort":"name"})", {"b1/map", "a1/car", "c1/hud"}},  // equal names but for case: by owner
      {R"({"q":"  ","sort":"name"})", {"b1/map", "a1/car", "c1/hud"}},
      {R"({"category":"All"})", {}},
      {R"({"category":"VEHICLES"})", {"a1/car"}},
      {R"({"sort":"loadOrder"})", {"a1/car", "c1/hud", "b1/map"}},  // 0 (no entry) last
      {R"({"status":"disabled","sort":"name","other":1})", {"b1/map", "c1/hud"}},
      {R"([])", {"a1/car", "b1/map", "c1/hud"}},
      {R"(["mods","NEON"])", {"a1/car", "c1/hud"}},
      {R"({"sort":{"name":null},"q":"neon  HUD"})", {"c1/hud"}},
  };
  for (const auto& c : cases) {
    const auto reply = call("mods_list", R"({"query":)" + c.query + "}");
    std::vector<std::string> refs = refs_in(reply, "items");
    if (c.query == "[]" || c.query == R"(["mods","NEON"])") std::sort(refs.begin(), refs.end());
    EXPECT_EQ(refs, c.refs) << c.query;
  }
  // Status "enabled" lists the enabled mod and still counts the disabled ones; without a scope the
  // total is the active profile's entries (two of the three installed mods have one).
  EXPECT_EQ(counts_and_total(call("mods_list", R"({"query":{"status":"enabled"}})")),
            R"("counts":{"all":3,"enabled":1,"disabled":2,"updates":0},"total":2}})");
  EXPECT_EQ(counts_and_total(call("mods_list", R"({"query":{"q":"nothing like it","scope":"mods"}})")),
            R"("counts":{"all":0,"enabled":0,"disabled":0,"updates":0},"total":3}})");

  // Places past 255: the hud at 250, after 248 mod loaders (outside the scope "mods").
  std::vector<core_types::ProfileEntry> entries{in_profile("a1/car")};
  ASSERT_TRUE(repo->transaction([&](core_types::LibraryRepo& tx) -> core_types::CoreResult<void> {
    for (int i = 0; i < 248; ++i) {
      const std::string reference = fmt::format("ld/loader-{}", i);
      core_types::StoredMod m = store::test::RepoTest::mod("i1", reference);
      if (auto saved = tx.save_mod(m); !saved) return saved;
      core_types::StoredVersion v = version("i1", reference, "v-ld-" + std::to_string(i), "1.0.0");
      v.manifest.kind = manifest::PackageKind::Launcher;
      if (auto saved = tx.save_version(v, {}); !saved) return saved;
      entries.push_back(entry(reference, v.id));
    }
    return {};
  }));
  entries.push_back(in_profile("c1/hud", false));
  use_entries(entries);
  EXPECT_EQ(refs_in(call("mods_list", R"({"query":{"scope":"mods","sort":"loadOrder"}})"), "items"),
            (std::vector<std::string>{"a1/car", "c1/hud", "b1/map"}));
  EXPECT_NE(call("mods_list", R"({"query":{"q":"hud"}})").find(R"("loadOrder":250,)"), std::string::npos);

  const std::string refused = "invalid args `query` for command `mods_list`: ";
  EXPECT_EQ(call("mods_list", R"({"query":null})"),
            reply::args_error(refused + "invalid type: null, expected struct ModsQuery"));
  EXPECT_EQ(call("mods_list", "{}"), reply::args_error(refused + "command mods_list missing required key query"));
  for (const auto* bad : {R"("mods")", R"({"sort":"size "})", R"({"q":3})", R"(["mods",null,null,null,null,null,1])"}) {
    EXPECT_TRUE(call("mods_list", fmt::format(R"({{"query":{}}})", bad)).starts_with(R"({"ok":false,"error":")" + refused))
        << bad;
  }
}

TEST_F(LibraryCommands, OneModsDetailAndTheSignInGuard) {
  mod("a1/bb", "Alpha", {manifest::Category::Vehicles});
  use_entries({in_profile("a1/bb")});
  const auto detail = call("mod_get", R"({"modRef":" a1/bb "})");
  EXPECT_TRUE(detail.starts_with(
      R"({"ok":true,"value":{"ref":"a1/bb","source":"platform","name":"Alpha","summary":"s","thumbnailUrl":null,)"
      R"("categories":["vehicles"],"tags":["Vehicles"],"kind":"asset-pack","version":"1.0.0","versionId":"v-a1",)"
      R"("enabled":true,)"))
      << detail;
  EXPECT_NE(detail.find(R"("dependencies":[],"changelog":[],"options":[],"filesCount":1,"stagingPath":)"),
            std::string::npos)
      << detail;
  EXPECT_TRUE(detail.ends_with(R"("notes":null,"profiles":[{"id":"p1","name":"Profile p1"}]}})")) << detail;

  EXPECT_EQ(call("mod_get", R"({"modRef":"Bad Ref"})").substr(0, 90),
            reply::failure("VALIDATION", R"("Bad Ref" isn't a mod reference (owner/slug): )").substr(0, 90));
  EXPECT_EQ(call("mod_get", R"({"modRef":"zz/none"})"), reply::failure("NOT_FOUND", "Mod `zz/none` was not found."));
  sign_out();
  EXPECT_EQ(call("mod_get", R"({"modRef":"Bad Ref"})"), reply::failure("NOT_SIGNED_IN", "Sign in to Quorvel to do this."));
  EXPECT_EQ(call("mods_list", R"({"query":{}})"), reply::failure("NOT_SIGNED_IN", "Sign in to Quorvel to do this."));
}

TEST_F(LibraryCommands, WithoutTheLibraryEveryDetailAndChangeIsRefusedByTheGuard) {
  const std::string cause = "library.db: file is not a database";
  auto recovering = std::make_shared<backend::RealBackend>(shell_core::StartupConfig{}, std::nullopt,
                                                           backend::LibraryFailure{cause, true}, nullptr);
  recovering->attach_runtime(runtime);
  AppState recovering_state(shell_core::StartupConfig{}, recovering);
  CommandTable table;
  add_library_commands(table, recovering_state, [](const std::string&) -> std::expected<void, std::string> { return {}; });
  Dispatcher on(std::move(table), runtime.executor());

  // The guard answers before the reference or the version is read.
  const std::string refused = reply::failure("INTERNAL", "The app couldn't open its library: " + cause);
  for (const auto& [name, args] : std::vector<std::pair<std::string, std::string>>{
           {"mod_get", R"({"modRef":"Bad Ref"})"},
           {"mods_set_enabled", R"({"refs":["a1/bb"],"enabled":true})"},
           {"mods_uninstall", R"({"refs":[]})"},
           {"mod_pin", R"({"modRef":"a1/bb","version":"1.2"})"},
           {"mod_set_options", R"({"modRef":"a1/bb","values":{}})"},
           {"mod_open_folder", R"({"modRef":"a1/bb"})"}}) {
    EXPECT_EQ(test_calls::dispatch_and_wait(on, name, args), refused) << name;
  }
  EXPECT_EQ(recovering->auto_deploy().generation(), 0u);
}

TEST_F(LibraryCommands, StatusesAreKeyedByTheTrimmedReferenceInByteOrder) {
  mod("ab/xx", "X");
  mod("ab-c/yy", "Y");
  mod("pp/pinned", "P");
  use_entries({in_profile("ab/xx")});
  ASSERT_TRUE(run(backend->mod_pin("pp/pinned", "1.0.0")));
  EXPECT_EQ(call("library_status", R"({"refs":["ab/xx"," ab-c/yy","pp/pinned","zz/none","ab/xx"]})"),
            reply::ok(R"({"ab-c/yy":{"status":"installed","version":"1.0.0","enabled":false},)"
               R"("ab/xx":{"status":"installed","version":"1.0.0","enabled":true},)"
               R"("pp/pinned":{"status":"pinned","version":"1.0.0","enabled":false},)"
               R"("zz/none":{"status":"notInstalled"}})"));
  EXPECT_EQ(call("library_status", R"({"refs":[]})"), reply::ok("{}"));
  EXPECT_EQ(call("library_status", R"({"refs":["ab/xx","Nope"]})").substr(0, 80),
            reply::failure("VALIDATION", R"("Nope" isn't a mod reference (owner/slug): )").substr(0, 80));
}

TEST_F(LibraryCommands, ChangesAnswerNullAndAskForOneAutomaticDeployEach) {
  mod("a1/bb", "Alpha");
  mod("c1/dd", "Delta");
  add_version("a1/bb", "v-a1-2", "1.2.0", {}, package_manifest("a1/bb", "1.2.0"));
  use_entries({in_profile("a1/bb"), in_profile("c1/dd")});
  library_events->taken();
  const std::uint64_t asked = backend->auto_deploy().generation();

  // One unknown reference among two: nothing removed.
  EXPECT_EQ(call("mods_uninstall", R"({"refs":["c1/dd","zz/none"]})"),
            reply::failure("NOT_FOUND", "Mod `zz/none` was not found."));
  EXPECT_TRUE(repo->find_mod("i1", core::test::ref("c1/dd")).value());
  // Versions: trimmed and strict.
  EXPECT_EQ(call("mod_pin", R"({"modRef":"a1/bb","version":"1.2"})"),
            reply::failure("VALIDATION", R"("1.2" isn't a version number.)"));
  // Values that are no option values refuse the call itself: the backend is never asked.
  for (const char* values : {R"({"t":3})", R"({"t":null})", R"({"t":{}})", R"({"t":["a",1]})"}) {
    EXPECT_EQ(call("mod_set_options", fmt::format(R"({{"modRef":"A1/bb","values":{}}})", values)),
              R"({"ok":false,"error":"invalid args `values` for command `mod_set_options`: )"
              R"(data did not match any variant of untagged enum OptionValue"})")
        << values;
  }
  EXPECT_NE(call("mod_set_options", R"({"modRef":"A1/bb","values":{"t":true}})").find("VALIDATION"), std::string::npos);
  EXPECT_TRUE(call("mod_set_options", R"({"modRef":"a1/bb","values":[]})")
                  .starts_with(R"({"ok":false,"error":"invalid args `values` for command `mod_set_options`: )"));
  EXPECT_EQ(deploy_requests(asked), 0u);
  EXPECT_TRUE(library_events->taken().empty());

  EXPECT_EQ(call("mod_pin", R"({"modRef":"a1/bb","version":" 1.2.0 "})"), kNull);
  EXPECT_EQ(repo->get_profile("p1").value()->entries[0].version_id, "v-a1-2");
  EXPECT_EQ(call("mod_set_options", R"({"modRef":"a1/bb","values":{}})"), kNull);
  EXPECT_EQ(call("mods_set_enabled", R"({"refs":["c1/dd"],"enabled":false})"), kNull);
  EXPECT_EQ(call("mods_uninstall", R"({"refs":["c1/dd"]})"), kNull);
  EXPECT_EQ(call("mod_pin", R"({"modRef":"a1/bb","version":null})"), kNull);
  EXPECT_EQ(deploy_requests(asked), 5u);
  // Announced by the core with the references; the page hears "library://changed".
  const std::vector<core::CoreEvent> changed{
      core::ModsChanged{"i1", {core::test::ref("a1/bb")}}, core::ModsChanged{"i1", {core::test::ref("a1/bb")}},
      core::ModsChanged{"i1", {core::test::ref("c1/dd")}}, core::ModsChanged{"i1", {core::test::ref("c1/dd")}},
      core::ModsChanged{"i1", {core::test::ref("a1/bb")}}};
  EXPECT_EQ(library_events->taken(), changed);

  // The update policy changes no deployed file.
  EXPECT_EQ(call("mod_set_update_policy", R"({"modRef":"a1/bb","policy":"never"})"), kNull);
  EXPECT_NE(call("mod_get", R"({"modRef":"a1/bb"})").find(R"("updatePolicy":"never")"), std::string::npos);
  EXPECT_EQ(call("mod_set_update_policy", R"({"modRef":"a1/bb","policy":{"notify":null}})"), kNull);
  EXPECT_NE(call("mod_get", R"({"modRef":"a1/bb"})").find(R"("updatePolicy":"notify")"), std::string::npos);
  for (const auto* policy : {R"("pinned")", R"("Never")", "null", "1", R"({"never":1})", R"({"auto":null,"never":null})"}) {
    EXPECT_TRUE(call("mod_set_update_policy", fmt::format(R"({{"modRef":"a1/bb","policy":{}}})", policy))
                    .starts_with(R"({"ok":false,"error":"invalid args `policy` for command `mod_set_update_policy`: )"))
        << policy;
  }
  // The arguments are read before anything else: a missing one is named; the reference itself is
  // the operation's to check.
  EXPECT_EQ(call("mod_set_update_policy", R"({"modRef":"a1/bb"})"),
            reply::args_error("invalid args `policy` for command `mod_set_update_policy`: "
                              "command mod_set_update_policy missing required key policy"));
  EXPECT_EQ(call("mod_set_update_policy", R"({"modRef":"Bad Ref","policy":"auto"})").substr(0, 90),
            reply::failure("VALIDATION", R"("Bad Ref" isn't a mod reference (owner/slug): )").substr(0, 90));
  EXPECT_NE(call("mod_get", R"({"modRef":"a1/bb"})").find(R"("updatePolicy":"notify")"), std::string::npos);
  EXPECT_EQ(deploy_requests(asked), 5u);
}

TEST_F(LibraryCommands, OnlyAFolderIsOpened) {
  mod("a1/bb", "Alpha", {}, {{"data/a.rpf", "a"}});
  use_entries({in_profile("a1/bb")});
  EXPECT_EQ(call("mod_open_folder", R"({"modRef":"a1/bb"})"), kNull);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], file_uri_of(staged_at.at("v-a1")));

  auto point_at = [&](const std::filesystem::path& path) {
    auto v = repo->get_version("i1", "v-a1").value().value();
    v.staging_path = path;
    ASSERT_TRUE(repo->save_version(v, repo->list_version_files("i1", "v-a1").value()));
  };
  // What stands at the recorded path decides; a missing folder gives the system's own reason.
  const struct {
    std::filesystem::path path;
    std::string message;
  } refused[] = {
      {staged_at.at("v-a1") / "data" / "a.rpf", "Couldn't open the folder: the path is not a folder"},
      {staged_at.at("v-a1") / "gone", "Couldn't open the folder: No such file or directory"},
  };
  for (const auto& c : refused) {
    point_at(c.path);
    EXPECT_EQ(call("mod_open_folder", R"({"modRef":"a1/bb"})"), reply::failure("INTERNAL", c.message)) << c.path;
  }
  EXPECT_EQ(call("mod_open_folder", R"({"modRef":"zz/none"})"), reply::failure("NOT_FOUND", "Mod `zz/none` was not found."));
  EXPECT_EQ(opened.size(), 1u);

  // No program opens folders: the refusal keeps the desktop's words, without details.
  point_at(staged_at.at("v-a1"));
  {
    std::lock_guard lock(mutex);
    desktop_refusal = "xdg-open failed with code 3";
  }
  EXPECT_EQ(call("mod_open_folder", R"({"modRef":"a1/bb"})"),
            reply::failure("INTERNAL", "Couldn't open the folder: xdg-open failed with code 3"));
  EXPECT_EQ(opened.size(), 1u);
}

TEST_F(LibraryCommands, LoadOrderMovesAroundLockedEntries) {
  for (auto* r : {"a1/aa", "b1/bb", "c1/cc", "d1/dd", "e1/ee"}) mod(r, r);
  use_entries({in_profile("a1/aa"), in_profile("b1/bb"), in_profile("c1/cc"), in_profile("d1/dd"),
               in_profile("e1/ee")});
  const std::uint64_t asked = backend->auto_deploy().generation();
  EXPECT_EQ(call("load_order_move", R"({"modRef":"a1/aa","position":0})"),
            reply::failure("VALIDATION", "Positions start at 1."));
  const auto locked = call("load_order_set_locked", R"({"modRef":"b1/bb","locked":true})");
  EXPECT_NE(locked.find(R"({"position":2,"ref":"b1/bb","name":"b1/bb","version":"1.0.0","thumbnailUrl":null,)"
                        R"("enabled":true,"locked":true,"conflictsWon":0,"conflictsLost":0})"),
            std::string::npos)
      << locked;
  EXPECT_EQ(call("load_order_move", R"({"modRef":"b1/bb","position":1})"),
            reply::failure("CONFLICT", "b1/bb is locked in place. Unlock it to move it."));
  EXPECT_EQ(deploy_requests(asked), 0u);
  const auto moved = call("load_order_move", R"({"modRef":"e1/ee","position":1})");
  EXPECT_EQ(refs_in(moved, "entries"), (std::vector<std::string>{"e1/ee", "a1/aa", "b1/bb", "c1/cc", "d1/dd"}));  // the locked one at 3
  EXPECT_TRUE(moved.starts_with(R"({"ok":true,"value":{"profileId":"p1","entries":[)")) << moved;
  EXPECT_TRUE(moved.ends_with(R"(],"issues":[]}})")) << moved;
  EXPECT_EQ(deploy_requests(asked), 1u);
  EXPECT_TRUE(call("load_order_auto_sort", "{}").starts_with(R"({"ok":true,)"));
  EXPECT_EQ(deploy_requests(asked), 2u);

  for (const auto* position : {"1.5", "-1", "4294967296", R"("2")", "null"}) {
    EXPECT_TRUE(call("load_order_move", fmt::format(R"({{"modRef":"a1/aa","position":{}}})", position))
                    .starts_with(R"({"ok":false,"error":"invalid args `position` for command `load_order_move`: )"))
        << position;
  }
  EXPECT_EQ(call("load_order_get", R"({"profileId":""})"), reply::failure("NOT_FOUND", "Profile `` was not found."));
  EXPECT_EQ(call("load_order_get", R"({"profileId":null})"), call("load_order_get", "{}"));
}

TEST_F(LibraryCommands, ConflictsNameTheLastEnabledClaimantTheWinner) {
  mod("a1/aa", "A", {}, {{"data/shared.rpf", "a"}});
  mod("b1/bb", "B", {}, {{"data/Shared.rpf", "b"}});
  mod("c1/cc", "C", {}, {{"data/shared.rpf", "c"}, {"data/own.rpf", "c"}});
  mod("d1/dd", "D", {}, {{"data/own.rpf", "d"}});
  mod("m1/mm", "M", {}, {{"data/shared.rpf", "m"}}, R"([{"from":"data/","to":"mods:/Data/"}])");
  use_entries({in_profile("a1/aa"), in_profile("b1/bb"), in_profile("c1/cc"), in_profile("d1/dd", false),
               in_profile("m1/mm")});
  EXPECT_EQ(call("conflicts_get", "{}"),
            reply::ok(R"([{"target":"game:/Data/shared.rpf","winner":"c1/cc","losers":["a1/aa","b1/bb"]}])"));
  EXPECT_EQ(call("conflicts_get", R"({"profileId":"p1"})"), call("conflicts_get", R"({"profileId":null})"));
  EXPECT_EQ(call("conflicts_get", R"({"profileId":"p-other"})"), reply::failure("NOT_FOUND", "Profile `p-other` was not found."));
}

TEST_F(LibraryCommands, TheEnableCheckReportsEachIncompatiblePairOnce) {
  mod("a1/aa", "Alpha");
  mod("b1/bb", "Beta");
  mod("c1/cc", "Gamma");
  auto declare = [&](std::string_view reference, std::string_view against) {
    auto v = repo->get_version("i1", version_id(reference)).value().value();
    v.manifest.conflicts.push_back(manifest::Conflict{manifest::DependencyId::of_mod(core::test::ref(against)),
                                                      *manifest::parse_version_range("*"), std::nullopt});
    ASSERT_TRUE(repo->save_version(v, repo->list_version_files("i1", v.id).value()));
  };
  declare("a1/aa", "b1/bb");
  declare("b1/bb", "a1/aa");
  declare("c1/cc", "a1/aa");  // enabled already, declares the requested one
  use_entries({in_profile("c1/cc")});
  EXPECT_EQ(call("mods_enable_check", R"({"refs":["a1/aa","b1/bb"]})"),
            reply::ok(R"({"conflicts":[{"ref":"a1/aa","with":"c1/cc","withName":"Gamma","reason":"Alpha doesn't work together with Gamma."},)"
               R"({"ref":"a1/aa","with":"b1/bb","withName":"Beta","reason":"Alpha doesn't work together with Beta."}]})"));
  EXPECT_EQ(call("mods_enable_check", R"({"refs":["b1/bb"]})"), reply::ok(R"({"conflicts":[]})"));
  EXPECT_EQ(call("mods_enable_check", R"({"refs":["zz/none"]})"), reply::failure("NOT_FOUND", "Mod `zz/none` was not found."));

  // A requested mod that is enabled already skips its own entry, yet its declarations count; a
  // disabled entry is no candidate at all.
  use_entries({in_profile("a1/aa"), in_profile("b1/bb", false), in_profile("c1/cc")});
  EXPECT_EQ(call("mods_enable_check", R"({"refs":["c1/cc"]})"),
            reply::ok(R"({"conflicts":[{"ref":"c1/cc","with":"a1/aa","withName":"Alpha","reason":"Gamma doesn't work together with Alpha."}]})"));
  EXPECT_EQ(call("mods_enable_check", R"({"refs":["a1/aa"]})"),
            reply::ok(R"({"conflicts":[{"ref":"a1/aa","with":"c1/cc","withName":"Gamma","reason":"Alpha doesn't work together with Gamma."}]})"));
  EXPECT_EQ(call("mods_enable_check", R"({"refs":[]})"), reply::ok(R"({"conflicts":[]})"));
}

TEST_F(LibraryCommands, CompatibilityVotesAnswerTheTally) {
  auto install = repo->get_install("i1").value().value();
  install.build_version = manifest::parse_build_version("1.0.2").value();
  ASSERT_TRUE(repo->save_install(install));
  mod("a1/bb", "Alpha");
  mod("l1/ll", "Local");
  auto local = repo->find_mod("i1", core::test::ref("l1/ll")).value().value();
  local.source = core_types::ModSource::Local;
  ASSERT_TRUE(repo->save_mod(local));
  api->answer = core_types::social_reply::CompatReport{manifest::parse_build_version("1.0.2").value(), 12, 3};

  EXPECT_EQ(call("mod_compat_report", R"({"modRef":"a1/bb","works":true})"),
            reply::ok(R"({"build":"1.0.2","works":12,"broken":3})"));
  EXPECT_EQ(call("mod_compat_report", R"({"modRef":"l1/ll","works":true})"),
            reply::failure("VALIDATION", "Only mods installed from Quorvel can be rated for compatibility."));
  EXPECT_TRUE(call("mod_compat_report", R"({"modRef":"a1/bb","works":1})")
                  .starts_with(R"({"ok":false,"error":"invalid args `works` for command `mod_compat_report`: )"));
  auth->set_state(core::session_state::OfflineGrace{core::AuthUser{}, clock->time + std::chrono::hours(1)});
  EXPECT_EQ(call("mod_compat_report", R"({"modRef":"a1/bb","works":false})"),
            reply::failure("OFFLINE", "You appear to be offline: this needs a connection to the platform"));
  EXPECT_EQ(api->votes.size(), 1u);
}

}  // namespace
}  // namespace qv::commands

namespace qv::commands {
namespace {

struct LibraryChange {
  const char* name;
  const char* command;
  const char* args;
};

void PrintTo(const LibraryChange& change, std::ostream* out) { *out << change.name; }

class LibraryAnswersAfterChanges : public LibraryCommands, public ::testing::WithParamInterface<LibraryChange> {};

// The calls the page makes again after every change answer what a backend over the same library
// that has read nothing yet answers: nothing kept from before the change shows.
TEST_P(LibraryAnswersAfterChanges, MatchABackendThatReadNothingYet) {
  mod("a1/bb", "Alpha", {}, {{"shared.ini", "a"}, {"a.ini", "a"}});
  mod("c1/dd", "Charlie", {}, {{"shared.ini", "c"}});
  mod("e1/ff", "Echo", {}, {{"e.ini", "e"}, {"shared.ini", "e"}});
  add_version("a1/bb", "v-a1-2", "1.2.0", {{"shared.ini", "a2"}}, package_manifest("a1/bb", "1.2.0"));
  use_entries({in_profile("a1/bb"), in_profile("c1/dd"), in_profile("e1/ff", false)});
  auto other = profile("p2", "i1", store::test::time_at(10));
  other.entries = {in_profile("e1/ff"), in_profile("c1/dd")};
  ASSERT_TRUE(repo->save_profile(other));

  const std::string before = library_answers(*dispatcher);  // read, and kept
  ASSERT_EQ(before, fresh_answers());
  const auto& change = GetParam();
  const std::string reply = call(change.command, change.args);
  ASSERT_TRUE(reply.starts_with(R"({"ok":true)")) << reply;
  const std::string after = fresh_answers();
  EXPECT_NE(after, before) << "the change changed nothing";
  EXPECT_EQ(library_answers(*dispatcher), after);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, LibraryAnswersAfterChanges,
    ::testing::Values(LibraryChange{"enable", "mods_set_enabled", R"({"refs":["e1/ff"],"enabled":true})"},
                      LibraryChange{"disable", "mods_set_enabled", R"({"refs":["c1/dd"],"enabled":false})"},
                      LibraryChange{"uninstall", "mods_uninstall", R"({"refs":["c1/dd"]})"},
                      LibraryChange{"pin", "mod_pin", R"({"modRef":"a1/bb","version":"1.0.0"})"},
                      LibraryChange{"move", "load_order_move", R"({"modRef":"a1/bb","position":3})"},
                      LibraryChange{"lock", "load_order_set_locked", R"({"modRef":"c1/dd","locked":true})"},
                      LibraryChange{"profile_switch", "profiles_switch", R"({"id":"p2"})"}),
    [](const ::testing::TestParamInfo<LibraryChange>& info) { return std::string(info.param.name); });


// Changes the library gets from outside the page's commands (the catalogue's details of a version,
// an update check, a new version, the mod's own record): the list keeps the items of the mods
// whose records did not change, and the one whose record did is built again.
struct RecordChange {
  const char* name;
  std::function<void(core_types::LibraryRepo&, const std::string& version_of_c)> change;
};

void PrintTo(const RecordChange& change, std::ostream* out) { *out << change.name; }

class ModListAfterRecordChanges : public LibraryCommands, public ::testing::WithParamInterface<RecordChange> {};

TEST_P(ModListAfterRecordChanges, MatchABackendThatReadNothingYet) {
  mod("a1/bb", "Alpha", {}, {{"a.ini", "a"}});
  mod("c1/dd", "Charlie", {}, {{"c.ini", "c"}});
  mod("e1/ff", "Echo", {}, {{"e.ini", "e"}});
  use_entries({in_profile("a1/bb"), in_profile("c1/dd"), in_profile("e1/ff", false)});
  const std::string before = library_answers(*dispatcher);  // read, and kept
  ASSERT_EQ(before, fresh_answers());
  GetParam().change(*repo, version_id("c1/dd"));
  const std::string after = fresh_answers();
  EXPECT_NE(after, before) << "the change changed nothing";
  EXPECT_EQ(library_answers(*dispatcher), after);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ModListAfterRecordChanges,
    ::testing::Values(
        RecordChange{"catalogue_details",
                     [](core_types::LibraryRepo& repo, const std::string& version) {
                       core_types::RemoteMeta meta;
                       meta.author = "Someone Else";
                       meta.thumbnail_url = "https://cdn.example/c.png";
                       meta.verified_creator = true;
                       ASSERT_TRUE(repo.set_remote_meta("i1", version, meta));
                     }},
        RecordChange{"update_offered",
                     [](core_types::LibraryRepo& repo, const std::string&) {
                       core_types::UpdateCandidate offered;
                       offered.ref = core::test::ref("c1/dd");
                       offered.from = platform::Version::parse("1.0.0").value();
                       offered.to = platform::Version::parse("2.0.0").value();
                       offered.version_id = "remote-2";
                       offered.compatible = true;
                       ASSERT_TRUE(core::store_update_candidates(repo, "i1", {offered}));
                     }},
        RecordChange{"newer_version_kept",
                     [](core_types::LibraryRepo& repo, const std::string& version) {
                       auto older = repo.get_version("i1", version).value().value();
                       older.id = "v-c1-0";
                       older.version = platform::Version::parse("0.9.0").value();
                       older.staging_path = older.staging_path.parent_path() / older.id;
                       ASSERT_TRUE(repo.save_version(older, repo.list_version_files("i1", version).value()));
                     }},
        RecordChange{"update_policy",
                     [](core_types::LibraryRepo& repo, const std::string&) {
                       auto mod = repo.find_mod("i1", core::test::ref("c1/dd")).value().value();
                       mod.update_policy = core_types::UpdatePolicy::Pinned;
                       mod.pinned_version = platform::Version::parse("1.0.0").value();
                       ASSERT_TRUE(repo.save_mod(mod));
                     }}),
    [](const ::testing::TestParamInfo<RecordChange>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qv::commands
