#include "qv/backend/real_backend/real_backend_start.hpp"

#include <fmt/format.h>

#include <system_error>

#include "qv/archive/archive_service.hpp"
#include "qv/backend/deploy/deploy_jobs.hpp"
#include "qv/backend/jobs/ui_event_hub.hpp"
#include "qv/backend/real_backend/install_id.hpp"
#include "qv/backend/real_backend/token_adapters.hpp"
#include "qv/backend/real_backend/wiring_helpers.hpp"
#include "qv/backend/settings/reporting_defaults.hpp"
#include "qv/backend/tasks/gsd_channel_task.hpp"
#include "qv/backend/tasks/periodic_tasks.hpp"
#include "qv/backend/tasks/session_tasks.hpp"
#include "qv/core/clock.hpp"
#include "qv/core/deploy/deploy_service.hpp"
#include "qv/core/games/game_adapters.hpp"
#include "qv/core/install/download_places.hpp"
#include "qv/core/install/install_service.hpp"
#include "qv/core/library/library_service.hpp"
#include "qv/core/session/auth_service.hpp"
#include "qv/core/updates/update_service.hpp"
#include "qv/core_types/common/id_generator.hpp"
#include "qv/deploy/fs.hpp"
#include "qv/deploy/port.hpp"
#include "qv/deploy/volume_probe.hpp"
#include "qv/diagnostics/crash_upload.hpp"
#include "qv/diagnostics/report_sender.hpp"
#include "qv/diagnostics/telemetry.hpp"
#include "qv/diagnostics/usage_stats.hpp"
#include "qv/game/definition_source.hpp"
#include "qv/game/game_port.hpp"
#include "qv/game/game_service.hpp"
#include "qv/gsd/builtin.hpp"
#include "qv/gsd/port.hpp"
#include "qv/gsd/service.hpp"
#include "qv/gsd/trust.hpp"
#include "qv/net/client/platform_client.hpp"
#include "qv/net/downloads/download_queue.hpp"
#include "qv/net/downloads/download_store.hpp"
#include "qv/net/sign_in/identity_client.hpp"
#include "qv/net/sign_in/identity_config.hpp"
#include "qv/net/uploads/upload_manager.hpp"
#include "qv/net/uploads/upload_store.hpp"
#include "qv/platform/http/url.hpp"
#include "qv/platform/log.hpp"
#include "qv/platform/system/known_folders.hpp"
#include "qv/platform/system/private_files.hpp"
#include "qv/store/recovery.hpp"
#include "qv/store/store_repo.hpp"

namespace qv::backend {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kGame = "gta6";

// The sender of one diagnostics endpoint, or "API URL: {}".
template <class Sender, class Interface>
std::expected<std::shared_ptr<Interface>, WiringError> sender_for(const net::ApiHttpClient& http,
                                                                 const std::string& base_url, std::string_view path) {
  auto endpoint = diagnostics::api_endpoint(base_url, path);
  if (!endpoint) return std::unexpected(WiringError::Message{endpoint.error()});
  return std::make_shared<Sender>(http, std::move(*endpoint));
}

net::DownloadConfig download_config(const TransferLimits& limits) {
  net::DownloadConfig config;
  config.concurrency = limits.download_concurrency;
  config.bandwidth_limit = limits.download_bytes_per_second;
  return config;
}

net::UploadConfig upload_config(const TransferLimits& limits) {
  net::UploadConfig config;
  config.bandwidth_limit = limits.upload_bytes_per_second;
  return config;
}

RecoveryReason recovery_reason_of(store::OpenFailureReason reason) {
  switch (reason) {
    case store::OpenFailureReason::Damaged: return RecoveryReason::damaged;
    case store::OpenFailureReason::TooNew: return RecoveryReason::too_new;
    case store::OpenFailureReason::Unavailable: break;
  }
  return RecoveryReason::unavailable;
}

}  // namespace

std::string WiringError::cause() const {
  if (const auto* store = std::get_if<Store>(&form)) return "library.db: " + store->failure.message;
  return std::get<Message>(form).text;
}

const store::LibraryOpenFailure* WiringError::store_failure() const {
  const auto* store = std::get_if<Store>(&form);
  return store != nullptr ? &store->failure : nullptr;
}

