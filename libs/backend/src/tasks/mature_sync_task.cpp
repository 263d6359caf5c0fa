#include "qv/backend/tasks/mature_sync_task.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>

#include "qv/backend/account/auth_state_reshape.hpp"
#include "qv/backend/real_backend/run_blocking.hpp"
#include "qv/backend/shared/app_error.hpp"
#include "qv/core/session/auth_service.hpp"
#include "qv/net/client/platform_client.hpp"
#include "qv/net/sign_in/account_calls.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/json/value.hpp"
#include "qv/platform/log.hpp"

namespace qv::backend {

namespace {

constexpr std::string_view kMatureSyncLog = "qv_app::backend::real::mature";

// Only the JSON boolean true counts as pending; a failed read counts as nothing pending.
bool mature_off_pending(core_types::LibraryRepo& repo) {
  auto stored = repo.get_setting(std::string(kMatureOffPendingKey));
  if (!stored || !*stored) return false;
  const auto* flag = (*stored)->as_bool();
  return flag != nullptr && *flag;
}

// Whether a user other than `user_id` is signed in now (also in the offline grace or while
// completing a profile). The account's answer belongs to the user it was asked for: stored while
// another account is signed in, it would overwrite that user's own switch, which their run may
// already have brought in line, with this user's choice.
bool another_user_signed_in(core::AuthService& auth, const std::string& user_id) {
  const core::SessionState state = auth.state();
  const core::AuthUser* user = nullptr;
  if (const auto* s = std::get_if<core::session_state::SignedIn>(&state)) user = &s->user;
  if (const auto* s = std::get_if<core::session_state::OfflineGrace>(&state)) user = &s->user;
  if (const auto* s = std::get_if<core::session_state::NeedsProfile>(&state)) user = &s->user;
  return user != nullptr && user->id != user_id;
}

}  // namespace

asio::awaitable<void> run_mature_sync_task(RealBackendHandle backend) {
  if (!backend || backend->in_recovery_mode() || backend->runtime() == nullptr) co_return;
  const WiredServices& services = backend->services()->get();
  if (!services.auth || !services.platform || !services.ports.repo) co_return;
  platform::Runtime& runtime = *backend->runtime();

  const core::SessionState state = services.auth->state();
  if (std::holds_alternative<core::session_state::SignedOut>(state) ||
      std::holds_alternative<core::session_state::Expired>(state)) {
    (void)backend->mature_synced_user().exchange(std::nullopt);
    co_return;
  }
  const auto* signed_in = std::get_if<core::session_state::SignedIn>(&state);
  if (signed_in == nullptr) co_return;
  const std::string user_id = signed_in->user.id;
  // Of several runs for the same sign-in only the first goes on.
  if (backend->mature_synced_user().exchange(user_id) == user_id) co_return;

  auto repo = services.ports.repo;
  auto read = run_blocking(runtime, [repo] { return mature_off_pending(*repo); }, "reading the mature-content flag");
  auto read_flag = co_await std::move(read);
  // A read that could not run counts as nothing pending, like a failed read.
  const bool pending = read_flag && *read_flag;

  const net::ApiClient client = services.platform->client();
  std::expected<bool, net::NetError> account_value = false;
  if (pending) {
    auto patch = client.patch_account_settings(false);
    auto answer = co_await std::move(patch);
    if (answer) {
      auto clear = run_blocking(
          runtime, [repo] { (void)repo->put_setting(std::string(kMatureOffPendingKey), json::JsonValue(false)); },
          "clearing the mature-content flag");
      (void)co_await std::move(clear);
      account_value = answer->show_nsfw;
    } else {
      account_value = std::unexpected(std::move(answer.error()));
    }
  } else {
    auto me = client.get_me_app();
    auto answer = co_await std::move(me);
    if (answer) {
      account_value = answer->profile ? answer->profile->show_nsfw : false;
    } else {
      account_value = std::unexpected(std::move(answer.error()));
    }
  }
  if (!account_value) {
    platform::log_debug(kMatureSyncLog, fmt::format("mature-content setting not synced: {}", account_value.error().message()));
    // The next change of the sign-in state tries again.
    (void)backend->mature_synced_user().exchange(std::nullopt);
    co_return;
  }

  if (another_user_signed_in(*services.auth, user_id)) co_return;
  const bool show = *account_value;
  auto store = run_blocking(runtime, [backend, show] { return backend->store_mature_setting(show); },
                            "storing the mature-content setting");
  auto stored = co_await std::move(store);
  if (!stored) {
    platform::log_warn(kMatureSyncLog, fmt::format("storing the mature-content setting failed: {}", app_error_text(stored.error())));
    co_return;
  }
  if (!*stored || !backend->events()) co_return;
  // The page reloads its settings on the sign-in state; a state without a page form sends nothing.
  if (auto view = reshape_auth_state(services.auth->state())) backend->events()->emit_auth_state(*view);
}

}  // namespace qv::backend
