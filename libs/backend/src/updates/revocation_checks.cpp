#include "qv/backend/shared/display_texts.hpp"
#include "qv/backend/updates/revocation_checks.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <atomic>
#include <memory>
#include <variant>

#include <asio/experimental/awaitable_operators.hpp>

#include "qv/backend/real_backend/run_blocking.hpp"
#include "qv/backend/shared/app_error.hpp"
#include "qv/core/updates/revocation_checks.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/log.hpp"
#include "qv/platform/step_timing.hpp"

namespace qv::backend {

namespace {

constexpr std::string_view kRevocationChecksLog = "qv_app::backend::real::security";

std::string ref_list(const std::vector<manifest::RefParts>& refs) {
  return fmt::format("{}", fmt::join(display_all_to_strings(refs), ", "));
}

// After a refresh that switched versions off: what of them is still in a game folder is told
// and the deploy that takes it out asked for, at once.
void act_on_revoked_in_game(const core::CorePorts& ports, const core::RevocationRefreshOutcome& outcome,
                            const RevokedInGameHooks& hooks) {
  if (outcome.disabled.empty() || (!hooks.tell && !hooks.schedule_auto_deploy)) return;
  const std::vector<RevokedInGame> found = revoked_in_game(ports);
  if (found.empty()) return;
  if (hooks.tell) {
    for (const auto& install : found) hooks.tell(install);
  }
  if (hooks.schedule_auto_deploy) hooks.schedule_auto_deploy();
}

}  // namespace

RevokedInGameHooks revoked_in_game_hooks(const RealBackendHandle& backend, std::function<void()> schedule_auto_deploy) {
  RevokedInGameHooks hooks;
  if (auto events = backend->events()) {
    hooks.tell = [events](const RevokedInGame& found) { events->tell_revoked_in_game(found); };
  }
  hooks.schedule_auto_deploy = std::move(schedule_auto_deploy);
  return hooks;
}

RevocationCheckResult check_revocations_blocking(const core::CorePorts& ports, const RevokedInGameHooks& hooks) {
  auto due = core::revocation_check_due(ports, core::kRevocationListMaxAge);
  if (!due) return std::unexpected(AppError::from_core_error(std::move(due.error())));
  if (!*due) return std::optional<core::RevocationRefreshOutcome>{};
  auto outcome = core::refresh_revocation_list(ports);
  if (!outcome) return std::unexpected(AppError::from_core_error(std::move(outcome.error())));
  act_on_revoked_in_game(ports, *outcome, hooks);
  return std::optional<core::RevocationRefreshOutcome>(std::move(*outcome));
}

std::expected<core::RevocationRefreshOutcome, AppError> refresh_revocations_blocking(const core::CorePorts& ports,
                                                                                   const RevokedInGameHooks& hooks) {
  auto outcome = core::refresh_revocation_list(ports);
  if (!outcome) return std::unexpected(AppError::from_core_error(std::move(outcome.error())));
  act_on_revoked_in_game(ports, *outcome, hooks);
  return std::move(*outcome);
}

void run_revocation_check(const RevocationCheckResult& result, RevocationCheckBackoff& backoff, platform::TimePoint now,
                          const std::function<void()>& schedule_auto_deploy) {
  if (!result) {
    const std::string message = fmt::format("revocation check failed (using the stored list): {}", app_error_text(result.error()));
    // The first failure of a run of them is the warning.
    if (backoff.failed(now)) {
      platform::log_warn(kRevocationChecksLog, message);
    } else {
      platform::log_info(kRevocationChecksLog, message);
    }
    return;
  }
  // A list young enough to need no fetch says nothing of whether the service answers.
  backoff.passed(result->has_value());
  if (!*result) return;
  const core::RevocationRefreshOutcome& outcome = **result;
  platform::log_info(kRevocationChecksLog, "revocation list checked",
                     {{"updated", outcome.updated}, {"items", outcome.items}, {"disabled", outcome.disabled.size()}});
  if (!outcome.disabled.empty()) {
    platform::log_warn(kRevocationChecksLog, "revoked mod versions were disabled", {{"mods", ref_list(outcome.disabled)}});
    if (schedule_auto_deploy) schedule_auto_deploy();
  }
  if (!outcome.reinstated.empty()) {
    platform::log_info(kRevocationChecksLog, "revocations withdrawn", {{"mods", ref_list(outcome.reinstated)}});
  }
}

asio::awaitable<void> check_revocations_before_play(RealBackendHandle backend, platform::Runtime& runtime,
                                                    std::shared_ptr<platform::Sleeper> sleeper,
                                                    std::function<void()> schedule_auto_deploy,
                                                    std::shared_ptr<RevocationCheckGate> gate) {
  // Whatever way this check ends, a deploy that waits for it is let go.
  auto opened = [gate] {
    if (gate) gate->open();
  };
  auto wired = backend->services();
  if (!wired) {
    opened();
    co_return;
  }
  core::CorePorts ports = wired->get().ports;
  const auto clock = ports.clock;
  // After a failure the service is left alone for a while: the stored list governs the deploy.
  if (!backend->revocation_backoff.may_ask(clock->now())) {
    opened();
    co_return;
  }

  // The check runs to its end even when the wait below gives up; its result is then dropped. The
  // gate opens once it has ended, on its own thread, since the deploy waiting there may be past
  // this wait's limit by then. What the check found is recorded once, by whichever ends first: the
  // check itself, before it lets the deploy go (a deploy started right after that one then already
  // finds a failure's pause), or this wait giving up.
  auto unrecorded = std::make_shared<std::atomic<bool>>(true);
  auto record = [weak = std::weak_ptr<RealBackend>(backend), clock, schedule_auto_deploy,
                 unrecorded](const RevocationCheckResult& result) {
    if (!unrecorded->exchange(false)) return;
    if (auto b = weak.lock()) run_revocation_check(result, b->revocation_backoff, clock->now(), schedule_auto_deploy);
  };
  using namespace asio::experimental::awaitable_operators;
  auto race = run_blocking(runtime,
                           [ports = std::move(ports), opened, record,
                            hooks = revoked_in_game_hooks(backend, schedule_auto_deploy)] {
                             struct OpenAtEnd {
                               decltype(opened) open;
                               ~OpenAtEnd() { open(); }
                             } at_end{opened};
                             RevocationCheckResult result = check_revocations_blocking(ports, hooks);
                             record(result);
                             return result;
                           }) ||
              sleeper->sleep(kRevocationCheckLimit);
  auto first = co_await std::move(race);
  if (first.index() != 0) {
    if (unrecorded->exchange(false)) {
      platform::log_warn(kRevocationChecksLog, "revocation check timed out; using the stored list");
      backend->revocation_backoff.failed(clock->now());
    }
    co_return;
  }
  // A work the pool dropped without running it opened and recorded nothing.
  opened();
  record(std::get<0>(first));
}

asio::awaitable<void> await_revocation_check_before_deploy(RealBackendHandle backend) {
  platform::Runtime* runtime = backend->runtime();
  if (runtime == nullptr) co_return;
  platform::StepTiming waited(core::kDeployLogTarget, "revocation check");
  std::weak_ptr<RealBackend> weak = backend;
  auto check = check_revocations_before_play(backend, *runtime, std::make_shared<platform::TimerSleeper>(), [weak] {
    if (auto b = weak.lock()) b->schedule_auto_deploy();
  });
  co_await std::move(check);
}

std::shared_ptr<RevocationCheckGate> start_revocation_check_before_play(const RealBackendHandle& backend) {
  // A service that answered lately, to a check or to any other web call of this run, is given the
  // whole check: what it sends then governs this deploy, the first play of an online start too.
  auto gate = std::make_shared<RevocationCheckGate>(backend->revocation_backoff.service_answered()
                                                        ? std::chrono::milliseconds(kRevocationCheckLimit)
                                                        : RevocationCheckGate::kLead);
  platform::Runtime* runtime = backend->runtime();
  if (runtime == nullptr) {
    gate->open();
    return gate;
  }
  // A check still asking the service is joined; its lead has mostly passed, so the deploy waits
  // little or nothing for it.
  if (auto running = backend->revocation_backoff.join_running(gate); running != gate) return running;
  std::weak_ptr<RealBackend> weak = backend;
  platform::spawn_detached(runtime->executor(), "revocation check before a deploy",
                           check_revocations_before_play(backend, *runtime, std::make_shared<platform::TimerSleeper>(),
                                                         [weak] {
                                                           if (auto b = weak.lock()) b->schedule_auto_deploy();
                                                         },
                                                         gate));
  return gate;
}

core::BeforeWriting wait_for_revocation_check(std::shared_ptr<RevocationCheckGate> gate) {
  if (!gate) return {};
  return [gate = std::move(gate)] {
    platform::StepTiming waited(core::kDeployLogTarget, "revocation check");
    gate->wait();
  };
}

}  // namespace qv::backend
