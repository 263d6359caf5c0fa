// The demo's sign-in, account and settings operations: the sign-in completes by itself after a
// short simulated wait (or at once through a sign-in link), can be cancelled, a new player
// completes a profile and any signed-in persona can become a creator; settings live in memory.
#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "qv/backend/settings/settings_patch.hpp"
#include "qv/backend/shared/user_text.hpp"
#include "qv/backend/social/catalog_response.hpp"
#include "qv/demo/demo_backend.hpp"
#include "qv/demo/demo_sign_in.hpp"
#include "qv/platform/ascii.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::demo {

using backend::AsyncResult;
using backend::AuthState;
using backend::ErrorCode;

namespace {

constexpr std::array<std::string_view, 4> kReservedHandles = {"admin", "quorvel", "moderator", "qorvstudio"};
constexpr std::size_t kMinHandleLength = 3;
constexpr std::size_t kMaxHandleLength = 39;
constexpr std::size_t kMaxDisplayNameChars = 50;

bool handle_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

// Lower-case a-z, 0-9 and dashes, not starting with a dash, 3 to 39 characters.
bool handle_well_formed(std::string_view handle) {
  return handle.size() >= kMinHandleLength && handle.size() <= kMaxHandleLength && handle.front() != '-' &&
         std::ranges::all_of(handle, handle_char);
}

AppError not_signed_in_error() { return demo_error(ErrorCode::NotSignedIn, "Sign in to Quorvel to do this."); }

}  // namespace

AsyncResult<AuthState> DemoBackend::auth_state() {
  AuthState state;
  {
    auto locked = lock_state();
    state = locked->auth;
  }
  co_return state;
}

AsyncResult<AuthState> DemoBackend::auth_sign_in() {
  // The check and the change in one hold: of two sign-ins at once the second finds the state
  // signing in and answers it unchanged, as for any sign-in already under way, so one completion
  // task runs (with the count this change produced) and one "auth://state" is sent. Looked at and
  // changed in two holds, two sign-ins at once could both start a completion with the count before
  // either change; the second change moves the count past both, and the sign-in would never end.
  AuthState state;
  std::uint64_t generation = 0;
  bool started = false;
  {
    auto locked = lock_state();
    const auto& current = locked->auth.state;
    if (std::holds_alternative<backend::AuthSignedOut>(current) ||
        std::holds_alternative<backend::AuthOfflineGrace>(current) ||
        std::holds_alternative<backend::AuthExpired>(current)) {
      locked->auth.state = backend::AuthSigningIn{backend::SignInMethod::loopback, std::nullopt, std::nullopt};
      generation = ++locked->auth_generation;
      started = true;
    }
    state = locked->auth;
  }
  if (started) {
    emit([&](backend::UiEventSink& sink) { sink.emit_auth_state(state); });
    spawn("demo sign-in", demo_sign_in_completion(*this, generation));
  }
  co_return state;
}

AsyncResult<AuthState> DemoBackend::auth_cancel_sign_in() {
  bool signing_in = false;
  AuthState current;
  {
    auto locked = lock_state();
    signing_in = std::holds_alternative<backend::AuthSigningIn>(locked->auth.state);
    current = locked->auth;
  }
  if (!signing_in) co_return current;
  co_return set_auth_state({backend::AuthSignedOut{}});
}

AsyncResult<AuthState> DemoBackend::auth_sign_out() {
  {
    auto locked = lock_state();
    locked->sign_in_user = demo_auth_user(locked->new_player);
  }
  co_return set_auth_state({backend::AuthSignedOut{}});
}

