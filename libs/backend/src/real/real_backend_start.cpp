#include "qv/backend/real_backend_start.hpp"

#include <fmt/format.h>

#include <system_error>

#include "qv/backend/install_id.hpp"
#include "qv/backend/reporting_defaults.hpp"
#include "qv/backend/ui_event_hub.hpp"
#include "qv/core/clock.hpp"
#include "qv/core/deploy_service.hpp"
#include "qv/core/id_generator.hpp"
#include "qv/platform/log.hpp"
#include "qv/platform/url.hpp"
#include "qv/store/recovery.hpp"
#include "qv/store/store_repo.hpp"

namespace qv::backend {
namespace fs = std::filesystem;

std::expected<WiredServices, WiringError> wire_real_backend(const std::shared_ptr<UiEventSink>& sink,
                                                            const shell::StartupConfig& config, TransferLimits* limits) {
  std::error_code ec;
  fs::create_directories(config.data_dir, ec);
  if (ec) return std::unexpected(WiringError{fmt::format("data folder {}: {}", config.data_dir.string(), ec.message())});

  auto opened = store::restore_library_db(config.data_dir / "library.db");
  if (!opened) return std::unexpected(WiringError{opened.error().message, true});

  WiredServices wired;
  wired.library = opened->db;
  auto repo = std::make_shared<store::StoreRepo>(opened->db);

  auto install_id = resolve_install_id(*repo, config.data_dir);
  if (!install_id) return std::unexpected(WiringError{install_id.error().message()});
  wired.install_id = std::move(*install_id);

  if (auto api = platform::Url::parse(config.api_base_url); !api) {
    return std::unexpected(WiringError{fmt::format("API URL: {}", platform::describe_url_error(api.error()))});
  }

  wired.hub = std::make_shared<UiEventHub>(sink);
  if (limits) {
    auto stored = repo->get_setting(kSettingsKey);
    *limits = transfer_limits_from_settings(stored ? *stored : std::nullopt);
  }

  wired.ports.repo = repo;
  wired.ports.events = wired.hub;
  wired.ports.clock = std::make_shared<core::SystemClock>();
  wired.ports.ids = std::make_shared<core::RandomIdGenerator>();
  return wired;
}

RealBackendHandle start_real_backend(const std::shared_ptr<UiEventSink>& sink, const shell::StartupConfig& config,
                                     const ServiceOverrides& overrides) {
  std::optional<fs::path> staging_root;
  if (overrides.staging_root) staging_root = fs::path(*overrides.staging_root);
  auto wired = wire_real_backend(sink, config);
  if (!wired) {
    const std::string cause = wired.error().cause();
    platform::log_error("qv_app::backend::real", fmt::format("the real backend couldn't start: {}", cause));
    return std::make_shared<RealBackend>(config, std::move(staging_root),
                                         LibraryFailure{cause, wired.error().store_failure}, sink);
  }
  apply_reporting_defaults_at_start(*wired->ports.repo);
  auto hub = wired->hub;
  auto backend = std::make_shared<RealBackend>(config, std::move(staging_root), std::move(*wired), sink);
  hub->set_auth_change_hook([weak = std::weak_ptr<RealBackend>(backend)] {
    if (auto alive = weak.lock()) alive->on_auth_changed();
  });
  return backend;
}

}  // namespace qv::backend