std::expected<WiredServices, WiringError> wire_real_backend(const std::shared_ptr<UiEventSink>& sink,
                                                            const shell_core::StartupConfig& config,
                                                            const ServiceOverrides& overrides,
                                                            platform::Runtime& runtime,
                                                            const WiringOptions& options) {
  // Data folder and library. A data folder the folder rule refused is not opened at all.
  if (config.data_dir_refusal) return std::unexpected(WiringError::Message{*config.data_dir_refusal});
  if (const auto ec = platform::create_private_folders(config.data_dir)) {
    return std::unexpected(WiringError::Message{fmt::format("data folder {}: {}", config.data_dir.string(), ec.message())});
  }

  auto opened = store::restore_library_db(config.data_dir / "library.db");
  if (!opened) return std::unexpected(WiringError::Store{std::move(opened.error())});

  WiredServices wired;
  wired.overrides = overrides;
  wired.library = opened->db;
  if (opened->restored) wired.restored = std::make_shared<const store::RestoredFrom>(*opened->restored);
  auto repo = std::make_shared<store::StoreRepo>(opened->db);

  auto install_id = resolve_install_id(*repo, config.data_dir);
  if (!install_id) return std::unexpected(WiringError::Message{install_id.error().message()});
  wired.install_id = std::move(*install_id);

  // The web API: its address, its one HTTP client and the senders of the diagnostics over it.
  auto api = platform::Url::parse(config.api_base_url);
  if (!api) return std::unexpected(WiringError::Message{fmt::format("API URL: {}", platform::describe_url_error(api.error()))});
  const std::string channel(shell_core::channel_text(config.channel));
  auto client_config = net::ClientConfig::create(config.api_base_url, config.app_version, channel, wired.install_id,
                                                 options.api_request_timeout.value_or(net::ClientConfig{}.request_timeout));
  if (!client_config) return std::unexpected(WiringError::Message{net_error_text(client_config.error())});
  auto http = net::build_api_http_client(*client_config, runtime.transfer_executor());
  if (!http) return std::unexpected(WiringError::Message{net_error_text(http.error())});

  auto telemetry_sender =
      sender_for<diagnostics::HttpTelemetrySender, diagnostics::TelemetrySender>(*http, config.api_base_url, "/v1/telemetry");
  if (!telemetry_sender) return std::unexpected(std::move(telemetry_sender.error()));
  wired.telemetry = std::make_shared<diagnostics::Telemetry>(*telemetry_sender, wired.install_id, config.app_version, channel);
  auto crash_sender = sender_for<diagnostics::HttpCrashReportSender, diagnostics::CrashReportSender>(
      *http, config.api_base_url, "/v1/crash-reports");
  if (!crash_sender) return std::unexpected(std::move(crash_sender.error()));
  wired.crash_uploader = std::make_shared<diagnostics::CrashUploader>(
      diagnostics::CrashUploader{config.data_dir / "crash-reports", wired.install_id, *crash_sender});
  auto usage_endpoint =
      sender_for<diagnostics::HttpUsageEndpoint, diagnostics::UsageEndpoint>(*http, config.api_base_url, "/v1/usage");
  if (!usage_endpoint) return std::unexpected(std::move(usage_endpoint.error()));
  wired.usage = diagnostics::load_usage_store(*usage_endpoint, config.data_dir, wired.install_id);

  // The web API client asks the session for its token through the cell, filled at the end.
  wired.auth_cell = std::make_shared<AuthServiceCell>();
  net::ApiClient api_client(*http, *client_config, std::make_shared<AccessTokenAdapter>(wired.auth_cell));

  // The trusted keys of game support definitions, with their replay guard kept in
  // "gsd/keylist.json": the production root built into the program, alone (a build without one
  // trusts nothing and says so). (The wiring's account would have beta and nightly builds trust
  // development-signed definitions as well; the definition service's own rule builds its trust
  // for the production environment and takes no such flag, and that rule is followed.) The
  // revocation list is verified by the platform client under its own set for the production
  // environment, with a replay guard of its own that lives for the run: a key list the
  // definitions accepted never refuses a list. The platform client's own account has it take a
  // copy of the definitions' set and so share "keylist.json"; the revocation list's verification
  // rule gives the client a set of its own in memory, and that rule is kept: the guard compares
  // key-list issue times only, so sharing it stops no replay under the current key list, while a
  // newer key list brought by a definition would refuse every revocation list signed under the
  // one before.
  gsd::TrustedKeys trust = gsd::trusted_root_keys(gsd::KeyEnv::Production);
  gsd::attach_chain_file(trust, config.data_dir / "gsd" / "keylist.json");
  wired.platform = std::make_shared<net::PlatformClient>(net::PlatformClient(api_client, site_origin(overrides, *api)));

  wired.hub = std::make_shared<UiEventHub>(sink);

  // The transfer limits of the stored settings, then the managers.
  auto stored_settings = repo->get_setting(kSettingsKey);
  const TransferLimits limits = transfer_limits_from_settings(stored_settings ? *stored_settings : std::nullopt);
  if (options.limits) *options.limits = limits;
  std::weak_ptr<UiEventHub> weak_hub = wired.hub;
  net::DownloadDeps download_deps;
  download_deps.http = *http;
  download_deps.tasks = runtime.executor();
  download_deps.listener = [weak_hub](const net::DownloadEntry&) {
    if (auto hub = weak_hub.lock()) hub->publish_downloads();
  };
  download_deps.store = std::make_shared<net::LibraryDownloadStore>(opened->db);
  download_deps.places = [repo](const fs::path& file) { return core::check_download_place(*repo, file); };
  wired.downloads = net::DownloadQueue::create(download_config(limits), std::move(download_deps));
  wired.hub->set_downloads(wired.downloads);

  net::UploadDeps upload_deps;
  upload_deps.tasks = runtime.executor();
  // Each change reaches the hub as the core's upload-changed event, which it answers with
  // on_upload_event.
  upload_deps.listener = [weak_hub](const net::UploadProgress& progress) {
    if (auto hub = weak_hub.lock()) hub->forward_core_event(core::UploadChanged{progress});
  };
  upload_deps.store = std::make_shared<net::LibraryUploadStore>(opened->db);
  upload_deps.sleeper = options.sleeper;
  wired.uploads = net::UploadManager::create(api_client, upload_config(limits), std::move(upload_deps));
  wired.hub->set_uploads(wired.uploads);

  // The game support definition of the channel this release follows: the cache, then the one
  // carried by the program. A definition's minimum app version is compared with this program's
  // version, as the definition service's own rule says; the wiring's account, which hands the
  // service a fixed engine version "0.1.0", would refuse every definition that needs a later one.
  wired.definitions = std::make_shared<gsd::GsdService>(
      std::string(kGame), public_gsd_channel(config.channel), gsd::FetchClient{http->http, config.api_base_url},
      config.data_dir / "gsd", trust, config.app_version);
  offer_bundled_gsd(*wired.definitions, gsd::builtin_gsd_envelope());

  // The game, its definition port and the deploy engine.
  wired.games = game::GameService::create(std::make_shared<game::GsdDefinitionSource>(wired.definitions));
  auto known_folders = std::make_shared<const platform::SystemKnownFolders>();
  auto gsd_port = std::make_shared<gsd::ServicePort>(
      wired.definitions, known_folders,
      [tokens = std::make_shared<const SessionTokenAdapter>(wired.auth_cell)] { return tokens->access_token(); },
      runtime.blocking_executor());
  auto linux_fs = deploy::linux_fs();
  auto deploy_port = deploy::new_deploy_port(std::make_shared<game::ServiceRunningProbe>(wired.games), linux_fs);

  // Sign-in. The identity transport's user agent names the system the program runs on, Linux.
  const IdentityConfig identity_endpoint = identity_config(overrides);
  auto identity_config_value = net::IdentityConfig::create(identity_endpoint.api_base.href(), identity_endpoint.client_id);
  if (!identity_config_value) return std::unexpected(WiringError::Message{net_error_text(identity_config_value.error())});
  auto identity_transport = net::build_http_client(std::move(*identity_config_value),
                                                   fmt::format("Quorvel/{} (Linux; {})", config.app_version, channel),
                                                   runtime.transfer_executor());
  if (!identity_transport) return std::unexpected(WiringError::Message{net_error_text(identity_transport.error())});
  // The sign-in module's own web API client: on the identity transport, without a token, as the
  // wiring's sign-in step builds it. (The web API client's own rule has it on the web API's one
  // HTTP client, beside the backend's client; the two rules disagree and the wiring's is followed.)
  net::ApiClient sign_in_api(identity_transport->http, *client_config, std::make_shared<net::NoTokenProvider>());
  wired.identity = std::make_shared<net::IdentityClient>(std::move(*identity_transport), std::move(sign_in_api),
                                                         options.browser ? options.browser : default_browser_opener());
  wired.identity_configured = !identity_endpoint.client_id.empty();
  wired.sleeper = options.sleeper;
  std::shared_ptr<core_types::SecretStore> secrets = options.secrets;
  if (!secrets) secrets = default_secret_store();

  // The ports record.
  wired.ports.repo = repo;
  wired.ports.deploy = deploy_port;
  wired.ports.archive = std::make_shared<archive::ArchiveService>();
  wired.ports.api = wired.platform;
  wired.ports.downloads = wired.downloads;
  wired.ports.game_host = std::make_shared<core::GameHostAdapter>(std::make_shared<game::GameHost>(
      wired.games,
      overrides.staging_root ? std::optional<fs::path>(fs::path(*overrides.staging_root)) : std::nullopt));
  wired.ports.game = std::make_shared<core::GamePortAdapter>(std::make_shared<game::GamePort>(wired.games));
  wired.ports.gsd = gsd_port;
  wired.ports.volumes = std::make_shared<deploy::CoreVolumeProbe>(deploy::new_volume_probe(linux_fs));
  wired.ports.secrets = std::move(secrets);
  wired.ports.identity = wired.identity;
  wired.ports.events = wired.hub;
  wired.ports.clock = std::make_shared<core::SystemClock>();
  wired.ports.ids = std::make_shared<core_types::RandomIdGenerator>();

  // The core services, each over its own copy of the ports; the token adapters start working once
  // the session service is in the cell.
  wired.auth = std::make_shared<core::AuthService>(wired.ports);
  wired.auth_cell->set(wired.auth);
  wired.install = std::make_shared<core::InstallService>(wired.ports);
  wired.library_service = std::make_shared<core::LibraryService>(wired.ports);
  wired.deploy = std::make_shared<core::DeployService>(wired.ports);
  wired.updates = core::build_core_app(wired.ports, *wired.install);
  return wired;
}

