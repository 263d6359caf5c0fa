#include "qv/gsd/service.hpp"

#include <fmt/format.h>

#include "qv/gsd/envelope_io.hpp"
#include "qv/platform/log.hpp"

namespace qv::gsd {

namespace {
constexpr std::string_view kServiceLog = "qv_gsd::service";
}

GsdService::GsdService(std::string game, GsdChannel channel, FetchClient fetch, std::filesystem::path cache_folder,
                       TrustedKeys trust, std::string_view app_version)
    : game_(std::move(game)),
      fetch_(std::move(fetch)),
      cache_(std::move(cache_folder)),
      trust_(std::move(trust)),
      app_version_(parse_app_version(app_version).value_or(platform::Version{})) {
  state_.channel = channel;
  if (auto loaded = load_cached(game_, channel)) {
    state_.current = std::move(loaded->verified);
    state_.etag = std::move(loaded->etag);
  }
}

std::optional<CachedDefinition> GsdService::load_cached(std::string_view game, GsdChannel channel) const {
  auto usable = [this](const VerifiedGsd& v) {
    if (auto ok = check_definition_usable(v, app_version_); !ok) {
      platform::log_warn(kServiceLog, "cached GSD revision not usable",
                         {{"revision", v.envelope.revision}, {"error", ok.error().message()}});
      return false;
    }
    return true;
  };
  auto loaded = cache_.load(game, channel, trust_, usable);
  if (!loaded) {
    platform::log_warn(kServiceLog, "failed to read GSD cache", {{"error", loaded.error().message()}});
    return std::nullopt;
  }
  return std::move(*loaded);
}

GsdResult<VerifiedGsd> gsd_snapshot(const GsdService& service) {
  std::shared_lock lock(service.mutex_);
  if (!service.state_.current) {
    return std::unexpected(gsd_error::NotAvailable{service.game_, std::string(channel_name(service.state_.channel))});
  }
  return *service.state_.current;
}

std::shared_ptr<const doc::Gsd> GsdService::current_document() const {
  auto snap = gsd_snapshot(*this);
  if (!snap) return nullptr;
  return std::make_shared<const doc::Gsd>(std::move(snap->definition));
}

GsdChannel GsdService::channel() const {
  std::shared_lock lock(mutex_);
  return state_.channel;
}

std::optional<std::string> GsdService::requires_app() const {
  std::shared_lock lock(mutex_);
  return state_.requires_app;
}

std::unique_lock<std::shared_mutex> lock_gsd_service(const GsdService& service) {
  return std::unique_lock<std::shared_mutex>(service.mutex());
}

void GsdService::set_channel(GsdChannel channel) {
  auto lock = lock_gsd_service(*this);
  if (state_.channel == channel) return;
  auto loaded = load_cached(game_, channel);
  state_.current.reset();
  state_.etag.reset();
  if (loaded) {
    state_.current = std::move(loaded->verified);
    state_.etag = std::move(loaded->etag);
  }
  state_.requires_app.reset();
  state_.channel = channel;
}

GsdResult<bool> load_builtin_gsd(GsdService& service, const GsdEnvelope& envelope) {
  auto verified = verify_envelope(envelope, service.trust_, true);
  if (!verified) return std::unexpected(verified.error());
  auto lock = lock_gsd_service(service);
  auto& state = service.state_;
  if (verified->envelope.game != service.game_ || verified->envelope.channel != state.channel ||
      (state.current && state.current->envelope.revision >= verified->envelope.revision)) {
    return false;
  }
  if (auto usable = check_definition_usable(*verified, service.app_version_); !usable) {
    platform::log_warn(kServiceLog, "bundled GSD not usable", {{"error", usable.error().message()}});
    return false;
  }
  if (auto written = service.cache_.write(*verified, std::nullopt); !written) return std::unexpected(written.error());
  state.current = std::move(*verified);
  state.etag.reset();
  return true;
}

}  // namespace qv::gsd
