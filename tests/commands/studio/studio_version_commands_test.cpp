// The studio's package and version commands through the dispatcher with JSON arguments, over a
// real backend on a temporary data folder (a real library.db and upload manager), the web API and
// its upload endpoints as a fake on 127.0.0.1 that records every request, and the in-memory
// credential store. Uploads wait on a timer that takes at most a few milliseconds.
#include "../../support/stored_zip.hpp"

#include "qv/commands/studio/studio_version_commands.hpp"

#include <gtest/gtest.h>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

#include "../../net/fake_web_api.hpp"
#include "qv/backend/real_backend/real_backend_start.hpp"
#include "qv/backend/studio/studio_package_build.hpp"
#include "qv/commands/backend_event_sink.hpp"
#include "qv/commands/desktop/path_rules.hpp"
#include "qv/commands/desktop/picked_paths.hpp"
#include "qv/core/session/auth_service.hpp"
#include "../../support/memory_secret_store.hpp"
#include "qv/net/uploads/upload_manager.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/json/write.hpp"
#include "qv/platform/log.hpp"
#include "repo_fixture.hpp"
#include "signed_in_user.hpp"

namespace qv::commands {
namespace {

using namespace std::chrono_literals;
using net::testing::json_reply;
using net::testing::Reply;

constexpr std::string_view kSignedUrl = "https://cdn.example.test/put/obj?X-Amz-Signature=SIGNED-SECRET-7f3a";

// Every event the page would get, as "name payload".
class RecordingEvents final : public EventSink {
 public:
  void emit(std::string_view event, json::JsonValue payload) override {
    std::lock_guard lock(mutex_);
    seen_.push_back(std::string(event) + " " + json::to_compact(payload));
  }
  std::vector<std::string> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> seen_;
};

// Waits as asked, but never longer than 2 ms.
class BriefSleeper final : public platform::Sleeper {
 public:
  asio::awaitable<void> sleep(std::chrono::nanoseconds delay) override {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    timer.expires_after(std::min<std::chrono::nanoseconds>(delay, 2ms));
    co_await timer.async_wait(asio::use_awaitable);
  }
};

template <class F>
bool eventually(F done) {
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

std::string manifest_text(std::string_view version) {
  return fmt::format(R"({{"schemaVersion":3,"id":"me/boats","name":"Boats","version":"{}","kind":"asset-pack",)"
                     R"("summary":"s","authors":[{{"name":"me"}}],"license":"MIT","categories":["tools"],)"
                     R"("install":[{{"from":"content/","to":"mods:/"}}],"game":{{"id":"gta6","builds":">=1.0.120"}}}})",
                     version);
}

class StudioVersionCommands : public store::test::RepoTest {
 protected:
  void SetUp() override {
    RepoTest::SetUp();
    config.data_dir = dir.path() / "data";
    config.logs_dir = dir.path() / "logs";
    config.api_base_url = api.base_url();
    config.app_version = "1.0.0";
    backend::WiringOptions options;
    options.secrets = std::make_shared<core_types::MemorySecretStore>();
    options.sleeper = std::make_shared<BriefSleeper>();
    backend = backend::start_real_backend(backend_event_sink(events), config, {}, runtime, options);
    ASSERT_FALSE(backend->in_recovery_mode()) << backend->services().error().message;
    backend->services()->get().auth->mark_restored();
    state = std::make_unique<AppState>(config, backend);
    CommandTable table;
    add_studio_version_commands(table, *state, runtime);
    dispatcher = std::make_unique<Dispatcher>(std::move(table), runtime.executor());
    builds = backend::studio_build_folder(config.data_dir);
    std::filesystem::create_directories(builds);
    outside = dir.path() / "outside";
    std::filesystem::create_directories(outside);
  }
  void TearDown() override {
    // Upload tasks still waiting for their control would keep the backend alive past the runtime.
    if (auto wired = backend->services(); wired && wired->get().uploads) {
      const auto& manager = wired->get().uploads;
      manager->close();
      EXPECT_TRUE(eventually([&] {
        const auto views = manager->snapshot();
        return std::ranges::none_of(views, [&](const net::UploadView& v) { return manager->task_running(v.progress.upload_id); });
      }));
    }
    runtime.stop();
  }

  void sign_in() {
    ASSERT_TRUE(backend->services()->get().auth->complete_sign_in(test_accounts::ada_signed_in(platform::now(), "access-1", "rt-1")));
  }

  // "ok <reply>" or "err <reply>".
  std::string call(std::string_view name, const json::JsonValue& args) {
    auto done = std::make_shared<std::promise<CommandReply>>();
    auto answer = done->get_future();
    const bool known = dispatcher->dispatch_command(
        CommandCall{std::string(name), CallArgs(args), [done](CommandReply r) { done->set_value(std::move(r)); }, nullptr});
    if (!known) return "<unknown command>";
    if (answer.wait_for(20s) != std::future_status::ready) return "<no reply>";
    CommandReply reply = answer.get();
    return (reply.ok ? "ok " : "err ") + reply.json_text();
  }
  std::string call_text(std::string_view name, std::string_view args) {
    auto parsed = json::parse(args);
    EXPECT_TRUE(parsed) << args;
    return call(name, parsed ? *parsed : json::JsonValue());
  }

  // Each request other than the account reads as "METHOD target body".
  std::vector<std::string> seen(std::string_view prefix = "") {
    std::vector<std::string> out;
    for (const auto& r : api.requests()) {
      if (r.target.starts_with("/v1/me")) continue;
      if (!r.target.starts_with(prefix)) continue;
      out.push_back(r.method + " " + r.target + (r.body.empty() ? "" : " " + r.body));
    }
    return out;
  }

  std::filesystem::path write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  std::filesystem::path picked(const std::filesystem::path& path, std::string_view bytes = "data") {
    write_file(path, bytes);
    remember_picked_path(path.string());
    return path;
  }
  std::filesystem::path built_package(std::string_view name, std::string_view version) {
    const auto path = builds / name;
    qv::testing::write_stored_zip(path, {{"quorvel.json", manifest_text(version)}, {"content/boat.txt", std::string(300, 'b')}});
    return path;
  }

  std::shared_ptr<net::UploadManager> uploads() { return backend->services()->get().uploads; }

  // The upload endpoints: each start gets "up-<n>" with parts of 64 bytes; every part and
  // completion is accepted, and the version's status is "in_review".
  void serve_uploads(const std::string& version_id) {
    api.on("POST", "/v1/versions/" + version_id + "/uploads", [this](const httplib::Request& req) {
      auto body = json::parse(req.body);
      const std::uint64_t size = body && body->find("size") ? *body->find("size")->as_unsigned() : 0;
      const int n = ++starts_;
      const std::string id = "up-" + std::to_string(n);
      const std::uint64_t count = (size + 63) / 64;
      for (std::uint64_t part = 1; part <= count; ++part) {
        api.on("PUT", fmt::format("/v1/uploads/{}/parts/{}", id, part), [this, id, part](const httplib::Request&) {
          if (id == drop_upload_ && part == 2 && !dropped_.exchange(true)) return Reply{200, "", {}, "application/json", true};
          return json_reply(fmt::format(R"({{"n":{},"etag":"e{}"}})", part, part));
        });
      }
      api.on("POST", "/v1/uploads/" + id + "/complete", json_reply(R"({"processingId":"proc-1"})"));
      return json_reply(fmt::format(R"({{"uploadId":"{}","partSize":64,"partCount":{},"receivedParts":[],"url":"{}"}})", id,
                                    count, kSignedUrl));
    });
    api.on("GET", "/v1/versions/" + version_id + "/status",
           json_reply(fmt::format(R"({{"id":"{}","status":"in_review","steps":[],"validation":[],"downloadUrl":"{}"}})",
                                  version_id, kSignedUrl)));
  }

  platform::Runtime runtime{2, 4};
  net::testing::FakeWebApi api;
  std::shared_ptr<RecordingEvents> events = std::make_shared<RecordingEvents>();
  shell_core::StartupConfig config;
  backend::RealBackendHandle backend;
  std::unique_ptr<AppState> state;
  std::unique_ptr<Dispatcher> dispatcher;
  std::filesystem::path builds;
  std::filesystem::path outside;
  std::atomic<int> starts_{0};
  std::string drop_upload_;
  std::atomic<bool> dropped_{false};
};

std::string refusal(std::string_view code, std::string_view message) {
  return fmt::format(R"(err {{"code":"{}","message":"{}"}})", code, message);
}

json::JsonValue args_of(std::initializer_list<json::Member> members) { return json::JsonValue(json::Object(members)); }

TEST_F(StudioVersionCommands, InspectionTakesBuildsFreelyAndOtherPackagesOnlyWhenPicked) {
  const auto built = built_package("boats-1.2.0.qorv", "1.2.0");
  auto ok = call("studio_package_inspect", args_of({{"path", built.string()}}));
  ASSERT_TRUE(ok.starts_with("ok ")) << ok;
  auto answer = json::parse(ok.substr(3));
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer->find("path")->as_string(), built.string());
  EXPECT_EQ(*answer->find("filesCount")->as_unsigned(), 1u);
  EXPECT_EQ(*answer->find("version")->as_string(), "1.2.0");
  EXPECT_EQ(*answer->find("sizeBytes")->as_unsigned(), std::filesystem::file_size(built));

  // Elsewhere the extension counts in any case, and only a picked file passes.
  for (const auto* name : {"PKG.QORV", "x.Zip"}) {
    const auto copy = outside / name;
    std::filesystem::copy_file(built, copy);
    EXPECT_EQ(call("studio_package_inspect", args_of({{"path", copy.string()}})),
              refusal("PERMISSION_DENIED", "Choose the package again with the picker (or drop it on the window)."))
        << name;
    remember_picked_path(copy.string());
    EXPECT_TRUE(call("studio_package_inspect", args_of({{"path", copy.string()}})).starts_with("ok ")) << name;
  }
  for (const auto* name : {"pack.7z", "pack"}) {
    const auto file = picked(outside / name);
    EXPECT_EQ(call("studio_package_inspect", args_of({{"path", file.string()}})),
              refusal("VALIDATION", "Pick a .qorv or .zip file."))
        << name;
  }
  // A link inside the build folder that leads elsewhere is not inside it.
  const auto elsewhere = outside / "elsewhere.zip";
  std::filesystem::copy_file(built, elsewhere);
  std::filesystem::create_symlink(elsewhere, builds / "link.zip");
  EXPECT_EQ(call("studio_package_inspect", args_of({{"path", (builds / "link.zip").string()}})),
            refusal("PERMISSION_DENIED", "Choose the package again with the picker (or drop it on the window)."));

  // A ZIP without a manifest: one issue, no version; needs neither the account nor the library.
  qv::testing::write_stored_zip(builds / "plain.zip", {{"content/a.txt", "a"}, {"content/b.txt", "b"}});
  EXPECT_EQ(call("studio_package_inspect", args_of({{"path", (builds / "plain.zip").string()}})),
            fmt::format(R"(ok {{"path":"{}","sha256":"{}","sizeBytes":{},"filesCount":2,"issues":[{{"severity":"error",)"
                        R"("path":"quorvel.json","message":"The package has no readable manifest: `quorvel.json` not found at the archive root"}}]}})",
                        (builds / "plain.zip").string(), *archive::hash_file(builds / "plain.zip"),
                        std::filesystem::file_size(builds / "plain.zip")));
  EXPECT_EQ(call_text("studio_package_inspect", "{}"),
            R"(err "invalid args `path` for command `studio_package_inspect`: command studio_package_inspect missing required key path")");
}

TEST(StudioBuiltPackageRule, AnOldPickIsRefusedUnlessAcceptedBefore) {
  std::chrono::steady_clock::time_point now{std::chrono::seconds(100000)};
  PickedPaths picks([&] { return now; });
  PathRules rules(picks, [] { return std::vector<MountEntry>{}; });
  picks.remember_picked_path("/home/u/old.zip");
  picks.remember_picked_path("/home/u/used.zip");
  ASSERT_TRUE(rules.check_picked_built_package("/home/u/used.zip", "/data/studio/builds"));
  now += 901s;
  auto old = rules.check_picked_built_package("/home/u/old.zip", "/data/studio/builds");
  ASSERT_FALSE(old);
  EXPECT_EQ(old.error().code, backend::ErrorCode::PermissionDenied);
  EXPECT_TRUE(rules.check_picked_built_package("/home/u/used.zip", "/data/studio/builds"));
  EXPECT_TRUE(rules.check_picked_built_package("/data/studio/builds/any.qorv", "/data/studio/builds"));
}

TEST_F(StudioVersionCommands, TestInstallNeedsAnAccountAndAGameInstall) {
  const auto built = built_package("boats-1.0.0.qorv", "1.0.0");
  const json::JsonValue args = args_of({{"packagePath", built.string()}});
  EXPECT_EQ(call("studio_test_install", args), refusal("NOT_SIGNED_IN", "Sign in to Quorvel to do this."));
  sign_in();
  EXPECT_EQ(call("studio_test_install", args),
            refusal("GAME_NOT_FOUND", "The game could not be found: no game install was added yet"));
  std::filesystem::create_directories(builds / "folder.qorv");
  EXPECT_EQ(call("studio_test_install", args_of({{"packagePath", (builds / "folder.qorv").string()}})),
            refusal("NOT_FOUND", "Package not found: " + (builds / "folder.qorv").string()));
}

TEST_F(StudioVersionCommands, PublishChecksEveryFileBeforeAnythingIsSent) {
  sign_in();
  const auto built = built_package("boats-1.2.0.qorv", "1.2.0");
  const auto base = [&](json::JsonValue extras) {
    json::Object a{{"projectId", "p1"}, {"packagePath", built.string()}, {"changelog", "Fixes"}, {"channel", "beta"}};
    if (!extras.is_null()) a.insert_or_assign("extraFiles", std::move(extras));
    return json::JsonValue(std::move(a));
  };
  // A bad extension is refused by the command body, before the backend hashes anything.
  const auto text = picked(outside / "a/Notes.txt", "notes");
  const auto exe = picked(outside / "tool.exe");
  EXPECT_EQ(call("studio_publish", base(json::Array{text.string(), exe.string()})),
            refusal("VALIDATION", "Extra files can be ZIP, PDF, text, Markdown, INI, JSON, PNG or JPEG files."));
  EXPECT_EQ(call("studio_publish", base(json::Array{(outside / "never-picked.txt").string()})),
            refusal("PERMISSION_DENIED", "Choose the file again with the picker (or drop it on the window)."));
  // Six extra files pass the command and fail on their number in the backend.
  json::Array six;
  for (int i = 0; i < 6; ++i) six.emplace_back(picked(outside / fmt::format("f{}.md", i)).string());
  EXPECT_EQ(call("studio_publish", base(json::JsonValue(six))), refusal("VALIDATION", "A version can have at most 5 extra files."));
  const auto twin = picked(outside / "b/notes.TXT", "other");
  EXPECT_EQ(call("studio_publish", base(json::Array{text.string(), twin.string()})),
            refusal("VALIDATION", "Two extra files are named notes.TXT. Rename one of them."));
  EXPECT_TRUE(seen().empty());
}

TEST_F(StudioVersionCommands, PublishWithoutExtraFilesAndOfAFileThatIsNoArchive) {
  sign_in();
  serve_uploads("v1");
  serve_uploads("v2");
  api.on("POST", "/v1/projects/p1/versions", [this](const httplib::Request&) {
    return json_reply(starts_ < 1 ? R"({"id":"v1"})" : R"({"id":"v2"})");
  });
  const auto built = built_package("boats-1.2.0.qorv", "1.2.0");
  // "extraFiles" absent and empty alike: one upload, no "files".
  for (const auto& extras : {json::JsonValue(), json::JsonValue(json::Array{})}) {
    json::Object a{{"projectId", "p1"}, {"packagePath", built.string()}, {"changelog", ""}, {"channel", "release"},
                   {"gameBuilds", "1.0.120.5"}};
    if (!extras.is_null()) a.insert_or_assign("extraFiles", extras);
    auto reply = call("studio_publish", json::JsonValue(std::move(a)));
    ASSERT_TRUE(reply.starts_with("ok ")) << reply;
    EXPECT_EQ(reply.find("\"files\""), std::string::npos) << reply;
    EXPECT_NE(reply.find(R"("state":)"), std::string::npos);
  }
  // The manifest declares >=1.0.120: nothing to add, so no PATCH.
  EXPECT_EQ(seen("/v1/projects").front(), R"(POST /v1/projects/p1/versions {"changelogMd":"","channel":"release","version":"1.2.0"})");
  EXPECT_TRUE(api.requests_to("PATCH", "/v1/versions/v1").empty());

  // A package that is no archive is still published with its hashes, without a version.
  const auto broken = write_file(builds / "broken.zip", "this is not a zip file");
  api.on("POST", "/v1/projects/p2/versions", json_reply(R"({"id":"v1"})"));
  api.on("PATCH", "/v1/versions/v1", json_reply(R"({"id":"v1"})"));
  auto reply = call("studio_publish", args_of({{"projectId", "p2"}, {"packagePath", broken.string()}, {"changelog", "c"},
                                                {"channel", "alpha"}, {"gameBuilds", "1.0.120"}}));
  ASSERT_TRUE(reply.starts_with("ok ")) << reply;
  EXPECT_EQ(seen("/v1/projects/p2"), (std::vector<std::string>{R"(POST /v1/projects/p2/versions {"changelogMd":"c","channel":"alpha"})"}));
  EXPECT_EQ(api.requests_to("PATCH", "/v1/versions/v1").at(0).body, R"({"addBuilds":["1.0.120"]})");
  const auto starts = api.requests_to("POST", "/v1/versions/v1/uploads");
  ASSERT_FALSE(starts.empty());
  EXPECT_NE(starts.back().body.find(*archive::hash_file(broken)), std::string::npos) << starts.back().body;

  // A reply to the POST without a string id.
  api.on("POST", "/v1/projects/p3/versions", json_reply(R"({"id":7})"));
  EXPECT_EQ(call("studio_publish", args_of({{"projectId", "p3"}, {"packagePath", built.string()}, {"changelog", "c"},
                                            {"channel", "alpha"}})),
            refusal("INTERNAL", "the platform returned a version without an id"));
}

TEST_F(StudioVersionCommands, AnExistingDraftOfTheSameNumberIsReused) {
  sign_in();
  serve_uploads("d2");
  api.on("POST", "/v1/projects/p1/versions",
         json_reply(R"({"title":"Conflict","status":409,"code":"version-exists"})", 409));
  api.on("GET", "/v1/projects/p1/versions",
         json_reply(R"({"items":[{"id":"d1","version":"1.2.0","channel":"beta","status":"published","createdAt":"t"},)"
                    R"({"id":"d2","version":"1.2.0","channel":"beta","status":"draft","createdAt":"t","files":[)"
                    R"({"id":"f1","role":"optional","filename":"readme.txt","state":"uploaded"},)"
                    R"({"id":"f2","role":"optional","filename":"old.png","state":"uploading"},)"
                    R"({"id":"f3","role":"optional","filename":"guide.pdf","state":"uploaded"}]}]})"));
  api.on("DELETE", "/v1/versions/d2/files/f1", Reply{204, "", {}, "application/json"});
  api.on("DELETE", "/v1/versions/d2/files/f2", json_reply(R"({"title":"Not Found","status":404})", 404));
  api.on("PATCH", "/v1/versions/d2", json_reply("{}"));
  const auto built = built_package("boats-1.2.0.qorv", "1.2.0");
  const auto readme = picked(outside / "README.TXT", "read me");
  auto reply = call("studio_publish", args_of({{"projectId", "p1"}, {"packagePath", built.string()}, {"changelog", "Again"},
                                                {"channel", "beta"}, {"extraFiles", json::Array{readme.string()}}}));
  ASSERT_TRUE(reply.starts_with("ok ")) << reply;
  EXPECT_EQ(seen("/v1/versions/d2/files"),
            (std::vector<std::string>{"DELETE /v1/versions/d2/files/f1", "DELETE /v1/versions/d2/files/f2"}));
  EXPECT_EQ(api.requests_to("PATCH", "/v1/versions/d2").at(0).body, R"({"changelogMd":"Again","channel":"beta"})");
  EXPECT_NE(reply.find(R"("versionId":"d2")"), std::string::npos) << reply;

  // Only an "in_review" version of that number: the POST's error stands and nothing is deleted.
  api.on("GET", "/v1/projects/p1/versions",
         json_reply(R"({"items":[{"id":"d3","version":"1.2.0","channel":"beta","status":"in_review","createdAt":"t"}]})"));
  EXPECT_EQ(call("studio_publish", args_of({{"projectId", "p1"}, {"packagePath", built.string()}, {"changelog", "Again"},
                                            {"channel", "beta"}})),
            R"x(err {"code":"CONFLICT","details":{"code":"version-exists","status":409},"message":"The platform returned an error (409): Conflict (409)"})x");
}

TEST_F(StudioVersionCommands, PublishedFilesUploadThroughADroppedPartAndTheVersionIsFollowedToReview) {
  platform::LogCapture logs;
  sign_in();
  serve_uploads("v1");
  drop_upload_ = "up-3";  // the package: registered after the two extra files
  api.on("POST", "/v1/projects/p1/versions", json_reply(fmt::format(R"({{"id":"v1","uploadUrl":"{}"}})", kSignedUrl)));
  api.on("PATCH", "/v1/versions/v1", json_reply(R"({"id":"v1"})"));
  const std::string stream =
      R"(event: status)" "\n" R"(data: {"id":"v1","status":"uploading","steps":[{"key":"upload","state":"running"}],"validation":[]})" "\n\n"
      R"(event: status)" "\n" R"(data: {"id":"v1","status":"processing","steps":[{"key":"upload","state":"done"}],"validation":[]})" "\n\n"
      R"(event: status)" "\n" R"(data: {"id":"v1","status":"in_review","steps":[{"key":"review","state":"running"}],"validation":[],"review":null})" "\n\n";
  api.on("GET", "/v1/versions/v1/events", Reply{200, stream, {}, "text/event-stream"});
  const auto built = built_package("boats-1.2.0.qorv", "1.2.0");
  const auto notes = picked(outside / "notes.txt", "some notes");
  const auto guide = picked(outside / "guide.md", "# guide");

  auto reply = call("studio_publish", args_of({{"projectId", "p1"}, {"packagePath", built.string()}, {"changelog", "First"},
                                                {"channel", "release"}, {"gameBuilds", "1.0.119, >=1.0.120"},
                                                {"extraFiles", json::Array{notes.string(), guide.string()}}}));
  ASSERT_TRUE(reply.starts_with("ok ")) << reply;
  auto answer = json::parse(reply.substr(3));
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer->find("uploadId")->as_string(), "up-3");
  const auto& files = *answer->find("files")->as_array();
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(*files[0].find("role")->as_string(), "primary");
  EXPECT_EQ(*files[1].find("filename")->as_string(), "guide.md");
  EXPECT_EQ(*files[2].find("filename")->as_string(), "notes.txt");
  EXPECT_EQ(api.requests_to("PATCH", "/v1/versions/v1").at(0).body, R"({"addBuilds":["1.0.119"]})");

