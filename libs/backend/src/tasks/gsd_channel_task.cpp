#include "qv/backend/tasks/gsd_channel_task.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "qv/backend/games/build_rechecks.hpp"
#include "qv/backend/real_backend/run_blocking.hpp"
#include "qv/core/session/auth_service.hpp"
#include "qv/gsd/service.hpp"
#include "qv/platform/async/async_semaphore.hpp"
#include "qv/platform/log.hpp"

namespace qv::backend {

namespace {

constexpr std::string_view kGsdChannelLog = "qv_app::backend::real::gsd_channel";

using FetchResult = gsd::GsdResult<gsd::RefreshOutcome>;

// Serialises every run of the task in the process.
const std::shared_ptr<platform::AsyncSemaphore>& gsd_channel_lock() {
  static const auto lock = platform::AsyncSemaphore::create(1);
  return lock;
}

bool refused_status(std::uint16_t status) { return status == 401 || status == 403; }

bool wants_internal(const core::SessionState& state) {
  const core::AuthUser* user = nullptr;
  if (const auto* signed_in = std::get_if<core::session_state::SignedIn>(&state)) user = &signed_in->user;
  if (const auto* grace = std::get_if<core::session_state::OfflineGrace>(&state)) user = &grace->user;
  if (user == nullptr) return false;
  return std::find(user->roles.begin(), user->roles.end(), core::UserRole::Admin) != user->roles.end();
}

std::string fetch_debug(const FetchResult& fetch) {
  if (fetch) return fmt::format("Ok({})", fetch->debug());
  return fmt::format("Err({})", fetch.error().debug());
}

// The fetch on the blocking pool; a throw counts as a failed fetch that is no refusal.
asio::awaitable<FetchResult> fetch_on_pool(platform::Runtime& runtime, std::shared_ptr<ChannelDefinitions> definitions,
                                           std::optional<std::string> token) {
  auto work = run_blocking(runtime, [definitions = std::move(definitions), token = std::move(token)] {
    return definitions->refresh(token);
  });
  auto fetched = co_await std::move(work);
  if (!fetched) co_return FetchResult(std::unexpected(gsd::GsdError(gsd::gsd_error::Http{fetched.error().message})));
  co_return std::move(*fetched);
}

class ServiceDefinitions final : public ChannelDefinitions {
 public:
  explicit ServiceDefinitions(std::shared_ptr<gsd::GsdService> service) : service_(std::move(service)) {}
  gsd::GsdChannel channel() const override { return service_->channel(); }
  void set_channel(gsd::GsdChannel channel) override { service_->set_channel(channel); }
  FetchResult refresh(const std::optional<std::string>& token) override { return gsd::refresh_gsd(*service_, token); }
  bool has_active() const override { return gsd::gsd_snapshot(*service_).has_value(); }

 private:
  std::shared_ptr<gsd::GsdService> service_;
};

class AuthSession final : public ChannelSession {
 public:
  explicit AuthSession(std::shared_ptr<core::AuthService> auth) : auth_(std::move(auth)) {}
  core::SessionState state() const override { return auth_->state(); }
  asio::awaitable<std::optional<std::string>> access_token() override {
    auto asked = auth_->access_token();
    auto token = co_await std::move(asked);
    if (!token) co_return std::nullopt;
    co_return token->expose();
  }

 private:
  std::shared_ptr<core::AuthService> auth_;
};

}  // namespace

gsd::GsdChannel public_gsd_channel(shell_core::BuildChannel build) {
  return build == shell_core::BuildChannel::stable ? gsd::GsdChannel::Stable : gsd::GsdChannel::Beta;
}

bool gsd_channel_refused(const FetchResult& fetch) {
  if (!fetch) {
    const auto* status = fetch.error().get_if<gsd::gsd_error::Status>();
    return status != nullptr && refused_status(status->status);
  }
  const auto* kept = std::get_if<gsd::RefreshOutcome::KeptLastKnownGood>(&fetch->value);
  return kept != nullptr && kept->failure.kind == gsd::RefreshFailure::Kind::Status && refused_status(kept->failure.status);
}

asio::awaitable<void> run_gsd_channel_task(GsdChannelDeps deps) {
  if (!deps.definitions || !deps.session || deps.runtime == nullptr) co_return;
  const gsd::GsdChannel public_channel = public_gsd_channel(deps.build_channel);
  auto acquire = gsd_channel_lock()->acquire();
  auto permit = co_await std::move(acquire);
  if (!permit) co_return;

  const gsd::GsdChannel wanted = wants_internal(deps.session->state()) ? gsd::GsdChannel::Internal : public_channel;
  const gsd::GsdChannel previous = deps.definitions->channel();
  if (wanted == previous) co_return;
  deps.definitions->set_channel(wanted);

  std::optional<std::string> token;
  if (wanted == gsd::GsdChannel::Internal) {
    auto asked = deps.session->access_token();
    token = co_await std::move(asked);
  }
  auto definitions = deps.definitions;
  auto fetch_work = fetch_on_pool(*deps.runtime, definitions, token);
  FetchResult fetched = co_await std::move(fetch_work);
  const bool active = definitions->has_active();

  const std::string wanted_name(gsd::channel_name(wanted));
  const std::string public_name(gsd::channel_name(public_channel));
  const std::string previous_name(gsd::channel_name(previous));
  if (gsd_channel_refused(fetched)) {
    platform::log_warn(kGsdChannelLog, "the platform refused the GSD channel", {{"wanted", wanted_name}, {"public", public_name}});
    definitions->set_channel(public_channel);
    if (!definitions->has_active()) {
      auto public_work = fetch_on_pool(*deps.runtime, definitions, std::nullopt);
      FetchResult public_fetch = co_await std::move(public_work);
      if (!public_fetch) {
        platform::log_warn(kGsdChannelLog, fmt::format("GSD refresh failed: {}", public_fetch.error().message()),
                           {{"public", public_name}});
      }
    }
  } else if (!active) {
    platform::log_warn(kGsdChannelLog, "GSD channel unavailable; switching back",
                       {{"wanted", wanted_name}, {"previous", previous_name}, {"result", fetch_debug(fetched)}});
    definitions->set_channel(previous);
  } else {
    platform::log_info(kGsdChannelLog, "game support definition channel", {{"previous", previous_name}, {"wanted", wanted_name}});
  }

  if (definitions->channel() != previous && deps.recheck_builds_blocking) {
    // The build check reports its own failures.
    auto check = run_blocking(*deps.runtime, deps.recheck_builds_blocking);
    auto ignored = co_await std::move(check);
    (void)ignored;
  }
}

asio::awaitable<void> run_gsd_channel_task(RealBackendHandle backend) {
  auto wired = backend->services();
  if (!wired || backend->runtime() == nullptr) co_return;
  const WiredServices& services = wired->get();
  if (!services.definitions || !services.auth) co_return;
  GsdChannelDeps deps;
  deps.definitions = std::make_shared<ServiceDefinitions>(services.definitions);
  deps.session = std::make_shared<AuthSession>(services.auth);
  deps.build_channel = backend->config().channel;
  deps.runtime = backend->runtime();
  deps.recheck_builds_blocking = [backend] { recheck_builds_after_channel_switch_blocking(*backend); };
  auto run = run_gsd_channel_task(std::move(deps));
  co_await std::move(run);
}

}  // namespace qv::backend
