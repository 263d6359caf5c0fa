#include "qv/backend/updates/compat_refresh.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "qv/backend/real_backend/run_blocking.hpp"
#include "qv/backend/shared/app_error.hpp"
#include "qv/core/library/lookups.hpp"
#include "qv/core/session/auth_service.hpp"
#include "qv/core/session/platform_task_wait.hpp"
#include "qv/core/updates/compat_record.hpp"
#include "qv/core_types/library/build_version.hpp"
#include "qv/core_types/library/local_version_id.hpp"
#include "qv/platform/log.hpp"

namespace qv::backend {

namespace {

constexpr std::string_view kCompatTaskLog = "qv_app::backend::real::compat";
constexpr std::string_view kCompatRefreshLog = "qv_core::app::compat";

std::unexpected<AppError> compat_failure(core_types::CoreError error) {
  return std::unexpected(AppError::from_core_error(std::move(error)));
}

bool session_failure(const core_types::CoreError& error) {
  return error.is<core_types::error_kind::NotSignedIn>() || error.is<core_types::error_kind::Offline>();
}

std::vector<manifest::CommunityReports> community_of(const core::RemoteVersionDetail& detail) {
  std::vector<manifest::CommunityReports> out;
  out.reserve(detail.build_votes.size());
  for (const auto& votes : detail.build_votes) out.push_back({votes.build, votes.votes_up, votes.votes_down});
  return out;
}

}  // namespace

std::expected<std::uint64_t, AppError> run_compat_refresh_blocking(const std::string& install_id,
                                                                  const CompatContext& context) {
  if (auto online = context.auth->require_online(); !online) return compat_failure(std::move(online.error()));
  core_types::LibraryRepo& repo = *context.ports.repo;

  auto mods = repo.list_mods(install_id);
  if (!mods) return compat_failure(std::move(mods.error()));
  std::vector<manifest::RefParts> platform_refs;
  for (const auto& mod : *mods) {
    if (mod.source == core_types::ModSource::Platform) platform_refs.push_back(mod.mod_ref);
  }
  auto versions = repo.list_install_versions(install_id);
  if (!versions) return compat_failure(std::move(versions.error()));

  std::uint64_t updated = 0;
  std::vector<manifest::RefParts> changed;
  for (const auto& version : *versions) {
    if (core_types::is_local_version_id(version.id)) continue;
    if (std::find(platform_refs.begin(), platform_refs.end(), version.mod_ref) == platform_refs.end()) continue;
    auto fresh = core::wait_platform_task(context.ports.api->get_version(version.id));
    if (!fresh) {
      if (session_failure(fresh.error())) return compat_failure(std::move(fresh.error()));
      platform::log_debug(kCompatRefreshLog, fmt::format("compatibility refresh skipped: {}", fresh.error().message()),
                          {{"version", version.id}});
      continue;
    }
    if (!*fresh) continue;  // the service does not know the version
    auto record = core::updated_compat_record(version.remote_meta, (*fresh)->amended_builds, community_of(**fresh));
    if (!record) continue;
    if (auto stored = repo.set_remote_meta(install_id, version.id, *record); !stored) {
      return compat_failure(std::move(stored.error()));
    }
    ++updated;
    if (std::find(changed.begin(), changed.end(), version.mod_ref) == changed.end()) changed.push_back(version.mod_ref);
  }
  if (!changed.empty() && context.ports.events) {
    context.ports.events->forward_core_event(core::ModsChanged{install_id, std::move(changed)});
  }
  return updated;
}

std::chrono::seconds next_compat_refresh_delay(const std::optional<core_types::StoredInstall>& install) {
  if (!install || !install->last_seen_build) return kCompatSlowDelay;
  if (!install->build_version) return kCompatFastDelay;
  return manifest::build_versions_equal(*install->build_version, *install->last_seen_build) ? kCompatSlowDelay
                                                                                             : kCompatFastDelay;
}

asio::awaitable<std::optional<core_types::StoredInstall>> run_compat_refresh_once(RealBackendHandle backend) {
  if (!backend->require_signed_in()) co_return std::nullopt;
  auto wired = backend->services();
  if (!wired) co_return std::nullopt;
  auto install = core::current_game_install(*wired->get().ports.repo);
  if (!install) co_return std::nullopt;
  auto context = backend->compat_context();
  if (!context || backend->runtime() == nullptr) co_return std::nullopt;

  auto refresh = run_blocking(
      *backend->runtime(), [id = install->id, context = std::move(*context)] { return refresh_installed_compat(id, context); });
  auto outcome = co_await std::move(refresh);
  if (!outcome) {
    platform::log_debug(kCompatTaskLog, fmt::format("compatibility refresh skipped: {}", app_error_text(outcome.error())));
  } else if (*outcome > 0) {
    platform::log_info(kCompatTaskLog, "compatibility data of installed mods updated", {{"updated", *outcome}});
  }
  co_return std::move(*install);
}

asio::awaitable<void> run_compat_refresh(RealBackendHandle backend, TaskClock clock) {
  clock = clock.completed();
  auto first = clock.sleeper->sleep(kCompatFirstDelay);
  co_await std::move(first);
  for (;;) {
    auto run = run_compat_refresh_once(backend);
    auto install = co_await std::move(run);
    auto pause = clock.sleeper->sleep(next_compat_refresh_delay(install));
    co_await std::move(pause);
  }
}

}  // namespace qv::backend