AsyncResult<AuthState> DemoBackend::auth_complete_profile(backend::ProfileSetup profile) {
  AuthState state;
  {
    auto locked = lock_state();
    auto* needs = std::get_if<backend::AuthNeedsProfile>(&locked->auth.state);
    if (needs == nullptr) co_return std::unexpected(demo_error(ErrorCode::Conflict, "There's no profile to complete."));
    if (!profile.accept_terms) {
      co_return std::unexpected(demo_error(ErrorCode::Validation, "Accept the terms to continue."));
    }
    if (!profile.confirm_age) {
      co_return std::unexpected(
          demo_error(ErrorCode::Validation, "Confirm that you're old enough to use Quorvel to continue."));
    }
    const std::string handle = platform::ascii_lower(platform::trim(profile.handle));
    if (!handle_well_formed(handle)) {
      co_return std::unexpected(
          demo_error(ErrorCode::Validation, "Handles are 3\u201339 characters: lowercase letters, digits and dashes."));
    }
    if (std::ranges::find(kReservedHandles, handle) != kReservedHandles.end()) {
      co_return std::unexpected(demo_error(ErrorCode::Conflict, fmt::format("@{} is taken.", handle)));
    }
    auto display_name = backend::validate_required_text(profile.display_name, "Display name", kMaxDisplayNameChars);
    if (!display_name) co_return std::unexpected(std::move(display_name.error()));

    core::AuthUser user = needs->user;
    user.handle = handle;
    user.display_name = std::move(*display_name);
    locked->sign_in_user = user;
    locked->show_mature_content = profile.show_nsfw;
    locked->auth.state = backend::AuthSignedIn{std::move(user)};
    ++locked->auth_generation;
    state = locked->auth;
  }
  emit([&](backend::UiEventSink& sink) { sink.emit_auth_state(state); });
  co_return state;
}

AsyncResult<AuthState> DemoBackend::account_become_creator() {
  core::AuthUser user;
  {
    auto locked = lock_state();
    const auto& current = locked->auth.state;
    if (std::holds_alternative<backend::AuthNeedsProfile>(current)) {
      co_return std::unexpected(
          demo_error(ErrorCode::Conflict, "Finish setting up your profile before you become a creator."));
    }
    const auto* signed_in = std::get_if<backend::AuthSignedIn>(&current);
    if (signed_in == nullptr) co_return std::unexpected(not_signed_in_error());
    user = signed_in->user;
  }
  if (std::ranges::find(user.roles, core::UserRole::Creator) == user.roles.end()) {
    user.roles.push_back(core::UserRole::Creator);
  }
  {
    auto locked = lock_state();
    locked->sign_in_user = user;
  }
  co_return set_auth_state({backend::AuthSignedIn{std::move(user)}});
}

AsyncResult<backend::CatalogResponse> DemoBackend::catalog_get(std::string) {
  co_return std::unexpected(demo_error(ErrorCode::NotFound, "The catalog proxy isn't available in the demo."));
}

AsyncResult<void> DemoBackend::auth_complete_link(std::string code, std::string state) {
  if (code.empty() || state.empty()) {
    co_return std::unexpected(demo_error(ErrorCode::Validation, "The sign-in link is incomplete."));
  }
  {
    auto locked = lock_state();
    if (!std::holds_alternative<backend::AuthSigningIn>(locked->auth.state)) {
      co_return std::unexpected(demo_error(ErrorCode::Conflict, "No sign-in is in progress."));
    }
  }
  complete_sign_in();
  co_return std::expected<void, AppError>{};
}

AsyncResult<backend::Settings> DemoBackend::settings_get() {
  backend::Settings settings;
  {
    auto locked = lock_state();
    settings = locked->settings;
  }
  co_return settings;
}

AsyncResult<backend::Settings> DemoBackend::settings_set(backend::SettingsPatch patch) {
  backend::Settings settings;
  std::vector<std::string> trimmed;
  std::string install_id;
  {
    auto locked = lock_state();
    auto patched = backend::apply_settings_patch(locked->settings, patch);
    if (!patched) co_return std::unexpected(std::move(patched.error()));
    const std::uint8_t kept_before = locked->settings.keep_previous_versions;
    locked->settings = *patched;
    if (patched->keep_previous_versions < kept_before) trimmed = locked->apply_keep_previous_versions();
    if (auto active = locked->require_active_install()) install_id = active->install_id;
    settings = locked->settings;
  }
  // Cutting kept versions changes what the library offers to roll back to; nothing to deploy.
  if (!trimmed.empty()) {
    emit([&](backend::UiEventSink& sink) { sink.emit_library_changed(install_id, std::move(trimmed)); });
  }
  co_return settings;
}

}  // namespace qv::demo
