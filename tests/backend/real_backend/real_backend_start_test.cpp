// The start of the real backend over a temporary data folder: an open library, and recovery mode
// when the data folder or library.db cannot be used.
#include "../../store/player_library.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>

#include <asio/use_future.hpp>

#include "../../store/temp_dir.hpp"
#include "../../support/loopback_server.hpp"
#include "qv/backend/real_backend/install_id.hpp"
#include "qv/backend/real_backend/real_backend_start.hpp"
#include "qv/core/session/auth_service.hpp"
#include "../../support/memory_secret_store.hpp"
#include "qv/net/client/platform_client.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/json/write.hpp"
#include "qv/platform/log.hpp"
#include "qv/store/library_db.hpp"

namespace qv::backend {
namespace {
namespace fs = std::filesystem;
using store::test::write_file;

class RealBackendStart : public ::testing::Test {
 protected:
  shell_core::StartupConfig config_at(const fs::path& data) {
    shell_core::StartupConfig c;
    c.data_dir = data;
    c.logs_dir = data / "logs";
    c.api_base_url = "http://127.0.0.1:9";
    c.app_version = "1.0.0";
    return c;
  }
  RealBackendHandle start(const shell_core::StartupConfig& config, const ServiceOverrides& overrides = {}) {
    WiringOptions options;
    options.secrets = std::make_shared<core_types::MemorySecretStore>();
    return start_real_backend(nullptr, config, overrides, runtime, options);
  }
  store::test::TempDir dir;
  platform::Runtime runtime{1, 2};
};

TEST_F(RealBackendStart, AnOpenLibraryIsWiredAndItsSettingsRead) {
  auto backend = start(config_at(dir / "data"));
  ASSERT_FALSE(backend->in_recovery_mode()) << backend->services().error().message;
  const WiredServices& wired = backend->services()->get();
  EXPECT_TRUE(is_uuid_text(wired.install_id));
  EXPECT_EQ(wired.ports.repo->get_setting("app.reportingDefaults").value(), json::JsonValue(std::uint64_t{1}));
  EXPECT_EQ(backend->load_settings().value(), default_settings());
  EXPECT_EQ(backend->check_reset_allowed().error().message, "The library can only be reset in recovery mode.");
}

TEST_F(RealBackendStart, ADataFolderUnderAFileIsRecoveryModeWithoutAReset) {
  write_file(dir / "file", "x");
  const fs::path data = dir / "file" / "data";
  platform::LogCapture log;
  auto backend = start(config_at(data), ServiceOverrides{"/srv/staging", {}, {}, {}});
  ASSERT_TRUE(backend->in_recovery_mode());
  const std::string cause = fmt::format("data folder {}: {}", data.string(), std::make_error_code(std::errc::not_a_directory).message());
  EXPECT_EQ(backend->services().error().message, "The app couldn't open its library: " + cause);
  EXPECT_TRUE(log.has_message("the real backend couldn't start: " + cause));
  ASSERT_NE(backend->library_failure(), nullptr);
  EXPECT_FALSE(backend->library_failure()->store_failure);
  EXPECT_EQ(backend->check_reset_allowed().error().message, "The library can only be reset in recovery mode.");
  // No recovery record: the health report says "ok", as for any library that is not open for a
  // reason of the wiring's own.
  auto health = platform::run_sync(runtime, backend->library_health());
  ASSERT_TRUE(health);
  EXPECT_EQ(*health, LibraryHealth{LibraryHealthOk{}});
  EXPECT_EQ(backend->staging_root_override(), fs::path("/srv/staging"));
}

TEST_F(RealBackendStart, AnUndecodableLibraryWithoutAUsableSnapshotCanBeReset) {
  {
    auto first = start(config_at(dir / "data"));
    store::test::add_install_row(*first->services()->get().library);
    ASSERT_TRUE(store::write_library_snapshot(*first->services()->get().library, std::chrono::seconds(0)));
  }
  // Both the library and its only snapshot are damaged beyond reading.
  const auto snapshots = store::list_snapshots(dir / "data" / "library.db");
  ASSERT_EQ(snapshots.size(), 1u);
  write_file(snapshots[0].path, std::string(4096, 'y'));
  for (const char* name : {"library.db", "library.db-wal", "library.db-shm"}) fs::remove(dir / "data" / name);
  write_file(dir / "data" / "library.db", std::string(8192, 'z'));
  auto backend = start(config_at(dir / "data"));
  ASSERT_TRUE(backend->in_recovery_mode());
  const AppError error = backend->load_settings().error();
  EXPECT_EQ(error.code, ErrorCode::Internal);
  EXPECT_TRUE(error.message.starts_with("The app couldn't open its library: library.db: ")) << error.message;
  EXPECT_EQ(backend->require_signed_in().error(), error);
  EXPECT_TRUE(backend->check_reset_allowed());
  // The library's own failure travels with it: the window tells a damaged file from others.
  ASSERT_NE(backend->library_failure(), nullptr);
  EXPECT_TRUE(backend->library_failure()->store_failure);
  EXPECT_EQ(backend->library_failure()->reason, RecoveryReason::damaged);
}

// A data folder the folder rule refused is not opened at all: recovery mode with the refusal's
// text, which the window shows, and no reset there.
TEST_F(RealBackendStart, ARefusedDataFolderIsRecoveryModeWithTheRefusal) {
  auto config = config_at(dir / "run");
  config.data_dir_refusal = "The data folder /srv/shared/Quorvel can't be used safely: other users can write to /srv/shared.";
  platform::LogCapture log;
  auto backend = start(config);
  ASSERT_TRUE(backend->in_recovery_mode());
  EXPECT_EQ(backend->services().error().message, "The app couldn't open its library: " + *config.data_dir_refusal);
  ASSERT_NE(backend->library_failure(), nullptr);
  EXPECT_EQ(backend->library_failure()->reason, RecoveryReason::unsafe_data_folder);
  EXPECT_FALSE(backend->library_failure()->store_failure);
  EXPECT_EQ(backend->check_reset_allowed().error(), (AppError{ErrorCode::Validation, *config.data_dir_refusal, {}}));
  auto health = platform::run_sync(runtime, backend->library_health());
  ASSERT_TRUE(health);
  EXPECT_EQ(*health, (LibraryHealth{LibraryHealthRecovery{RecoveryReason::unsafe_data_folder, *config.data_dir_refusal, 0}}));
  // Nothing was made: no folder, no library, no installation id.
  EXPECT_FALSE(fs::exists(dir / "run"));
}

TEST_F(RealBackendStart, AnApiAddressThatDoesNotParse) {
  auto config = config_at(dir / "data");
  config.api_base_url = "no scheme";
  auto backend = start(config);
  ASSERT_TRUE(backend->in_recovery_mode());
  EXPECT_TRUE(backend->services().error().message.starts_with("The app couldn't open its library: API URL: "));
}

TEST_F(RealBackendStart, APlainHttpAddressOfAnotherMachineLeavesTheLibraryWorking) {
  // The library opens and answers; the web calls refuse the address and say why.
  auto config = config_at(dir / "data");
  config.api_base_url = "http://api.example.com";
  auto backend = start(config);
  ASSERT_FALSE(backend->in_recovery_mode()) << backend->services().error().message;
  EXPECT_EQ(backend->load_settings().value(), default_settings());
  const WiredServices& wired = backend->services()->get();
  auto sent = platform::run_sync(runtime, wired.platform->client().send("GET", "/v1/mods/a1/b2", false));
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().message(),
            "API URL http://api.example.com/: the web API is only reached over https (plain http only on this machine)");
}

TEST_F(RealBackendStart, WebCallsThatHangDoNotHoldUpTheLibrary) {
  // More web calls wait on a slow service than the runtime has threads for library work; a
  // library command still answers while they wait.
  qv::testing::LoopbackServer web;
  std::mutex mutex;
  std::condition_variable wake;
  int held = 0;
  bool released = false;
  web.server.new_task_queue = [] { return new httplib::ThreadPool(16); };
  web.server.Get(R"(/v1/mods/.*)", [&](const httplib::Request&, httplib::Response& res) {
    std::unique_lock lock(mutex);
    ++held;
    wake.notify_all();
    wake.wait_for(lock, std::chrono::seconds(60), [&] { return released; });
    res.status = 404;
  });
  web.start();
  const auto release = [&] {
    {
      std::lock_guard lock(mutex);
      released = true;
    }
    wake.notify_all();
  };
  struct ReleaseOnExit {
    std::function<void()> release;
    ~ReleaseOnExit() { release(); }
  } on_exit{release};
  auto config = config_at(dir / "data");
  config.api_base_url = web.base_url();
  auto backend = start(config);
  ASSERT_FALSE(backend->in_recovery_mode()) << backend->services().error().message;
  const WiredServices& wired = backend->services()->get();
  const int calls = static_cast<int>(runtime.blocking_count()) + 2;
  std::vector<std::future<std::expected<platform::http::Response, net::NetError>>> sent;
  for (int i = 0; i < calls; ++i) {
    sent.push_back(platform::spawn(runtime.executor(), wired.platform->client().send("GET", "/v1/mods/a/" + std::to_string(i), false),
                                   asio::use_future));
  }
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(wake.wait_for(lock, std::chrono::seconds(30), [&] { return held == calls; }));
  }
  auto listed = platform::spawn(runtime.executor(), backend->games_list(), asio::use_future);
  const bool answered = listed.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  release();
  for (auto& call : sent) call.wait();
  ASSERT_TRUE(answered) << "the library waited for the web calls";
  EXPECT_TRUE(listed.get()) << "the game installs are listed";
}

TEST_F(RealBackendStart, TransferLimitsComeFromTheStoredSettings) {
  {
    auto backend = start(config_at(dir / "data"));
    Settings s = default_settings();
    s.download_concurrency = 12;
    s.download_bandwidth_kbps = 500;
    ASSERT_TRUE(backend->services()->get().ports.repo->put_setting(kSettingsKey, s.to_value()));
  }
  TransferLimits limits;
  WiringOptions options;
  options.secrets = std::make_shared<core_types::MemorySecretStore>();
  options.limits = &limits;
  auto wired = wire_real_backend(nullptr, config_at(dir / "data"), ServiceOverrides{}, runtime, options);
  ASSERT_TRUE(wired);
  EXPECT_EQ(limits.download_concurrency, 8u);
  EXPECT_EQ(limits.download_bytes_per_second, 512'000u);
}

}  // namespace
}  // namespace qv::backend