  // Every file ends done; the dropped part was sent again.
  ASSERT_TRUE(eventually([&] {
    for (const auto& id : {"up-1", "up-2", "up-3"}) {
      auto p = uploads()->get(id);
      if (!p || p->phase != net::UploadPhase::Done) return false;
    }
    return true;
  }));
  EXPECT_EQ(api.requests_to("PUT", "/v1/uploads/up-3/parts/2").size(), 2u);
  ASSERT_TRUE(eventually([&] {
    for (const auto& e : events->seen()) {
      if (e.starts_with("studio://version-status") && e.find(R"("status":"in_review")") != std::string::npos) return true;
    }
    return false;
  }));
  std::vector<std::string> statuses;
  for (const auto& e : events->seen()) {
    if (e.starts_with("studio://version-status ")) {
      auto payload = json::parse(e.substr(std::string_view("studio://version-status ").size()));
      ASSERT_TRUE(payload);
      EXPECT_EQ(*payload->find("versionId")->as_string(), "v1");
      statuses.push_back(*payload->find("status")->find("status")->as_string());
    }
  }
  EXPECT_EQ(statuses, (std::vector<std::string>{"uploading", "processing", "in_review"}));
  // The upload's own "done" event, with its three files, comes once the last file's row is done;
  // it may reach the events after the version's review status.
  EXPECT_TRUE(eventually([&] {
    for (const auto& e : events->seen()) {
      if (!e.starts_with("studio://upload ")) continue;
      auto payload = json::parse(e.substr(std::string_view("studio://upload ").size()));
      if (!payload) return false;
      const auto* files_of_event = payload->find("files");
      if (*payload->find("uploadId")->as_string() == "up-3" && *payload->find("state")->as_string() == "done" &&
          files_of_event != nullptr && files_of_event->as_array()->size() == 3)
        return true;
    }
    return false;
  }));