RealBackendHandle start_real_backend(const std::shared_ptr<UiEventSink>& sink, const shell_core::StartupConfig& config,
                                     const ServiceOverrides& overrides, platform::Runtime& runtime,
                                     const WiringOptions& options) {
  std::optional<fs::path> staging_root;
  if (overrides.staging_root) staging_root = fs::path(*overrides.staging_root);
  auto wired = wire_real_backend(sink, config, overrides, runtime, options);
  if (!wired) {
    const std::string cause = wired.error().cause();
    platform::log_error("qv_app::backend::real", fmt::format("the real backend couldn't start: {}", cause));
    LibraryFailure failure{cause};
    if (const store::LibraryOpenFailure* store_failure = wired.error().store_failure()) {
      failure.store_failure = true;
      failure.reason = recovery_reason_of(store_failure->reason);
    } else if (config.data_dir_refusal) {
      failure.reason = RecoveryReason::unsafe_data_folder;
    }
    auto backend = std::make_shared<RealBackend>(config, std::move(staging_root), std::move(failure), sink);
    backend->attach_runtime(runtime);
    return backend;
  }
  apply_reporting_defaults_at_start(*wired->ports.repo);
  auto hub = wired->hub;
  auto backend = std::make_shared<RealBackend>(config, std::move(staging_root), std::move(*wired), sink);
  backend->attach_runtime(runtime);
  hub->set_auth_change_hook([weak = std::weak_ptr<RealBackend>(backend)] {
    if (auto alive = weak.lock()) alive->on_auth_state_changed();
  });
  PeriodicTaskOptions periodic;
  periodic.owed_deploy = owed_deploy_of(backend);
  // In the order they start: the session's tasks, then the periodic ones.
  add_session_tasks(*backend);
  add_periodic_tasks(*backend, std::move(periodic));
  return backend;
}

}  // namespace qv::backend
