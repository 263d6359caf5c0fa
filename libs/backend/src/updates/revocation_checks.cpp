#include "qv/backend/shared/display_texts.hpp"
#include "qv/backend/updates/revocation_checks.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <memory>
#include <variant>

#include <asio/experimental/awaitable_operators.hpp>

#include "qv/backend/real_backend/run_blocking.hpp"
#include "qv/backend/shared/app_error.hpp"
#include "qv/core/updates/revocation_checks.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/log.hpp"

namespace qv::backend {

namespace {

constexpr std::string_view kRevocationChecksLog = "qv_app::backend::real::security";

std::string ref_list(const std::vector<manifest::RefParts>& refs) {
  return fmt::format("{}", fmt::join(display_all_to_strings(refs), ", "));
}

}  // namespace

RevocationCheckResult check_revocations_blocking(const core::CorePorts& ports) {
  auto due = core::revocation_check_due(ports, core::kRevocationListMaxAge);
  if (!due) return std::unexpected(AppError::from_core_error(std::move(due.error())));
  if (!*due) return std::optional<core::RevocationRefreshOutcome>{};
  auto outcome = core::refresh_revocation_list(ports);
  if (!outcome) return std::unexpected(AppError::from_core_error(std::move(outcome.error())));
  return std::optional<core::RevocationRefreshOutcome>(std::move(*outcome));
}

std::expected<core::RevocationRefreshOutcome, AppError> refresh_revocations_blocking(const core::CorePorts& ports) {
  auto outcome = core::refresh_revocation_list(ports);
  if (!outcome) return std::unexpected(AppError::from_core_error(std::move(outcome.error())));
  return std::move(*outcome);
}

void run_revocation_check(const RealBackendHandle& backend, const RevocationCheckResult& result) {
  if (!result) {
    platform::log_warn(kRevocationChecksLog,
                       fmt::format("revocation check failed (using the stored list): {}", app_error_text(result.error())));
    return;
  }
  if (!*result) return;
  const core::RevocationRefreshOutcome& outcome = **result;
  platform::log_info(kRevocationChecksLog, "revocation list checked",
                     {{"updated", outcome.updated}, {"items", outcome.items}, {"disabled", outcome.disabled.size()}});
  if (!outcome.disabled.empty()) {
    platform::log_warn(kRevocationChecksLog, "revoked mod versions were disabled", {{"mods", ref_list(outcome.disabled)}});
    if (backend) backend->schedule_auto_deploy();
  }
  // The background task's account of the outcome calls these the `withdrawn` mods; the core's
  // record names the same list `reinstated`.
  if (!outcome.reinstated.empty()) {
    platform::log_info(kRevocationChecksLog, "revocations withdrawn", {{"mods", ref_list(outcome.reinstated)}});
  }
}

asio::awaitable<void> check_revocations_before_play(RealBackendHandle backend, platform::Runtime& runtime,
                                                    std::shared_ptr<platform::Sleeper> sleeper) {
  auto wired = backend->services();
  if (!wired) co_return;
  core::CorePorts ports = wired->get().ports;

  // The work runs to its end even when the wait below gives up; its result is then dropped.
  using namespace asio::experimental::awaitable_operators;
  auto race = run_blocking(runtime,
                           [ports = std::move(ports)] { return check_revocations_blocking(ports); }) ||
              sleeper->sleep(kRevocationCheckLimit);
  auto first = co_await std::move(race);
  if (first.index() != 0) {
    platform::log_warn(kRevocationChecksLog, "revocation check timed out; using the stored list");
    co_return;
  }
  run_revocation_check(backend, std::get<0>(first));
}

asio::awaitable<void> await_revocation_check_before_deploy(RealBackendHandle backend) {
  platform::Runtime* runtime = backend->runtime();
  if (runtime == nullptr) co_return;
  auto check = check_revocations_before_play(backend, *runtime, std::make_shared<platform::TimerSleeper>());
  co_await std::move(check);
}

}  // namespace qv::backend
