#pragma once
// The small pieces the wiring of the real backend uses: the texts and default services it builds
// with, and its log lines (all under "qv_app::backend::real::wiring").
#include <memory>
#include <string>
#include <string_view>

#include "qv/core_types/common/secret_store.hpp"
#include "qv/net/client/net_error.hpp"
#include "qv/net/sign_in/browser_opener.hpp"

namespace qv::gsd {
class GsdService;
}

namespace qv::backend {

// The web client error's display text, the message of a failed wiring step.
std::string net_error_text(const net::NetError& error);
// Opens a link in the desktop's browser.
std::shared_ptr<net::BrowserOpener> default_browser_opener();
// The desktop's secret store under the service name "QuorvelVI".
std::shared_ptr<core_types::SecretStore> default_secret_store();

// debug: "bundled GSD not used: {}"
void log_gsd_not_used(std::string_view reason);
// warning: "bundled GSD unreadable: {}"
void log_gsd_unreadable(std::string_view reason);
// warning: "auth event: {}"
void log_auth_event(std::string_view reason);
// warning: "game state event: {reason}"
void log_game_state_event(std::string_view reason);
// info: "game support definition updated"
void log_gsd_updated();

// Offers the definition carried by the program to the definition service: an envelope that does
// not read is logged with log_gsd_unreadable, one the service refuses with log_gsd_not_used;
// neither stops the start.
void offer_bundled_gsd(gsd::GsdService& definitions, std::string_view envelope_text);

}  // namespace qv::backend
