// Core events turned into the page's events, with a recording sink.
#include "qv/backend/studio/studio_status_records.hpp"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include "qv/backend/account/auth_state_reshape.hpp"
#include "qv/backend/jobs/ui_event_hub.hpp"
#include "qv/net/uploads/upload_manager.hpp"
#include "qv/platform/log.hpp"
#include "qv/platform/time.hpp"

namespace qv::backend {
namespace {

class RecordingSink final : public UiEventSink {
 public:
  void emit_library_changed(std::string_view install_id, std::vector<std::string> refs) override {
    library.emplace_back(std::string(install_id), std::move(refs));
  }
  void emit_game_state(const GameState& state) override { games.push_back(state); }
  void emit_auth_state(const AuthState& state) override { auth.push_back(state); }
  void emit_downloads_changed(const std::vector<core_types::DownloadItem>& items) override { downloads.push_back(items); }
  void emit_upload_state(const UploadState& state) override { uploads.push_back(state); }

  std::vector<std::pair<std::string, std::vector<std::string>>> library;
  std::vector<GameState> games;
  std::vector<AuthState> auth;
  std::vector<std::vector<core_types::DownloadItem>> downloads;
  std::vector<UploadState> uploads;
};

class SavedUploads final : public net::UploadStore {
 public:
  void save(const net::PersistedUpload&) override {}
  void remove(const std::string&) override {}
  std::vector<net::PersistedUpload> load_all() override { return saved; }
  std::vector<net::PersistedUpload> saved;
};

net::PersistedUpload saved_upload(std::string id, std::string version, std::string path, net::UploadRole role) {
  net::PersistedUpload u;
  u.upload_id = std::move(id);
  u.version_id = std::move(version);
  u.size = 10;
  u.package_path = std::move(path);
  u.sha256 = std::string(64, 'a');
  u.part_size = 10;
  u.role = role;
  return u;
}

class ListedDownloads final : public core::DownloadQueue {
 public:
  core_types::CoreResult<std::string> enqueue(core::DownloadRequest) override { return "d"; }
  core_types::CoreResult<void> pause(const std::string&) override { return {}; }
  core_types::CoreResult<void> resume(const std::string&) override { return {}; }
  core_types::CoreResult<void> cancel(const std::string&) override { return {}; }
  std::vector<core::DownloadEntry> list() override { return entries; }
  core_types::CoreResult<std::optional<std::string>> reuse(const core::DownloadRequest&) override { return std::nullopt; }
  core_types::CoreResult<std::filesystem::path> wait(const std::string&, std::shared_ptr<const std::atomic<bool>>) override {
    return std::filesystem::path();
  }
  std::vector<core::DownloadEntry> entries;
};

core::AuthUser ada() {
  core::AuthUser u;
  u.id = "user_1";
  u.email = "ada@example.com";
  return u;
}

TEST(UiEventHub, LibraryEventsCarryTheirRefsOrNone) {
  auto sink = std::make_shared<RecordingSink>();
  UiEventHub hub(sink);
  hub.forward_core_event(core::ModsChanged{"i1", {manifest::RefParts{"alice", "cars"}, manifest::RefParts{"bob", "trees"}}});
  hub.forward_core_event(core::LibraryChanged{"i1", std::nullopt});
  hub.forward_core_event(core::InstallAdded{"i2", "p1"});
  hub.forward_core_event(core::ModsChanged{"i3", {}});
  using Changed = std::pair<std::string, std::vector<std::string>>;
  EXPECT_EQ(sink->library, (std::vector<Changed>{{"i1", {"alice/cars", "bob/trees"}}, {"i1", {}}, {"i2", {}}, {"i3", {}}}));
}

TEST(UiEventHub, ANewDefinitionIsLoggedAndSendsNothingToThePage) {
  auto sink = std::make_shared<RecordingSink>();
  UiEventHub hub(sink);
  platform::LogCapture log;
  hub.forward_core_event(core::DefinitionUpdated{7});
  EXPECT_TRUE(log.has_message("game support definition updated"));
  EXPECT_TRUE(sink->library.empty() && sink->games.empty() && sink->auth.empty() && sink->downloads.empty());
}

TEST(UiEventHub, DownloadsArePublishedOnlyWhileTheManagerLives) {
  auto sink = std::make_shared<RecordingSink>();
  UiEventHub hub(sink);
  hub.publish_downloads();  // before the manager exists
  EXPECT_TRUE(sink->downloads.empty());
  auto downloads = std::make_shared<ListedDownloads>();
  downloads->entries.resize(2);
  downloads->entries[0].id = "d1";
  downloads->entries[1].id = "d2";
  hub.set_downloads(downloads);
  hub.set_downloads(std::make_shared<ListedDownloads>());  // the cell is set once
  hub.forward_core_event(core::DownloadsChanged{});
  ASSERT_EQ(sink->downloads.size(), 1u);
  ASSERT_EQ(sink->downloads[0].size(), 2u);
  EXPECT_EQ(sink->downloads[0][1].id, "d2");
  downloads.reset();
  hub.publish_downloads();
  EXPECT_EQ(sink->downloads.size(), 1u);
}

TEST(UiEventHub, AuthStateIsSentThenTheHookRunsEvenWithoutABackend) {
  auto sink = std::make_shared<RecordingSink>();
  UiEventHub hub(sink);
  int woken = 0;
  {
    auto backend = std::make_shared<int>(0);
    std::weak_ptr<int> weak = backend;
    hub.set_auth_change_hook([weak, &woken] {
      if (weak.lock()) ++woken;
    });
    hub.forward_core_event(core::AuthChanged{core::session_state::SignedIn{ada()}});
  }
  const auto until = *platform::parse_rfc3339("2026-03-01T10:00:00Z");
  hub.forward_core_event(core::AuthChanged{core::session_state::OfflineGrace{ada(), until}});  // the backend is gone
  EXPECT_EQ(woken, 1);
  ASSERT_EQ(sink->auth.size(), 2u);
  EXPECT_EQ(sink->auth[0], (AuthState{AuthSignedIn{ada()}}));
  EXPECT_EQ(sink->auth[1], (AuthState{AuthOfflineGrace{ada(), "2026-03-01T10:00:00Z"}}));
  EXPECT_EQ(reshape_auth_state(core::session_state::SigningIn{core::SignInMethod::Device, "ABCD", "https://x"}),
            (AuthState{AuthSigningIn{SignInMethod::device, "ABCD", "https://x"}}));
}

TEST(UiEventHub, UploadChangesCarryTheFilesOfTheSameVersion) {
  auto sink = std::make_shared<RecordingSink>();
  UiEventHub hub(sink);
  const net::UploadProgress changed{"u1", "v1", std::nullopt, 5, 10, net::UploadPhase::Uploading};
  hub.on_upload_event(changed);  // no manager yet: the upload alone
  ASSERT_EQ(sink->uploads.size(), 1u);
  EXPECT_EQ(sink->uploads[0].upload_id, "u1");
  EXPECT_EQ(sink->uploads[0].sent_bytes, 5u);
  EXPECT_TRUE(sink->uploads[0].files.empty());

  asio::io_context io;
  auto store = std::make_shared<SavedUploads>();
  store->saved = {saved_upload("u1", "v1", "/p/main.qorv", net::UploadRole::Primary),
                  saved_upload("u2", "v1", "/p/extra.zip", net::UploadRole::Optional),
                  saved_upload("u3", "v2", "/p/other.qorv", net::UploadRole::Primary)};
  auto config = net::ClientConfig::create("http://127.0.0.1:1", "1.0.0", "stable", "install-1");
  ASSERT_TRUE(config);
  net::UploadDeps deps;
  deps.tasks = io.get_executor();
  deps.store = store;
  auto manager = net::UploadManager::create(
      net::ApiClient(net::ApiHttpClient{}, *config, std::make_shared<net::NoTokenProvider>()), {}, std::move(deps));
  hub.set_uploads(manager);
  hub.on_upload_event(changed);
  ASSERT_EQ(sink->uploads.size(), 2u);
  const auto& files = sink->uploads[1].files;
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].upload_id, "u1");
  EXPECT_EQ(files[0].role, "primary");
  EXPECT_EQ(files[0].filename, "main.qorv");
  EXPECT_EQ(files[1].upload_id, "u2");
  EXPECT_EQ(files[1].role, "optional");
  EXPECT_EQ(files[1].filename, "extra.zip");