  // The signed address the service handed out is nowhere in what the program logged or answered.
  EXPECT_FALSE(logs.contains("SIGNED-SECRET"));
  EXPECT_EQ(reply.find("SIGNED-SECRET"), std::string::npos);
  for (const auto& e : events->seen()) EXPECT_EQ(e.find("SIGNED-SECRET"), std::string::npos) << e;
}

TEST_F(StudioVersionCommands, UploadControlActsOnTheWholeVersion) {
  sign_in();
  EXPECT_EQ(call_text("studio_upload_pause", R"({"uploadId":"nope"})"), refusal("NOT_FOUND", "upload `nope` was not found."));
  const auto file = write_file(dir.path() / "pkg.zip", std::string(40, 'x'));
  const auto put = [&](std::string id, std::string version, net::UploadPhase phase, net::UploadRole role) {
    net::PersistedUpload u;
    u.upload_id = std::move(id);
    u.version_id = std::move(version);
    u.size = 40;
    u.phase = phase;
    u.package_path = file;
    u.sha256 = std::string(64, 'a');
    u.part_size = 4;
    u.role = role;
    uploads()->insert_registered(std::move(u));
  };
  // The package is uploading (no transfer runs) while an extra file is done: the pause succeeds.
  put("a-extra", "v1", net::UploadPhase::Done, net::UploadRole::Optional);
  put("b-pkg", "v1", net::UploadPhase::Uploading, net::UploadRole::Primary);
  EXPECT_EQ(call_text("studio_upload_pause", R"({"uploadId":"a-extra"})"), "ok null");
  // Every action fails: the given upload's own failure wins over the first in order.
  put("a-failed", "v2", net::UploadPhase::Failed, net::UploadRole::Optional);
  put("b-done", "v2", net::UploadPhase::Done, net::UploadRole::Primary);
  EXPECT_EQ(call_text("studio_upload_pause", R"({"uploadId":"b-done"})"), refusal("CONFLICT", "upload is Done"));
  EXPECT_EQ(call_text("studio_upload_resume", R"({"uploadId":"b-done"})"), "ok null");
  EXPECT_EQ(call_text("studio_upload_cancel", R"({"uploadId":"b-done"})"), "ok null");
  // A version whose uploads are all paused already: the pause succeeds and changes nothing.
  put("c-one", "v3", net::UploadPhase::Paused, net::UploadRole::Optional);
  put("c-two", "v3", net::UploadPhase::Paused, net::UploadRole::Primary);
  EXPECT_EQ(call_text("studio_upload_pause", R"({"uploadId":"c-two"})"), "ok null");
  EXPECT_EQ(uploads()->get("c-one")->phase, net::UploadPhase::Paused);
  // Pause refuses a failed and a processing upload alike: the given one's refusal is the answer.
  put("d-failed", "v4", net::UploadPhase::Failed, net::UploadRole::Optional);
  put("d-processing", "v4", net::UploadPhase::Processing, net::UploadRole::Primary);
  EXPECT_EQ(call_text("studio_upload_pause", R"({"uploadId":"d-processing"})"), refusal("CONFLICT", "upload is Processing"));
  // Cancel leaves the processing one as it is and cancels the failed one.
  EXPECT_EQ(call_text("studio_upload_cancel", R"({"uploadId":"d-processing"})"), "ok null");
  EXPECT_EQ(uploads()->get("d-failed")->error, "Upload cancelled");
  EXPECT_EQ(uploads()->get("d-processing")->phase, net::UploadPhase::Processing);
  EXPECT_EQ(call_text("studio_upload_cancel", R"({"uploadId":7})"),
            R"(err "invalid args `uploadId` for command `studio_upload_cancel`: invalid type: integer `7`, expected a string")");
}

TEST_F(StudioVersionCommands, VersionStatusIsReadWholeOrNotAtAll) {
  sign_in();
  api.on("GET", "/v1/versions/v1/status",
         json_reply(R"({"id":"v1","status":"processing","steps":[{"key":"scan","state":"running","extra":1}],"validation":[],"scan":null})"));
  api.on("GET", "/v1/versions/v2/status",
         json_reply(R"({"id":"v2","status":"processing","steps":[{"key":"scan","state":"stuck"}],"validation":[]})"));
  EXPECT_EQ(call_text("studio_version_status", R"({"versionId":"v1"})"),
            R"(ok {"id":"v1","version":null,"status":"processing","steps":[{"key":"scan","state":"running","message":null,"at":null}],"validation":[],"scan":null,"review":null})");
  const auto bad = call_text("studio_version_status", R"({"versionId":"v2"})");
  EXPECT_TRUE(bad.starts_with(R"(err {"code":"INTERNAL","message":"unexpected data shape: )")) << bad;
  // An id is one path segment; an id of dots would leave it.
  api.on("GET", "/v1/versions/a%2Fb+c/status", json_reply(R"({"id":"x","status":"draft","steps":[],"validation":[]})"));
  EXPECT_TRUE(call_text("studio_version_status", R"({"versionId":"a/b c"})").starts_with("ok "));
  EXPECT_EQ(call_text("studio_version_status", R"({"versionId":".."})"), refusal("VALIDATION", "That isn't a version id."));
}

TEST_F(StudioVersionCommands, VersionEditsSendOnlyWhatChanged) {
  sign_in();
  const std::string draft = R"({"id":"v1","version":"1.0.0","channel":"release","status":"published","createdAt":"2025-01-01T00:00:00Z",)"
                            R"("builds":["1.0.120"]})";
  api.on("PATCH", "/v1/versions/v1", json_reply(draft));
  api.on("GET", "/v1/versions/v1", json_reply(R"({"id":"v1","builds":[{"version":"1.0.120"}]})"));
  const std::string answer =
      R"(ok {"id":"v1","version":"1.0.0","channel":"release","status":"published","changelog":"","gameBuilds":"1.0.120",)"
      R"("sizeBytes":0,"downloads":0,"createdAt":"2025-01-01T00:00:00Z","publishedAt":"2025-01-01T00:00:00Z","yankReason":null})";
  EXPECT_EQ(call_text("studio_version_update", R"({"versionId":"v1"})"), answer);
  EXPECT_EQ(seen(), (std::vector<std::string>{"PATCH /v1/versions/v1 {}"}));

  // Characters outside the Basic Multilingual Plane count once each.
  const std::string astral = "\xF0\x9F\x9A\xA4";  // one speedboat
  std::string limit;
  for (int i = 0; i < 20'000; ++i) limit += astral;
  EXPECT_EQ(call("studio_version_update", args_of({{"versionId", "v1"}, {"changelog", limit}})), answer);
  EXPECT_EQ(seen().size(), 2u) << "a changelog alone makes no GET";
  EXPECT_EQ(call("studio_version_update", args_of({{"versionId", "v1"}, {"changelog", limit + "x"}})),
            refusal("VALIDATION", "The changelog can be at most 20,000 characters."));

  EXPECT_EQ(call_text("studio_version_update", R"({"versionId":"v1","gameBuilds":"1.0.120.0, 1.0.121"})"), answer);
  EXPECT_EQ(seen().back(), R"(PATCH /v1/versions/v1 {"addBuilds":["1.0.121"]})");
  EXPECT_EQ(call_text("studio_version_update", R"({"versionId":"v1","gameBuilds":"1.0.121"})"),
            refusal("VALIDATION", "Builds can only be added to a version, not removed: 1.0.120 stays listed. Yank the version if it doesn't work."));

  // The current builds can't be read: a debug record, and the update goes on as if there were none.
  {
    platform::LogCapture debug_records;
    api.on("GET", "/v1/versions/v1", json_reply(R"({"title":"Gone","status":404})", 404));
    EXPECT_EQ(call_text("studio_version_update", R"({"versionId":"v1","gameBuilds":"1.0.122"})"), answer);
    EXPECT_EQ(seen().back(), R"(PATCH /v1/versions/v1 {"addBuilds":["1.0.122"]})");
    const auto records = debug_records.records();
    const auto unavailable = std::ranges::find_if(records, [](const platform::LogRecord& r) {
      return r.message.starts_with("current builds of v1 unavailable: ");
    });
    ASSERT_NE(unavailable, records.end());
    EXPECT_EQ(unavailable->level, platform::LogLevel::debug);
    EXPECT_EQ(unavailable->target, "qv_app::backend::real::studio");
    EXPECT_EQ(unavailable->message, "current builds of v1 unavailable: Gone (404)");
  }

  api.on("POST", "/v1/versions/v1/yank", json_reply("{}"));
  EXPECT_EQ(call_text("studio_version_yank", R"({"versionId":"v1","reason":"  ab  "})"),
            refusal("VALIDATION", "Give a reason between 3 and 500 characters."));
  EXPECT_EQ(call_text("studio_version_yank", R"({"versionId":"v1","reason":"  broken saves  "})"), "ok null");
  EXPECT_EQ(seen().back(), R"(POST /v1/versions/v1/yank {"reason":"broken saves"})");
  api.on("DELETE", "/v1/versions/v1/files/f9", json_reply(R"({"title":"Not Found","status":404})", 404));
  EXPECT_EQ(call_text("studio_version_file_remove", R"({"versionId":"v1","fileId":"f9"})"), "ok null");
}

// A yank reason is counted in characters once trimmed of white space of any kind, and the trimmed
// one is sent; a reply without a JSON body is no success.
TEST_F(StudioVersionCommands, YankReasonsAreTrimmedAndCountedAndAnEmptyReplyFails) {
  sign_in();
  api.on("POST", "/v1/versions/v1/yank", json_reply("{}"));
  const std::string wide_space = "\xE3\x80\x80";  // an ideographic space
  const std::string refused = refusal("VALIDATION", "Give a reason between 3 and 500 characters.");
  const struct {
    std::string reason;
    std::optional<std::string> sent;  // none: refused
  } cases[] = {
      {wide_space + "ab" + wide_space, std::nullopt},
      {wide_space + "abc\t", "abc"},
      {"\n" + std::string(500, 'r') + " ", std::string(500, 'r')},
      {std::string(501, 'r'), std::nullopt},
  };
  for (const auto& c : cases) {
    const std::size_t before = seen().size();
    const auto answer = call("studio_version_yank", args_of({{"versionId", "v1"}, {"reason", c.reason}}));
    if (c.sent) {
      EXPECT_EQ(answer, "ok null") << c.reason;
      ASSERT_EQ(seen().size(), before + 1) << c.reason;
      EXPECT_EQ(seen().back(), "POST /v1/versions/v1/yank " + json::to_compact(json::JsonValue(json::Object{
                                                                  {"reason", json::JsonValue(*c.sent)}})));
    } else {
      EXPECT_EQ(answer, refused) << c.reason;
      EXPECT_EQ(seen().size(), before) << "nothing is sent for " << c.reason;
    }
  }
  Reply empty;
  empty.body = "";
  api.on("POST", "/v1/versions/v1/yank", empty);
  EXPECT_TRUE(call("studio_version_yank", args_of({{"versionId", "v1"}, {"reason", "broken saves"}})).starts_with("err "));
}

// The channel argument of a publish: its name, or the one-member object form with null; the
// refusal is the argument's, before anything is sent.
TEST_F(StudioVersionCommands, PublishReadsTheChannelByNameOrSingleKeyFormOnly) {
  sign_in();
  const auto built = built_package("boats-1.2.0.qorv", "1.2.0");
  // A reply without an id ends the publish right after the version is created.
  api.on("POST", "/v1/projects/p1/versions", json_reply(R"({"id":7})"));
  const auto publish = [&](std::string_view channel) {
    return call_text("studio_publish", fmt::format(R"({{"projectId":"p1","packagePath":{},"changelog":"c","channel":{}}})",
                                                   json::to_compact(json::JsonValue(built.string())), channel));
  };
  const std::string no_id = refusal("INTERNAL", "the platform returned a version without an id");
  const struct {
    std::string_view channel;
    std::string_view sent;  // the channel of the created version
  } good[] = {{R"("release")", "release"}, {R"("beta")", "beta"}, {R"("alpha")", "alpha"},
              {R"({"alpha":null})", "alpha"}, {R"({"beta":null})", "beta"}};
  for (const auto& c : good) {
    EXPECT_EQ(publish(c.channel), no_id) << c.channel;
    EXPECT_EQ(api.requests_to("POST", "/v1/projects/p1/versions").back().body,
              fmt::format(R"({{"changelogMd":"c","channel":"{}","version":"1.2.0"}})", c.sent))
        << c.channel;
  }
  const auto before = api.requests().size();
  const std::string prefix = "err \"invalid args `channel` for command `studio_publish`: ";
  const struct {
    std::string_view channel;
    std::string_view reason;
  } bad[] = {
      {R"("Beta")", "unknown variant `Beta`, expected one of `release`, `beta`, `alpha`"},
      {R"(" beta")", "unknown variant ` beta`, expected one of `release`, `beta`, `alpha`"},
      {R"({"stable":null})", "unknown variant `stable`, expected one of `release`, `beta`, `alpha`"},
      {R"({"beta":true})", "invalid type: boolean `true`, expected unit"},
      {R"({"beta":{}})", "invalid type: map, expected unit"},
      {R"({"beta":null,"alpha":null})", "invalid value: map, expected map with a single key"},
      {R"({})", "invalid value: map, expected map with a single key"},
      {R"(2)", "invalid type: integer `2`, expected string or map"},
      {R"(["beta"])", "invalid type: sequence, expected string or map"},
  };
  for (const auto& c : bad) EXPECT_EQ(publish(c.channel), prefix + std::string(c.reason) + "\"") << c.channel;
  EXPECT_EQ(api.requests().size(), before);
}

// A version's state and its scan's verdicts in the pipeline report: the text, or the one-member
// object form with null; anything else fails the whole report.
TEST_F(StudioVersionCommands, VersionStatusReadsStatesAndVerdictsByTheirTexts) {
  sign_in();
  const auto status_of = [&](std::string_view state, std::string_view verdict) {
    api.on("GET", "/v1/versions/v1/status",
           json_reply(fmt::format(R"({{"id":"v1","status":{},"steps":[],"validation":[],)"
                                  R"("scan":{{"verdict":"clean","engines":[{{"engine":"e1","verdict":{}}}]}}}})",
                                  state, verdict)));
    return call_text("studio_version_status", R"({"versionId":"v1"})");
  };
  const auto answer = [](std::string_view state, std::string_view verdict) {
    return fmt::format(R"(ok {{"id":"v1","version":null,"status":"{}","steps":[],"validation":[],)"
                       R"("scan":{{"verdict":"clean","engines":[{{"engine":"e1","verdict":"{}","signature":null}}]}},"review":null}})",
                       state, verdict);
  };
  const struct {
    std::string_view state, verdict, shown_state, shown_verdict;
  } good[] = {
      {R"("in_review")", R"("pending")", "in_review", "pending"},
      {R"("changes_requested")", R"("malicious")", "changes_requested", "malicious"},
      {R"({"yanked":null})", R"({"error":null})", "yanked", "error"},
      {R"("draft")", R"("suspicious")", "draft", "suspicious"},
  };
  for (const auto& c : good) EXPECT_EQ(status_of(c.state, c.verdict), answer(c.shown_state, c.shown_verdict)) << c.state;

  const std::string shape = R"(err {"code":"INTERNAL","message":"unexpected data shape: )";
  const std::string states = "expected one of `draft`, `uploading`, `processing`, `in_review`, `changes_requested`, "
                             "`published`, `rejected`, `yanked`";
  const struct {
    std::string_view state, verdict;
    std::string reason;
  } bad[] = {
      {R"("in-review")", R"("clean")", "unknown variant `in-review`, " + states},
      {R"("Published")", R"("clean")", "unknown variant `Published`, " + states},
      {R"({"draft":null,"yanked":null})", R"("clean")", "invalid value: map, expected map with a single key"},
      {R"({"yanked":"why"})", R"("clean")", "invalid type: string \"why\", expected unit"},
      {R"(null)", R"("clean")", "invalid type: null, expected string or map"},
      {R"("draft")", R"("Clean")",
       "unknown variant `Clean`, expected one of `pending`, `clean`, `suspicious`, `malicious`, `error`"},
      {R"("draft")", R"(1)", "invalid type: integer `1`, expected string or map"},
  };
  for (const auto& c : bad) {
    auto expected = json::to_compact(json::JsonValue(c.reason));
    EXPECT_EQ(status_of(c.state, c.verdict), shape + expected.substr(1, expected.size() - 2) + "\"}") << c.state << " " << c.verdict;
  }
}

// A changed version as the service answers it: "channel" and "status" by their texts or the
// one-member form, written back as texts; any other form fails the reply, with its position.
TEST_F(StudioVersionCommands, VersionUpdateReadsTheVersionsChannelAndState) {
  sign_in();
  const auto update = [&](std::string_view channel, std::string_view status) {
    api.on("PATCH", "/v1/versions/v1",
           json_reply(fmt::format(R"({{"id":"v1","channel":{},"status":{},"createdAt":"t"}})", channel, status)));
    return call_text("studio_version_update", R"({"versionId":"v1"})");
  };
  const auto answer = [](std::string_view channel, std::string_view status, std::string_view published_at) {
    return fmt::format(R"(ok {{"id":"v1","version":null,"channel":"{}","status":"{}","changelog":"","gameBuilds":"",)"
                       R"("sizeBytes":0,"downloads":0,"createdAt":"t","publishedAt":{},"yankReason":null}})",
                       channel, status, published_at);
  };
  EXPECT_EQ(update(R"("beta")", R"("in_review")"), answer("beta", "in_review", "null"));
  EXPECT_EQ(update(R"({"alpha":null})", R"({"published":null})"), answer("alpha", "published", R"("t")"));
  EXPECT_EQ(update(R"("release")", R"("yanked")"), answer("release", "yanked", R"("t")"));

  // The reader's own texts, placed in the reply's text.
  const struct {
    std::string_view channel, status;
    std::string_view reason;
  } bad[] = {
      {R"("Release")", R"("draft")", "unknown variant `Release`, expected one of `release`, `beta`, `alpha` at line 1 column 30"},
      {R"("release")", R"("in-review")",
       "unknown variant `in-review`, expected one of `draft`, `uploading`, `processing`, `in_review`, "
       "`changes_requested`, `published`, `rejected`, `yanked` at line 1 column 51"},
      {R"({"beta":null,"alpha":null})", R"("draft")", "expected value at line 1 column 33"},
      {R"("release")", R"(3)", "expected value at line 1 column 41"},
  };
  for (const auto& c : bad) {
    const auto reply = update(c.channel, c.status);
    EXPECT_TRUE(reply.starts_with(R"(err {"code":"API_ERROR","details":{"code":"bad_response","status":502},)")) << reply;
    EXPECT_TRUE(reply.ends_with("/v1/versions/v1: " + std::string(c.reason) + "\"}")) << reply;
  }
}

}  // namespace
}  // namespace qv::commands
