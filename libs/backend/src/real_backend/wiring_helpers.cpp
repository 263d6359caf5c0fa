#include "qv/backend/real_backend/wiring_helpers.hpp"

#include <fmt/format.h>

#include "qv/gsd/envelope_io.hpp"
#include "qv/gsd/service.hpp"
#include "qv/net/sign_in/credential_secret_store.hpp"
#include "qv/platform/log.hpp"

namespace qv::backend {
namespace {
constexpr std::string_view kWiringLog = "qv_app::backend::real::wiring";
}  // namespace

std::string net_error_text(const net::NetError& error) { return error.message(); }

std::shared_ptr<net::BrowserOpener> default_browser_opener() { return std::make_shared<net::ShellBrowserOpener>(); }

std::shared_ptr<core_types::SecretStore> default_secret_store() {
  return std::make_shared<net::CredentialSecretStore>(std::string(net::kCredentialServiceName));
}

void log_gsd_not_used(std::string_view reason) {
  platform::log_debug(kWiringLog, fmt::format("bundled GSD not used: {}", reason));
}

void log_gsd_unreadable(std::string_view reason) {
  platform::log_warn(kWiringLog, fmt::format("bundled GSD unreadable: {}", reason));
}

void log_auth_event(std::string_view reason) { platform::log_warn(kWiringLog, fmt::format("auth event: {}", reason)); }

void log_game_state_event(std::string_view reason) {
  platform::log_warn(kWiringLog, fmt::format("game state event: {}", reason));
}

void log_gsd_updated() { platform::log_info(kWiringLog, "game support definition updated"); }

void offer_bundled_gsd(gsd::GsdService& definitions, std::string_view envelope_text) {
  auto envelope = gsd::read_gsd_envelope(envelope_text);
  if (!envelope) {
    log_gsd_unreadable(envelope.error().to_string());
    return;
  }
  if (auto loaded = gsd::load_builtin_gsd(definitions, *envelope); !loaded) log_gsd_not_used(loaded.error().message());
}

}  // namespace qv::backend