  // The core's upload-changed event, as the manager's changes arrive, is answered the same way.
  hub.forward_core_event(core::UploadChanged{changed});
  ASSERT_EQ(sink->uploads.size(), 3u);
  EXPECT_EQ(sink->uploads[2].upload_id, "u1");
  EXPECT_EQ(sink->uploads[2].sent_bytes, sink->uploads[1].sent_bytes);
  ASSERT_EQ(sink->uploads[2].files.size(), 2u);
  EXPECT_EQ(sink->uploads[2].files[1].upload_id, "u2");
}

TEST(UiEventHub, GameStateCarriesTheBuild) {
  auto sink = std::make_shared<RecordingSink>();
  UiEventHub hub(sink);
  const core_types::BuildIdentity build{std::vector<std::uint32_t>{1, 0, 118, 2}, std::nullopt, core_types::BuildStatus::Known};
  hub.forward_core_event(core::GameStateChanged{"i1", build, true});
  ASSERT_EQ(sink->games.size(), 1u);
  EXPECT_EQ(sink->games[0].install_id, "i1");
  EXPECT_TRUE(sink->games[0].running);
  EXPECT_EQ(sink->games[0].build, (GameBuildState{"1.0.118.2", BuildStatus::Known}));
}

}  // namespace
}  // namespace qv::backend
