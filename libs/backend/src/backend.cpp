#include "qv/backend/backend.hpp"

#include "qv/backend/real_backend/library_health.hpp"
#include "qv/backend/library_records/revoked_mod.hpp"
#include "qv/backend/library_records/auto_update_report.hpp"
#include "qv/game/larp_config.hpp"

// The default bodies: what the demo answers. The real backend replaces every one of them.
namespace qv::backend {

namespace {

std::unexpected<AppError> refused(std::string message) {
  return std::unexpected(AppError{ErrorCode::Validation, std::move(message), std::nullopt});
}

constexpr const char* kLarpUnavailable = "LARP configuration is unavailable in the demo.";

}  // namespace

Async<void> Backend::web_handoff(HandoffKind) { co_return; }

AsyncResult<game::LarpConfigView> Backend::larp_game_directory_sync(std::string, std::string) {
  co_return refused(kLarpUnavailable);
}

AsyncResult<std::string> Backend::larp_folder_open(std::string, std::string) { co_return refused(kLarpUnavailable); }

AsyncResult<game::LarpConfigView> Backend::larp_config_get(std::string) {
  co_return refused("Select and locate the VAD-IROR launcher first.");
}

AsyncResult<game::LarpConfigView> Backend::larp_config_save(std::string, game::Change) {
  co_return refused(kLarpUnavailable);
}

AsyncResult<std::vector<RevokedMod>> Backend::revocations_list() { co_return std::vector<RevokedMod>{}; }

AsyncResult<void> Backend::revocations_dismiss(std::vector<std::string>) { co_return std::expected<void, AppError>{}; }

AsyncResult<std::optional<AutoUpdateReport>> Backend::updates_auto_report() {
  co_return std::optional<AutoUpdateReport>{};
}

Async<std::optional<std::string>> Backend::app_update_status() { co_return std::nullopt; }

AsyncResult<std::string> Backend::diagnostics_share() {
  co_return refused("Log sharing requires a signed-in account.");
}

AsyncResult<LibraryHealth> Backend::library_health() { co_return LibraryHealth{LibraryHealthOk{}}; }

AsyncResult<void> Backend::library_reset() { co_return refused("The library can only be reset in recovery mode."); }

}  // namespace qv::backend
