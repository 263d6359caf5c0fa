#include "qv/backend/social/collection_install_jobs.hpp"

// Installing a collection, or a profile's missing mods: the two plans (library and web work on the
// blocking pool, awaited), the two install operations (answer the job id at once) and the work of
// their jobs. A collection fetched from the web service is outside input: its items were read
// through the mod-reference and version grammars, its name through the profile-name rules, and
// nothing of it becomes a path.
#include <fmt/format.h>

#include <optional>
#include <set>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include "qv/backend/install/install_jobs.hpp"
#include "qv/backend/install/install_plan_json.hpp"
#include "qv/backend/jobs/job_context.hpp"
#include "qv/backend/jobs/job_progress_sink.hpp"
#include "qv/backend/jobs/job_started.hpp"
#include "qv/backend/real_backend/run_blocking.hpp"
#include "qv/core/install/install_service.hpp"
#include "qv/core/library/lookups.hpp"
#include "qv/core/load_order/profiles.hpp"
#include "qv/backend/library_records/mod_options.hpp"
#include "qv/backend/shared/reshape.hpp"
#include "qv/core/session/platform_task_wait.hpp"
#include "qv/core/session/social_gate.hpp"
#include "qv/manifest/manifest_reader.hpp"
#include "qv/manifest/options/option_values_json.hpp"
#include "qv/manifest/versions/version_range.hpp"
#include "qv/platform/json/record.hpp"
#include "qv/platform/log.hpp"
#include "qv/platform/unicode.hpp"

// One wanted mod as it travels: {"ref": "owner/slug", "version", "enabled" (true when absent),
// "options" (none when absent)}, or the four in that order as an array.
template <>
struct qv::json::Record<qv::core_types::CollectionItem> {
  using R = qv::core_types::CollectionItem;
  static constexpr std::string_view name = "CollectionItem";
  static constexpr auto fields = std::tuple{
      json::field("ref", &R::ref, json::required, qv::manifest::read_mod_reference),
      json::field("version", &R::version, json::required, qv::manifest::read_semver_version),
      json::field("enabled", &R::enabled, json::or_default),
      json::field("options", &R::options, json::or_default, qv::manifest::read_option_values),
  };
};

namespace qv::backend {

namespace {

constexpr std::string_view kOwnProfileLog = "qv_app::backend::real::own_profile";

std::unexpected<AppError> install_mapped(core_types::CoreError error) {
  return std::unexpected(AppError::from_core_error(std::move(error)));
}

// The stored plan of the collection and missing-mods jobs run to its end on this blocking-pool
// thread, on an event loop of its own, reporting through the job: nothing without a plan id, else
// the installed versions or the mapped failure.
std::expected<std::vector<core_types::StoredVersion>, AppError> run_stored_install_plan(
    std::optional<std::string> plan_id, core::InstallService& service, const JobContextHandle& ctx, bool code_consent) {
  const JobProgressSink progress(ctx);
  asio::io_context loop(1);
  auto outcome = asio::co_spawn(loop, run_planned_install(std::move(plan_id), service, progress, code_consent),
                                asio::use_future);
  loop.run();
  return outcome.get();
}

std::unexpected<AppError> install_refusal(std::string_view message) {
  return std::unexpected(AppError{ErrorCode::Validation, std::string(message), std::nullopt});
}

std::string trimmed_text(std::string_view text) { return std::string(platform::trim(text)); }

// The plan of a set of items for an install; its id is what the jobs execute.
std::expected<core::InstallPlan, AppError> plan_items(core::InstallService& service, const std::string& install_id,
                                                      const std::vector<core_types::CollectionItem>& items) {
  auto plan = service.plan_install_set(install_id, collect_install_requests(items));
  if (!plan) return install_mapped(std::move(plan.error()));
  return std::move(*plan);
}

std::vector<core::MissingMod> as_missing_mods(const std::vector<core_types::CollectionItem>& items) {
  std::vector<core::MissingMod> out;
  out.reserve(items.size());
  for (const auto& item : items) out.push_back(core::MissingMod{item.ref, item.version, item.enabled, item.options});
  return out;
}

// The wanted entries the library lacked, as the core returned them, as collection items.
template <class Wanted>
std::vector<core_types::CollectionItem> as_collection_items(const std::vector<Wanted>& wanted) {
  std::vector<core_types::CollectionItem> out;
  out.reserve(wanted.size());
  for (const auto& entry : wanted) out.push_back(core_types::CollectionItem{entry.ref, entry.version, entry.options, entry.enabled});
  return out;
}

}  // namespace

std::expected<std::vector<core_types::CollectionItem>, AppError> collection_items_from_json(
    const std::vector<MissingMod>& mods) {
  // Each mod is written as it would travel and read back as an item, so that what the page sent
  // goes through the same grammars as a fetched collection.
  json::Array wanted;
  wanted.reserve(mods.size());
  for (const auto& mod : mods) {
    json::Object o;
    o.insert_or_assign("ref", mod.ref);
    o.insert_or_assign("version", mod.version);
    o.insert_or_assign("enabled", mod.enabled);
    if (!mod.options.empty()) o.insert_or_assign("options", json::JsonValue(option_values_object(mod.options)));
    wanted.push_back(json::JsonValue(std::move(o)));
  }
  auto items = reshape<std::vector<core_types::CollectionItem>>(json::JsonValue(std::move(wanted)));
  if (!items) return std::unexpected(std::move(items.error()));
  if (items->empty()) return install_refusal("Nothing to install.");
  return std::move(*items);
}

std::vector<core_types::ModRequirement> collect_install_requests(const std::vector<core_types::CollectionItem>& items) {
  // One request per mod, not one per pair of mod and version: the first item of a mod gives the
  // version asked for, and a later item of the same mod is not requested even at another version
  // (the profile step then reports it as unmet unless the library holds it).
  std::vector<core_types::ModRequirement> out;
  std::set<std::pair<std::string, std::string>> requested;
  for (const auto& item : items) {
    if (!requested.emplace(item.ref.owner, item.ref.slug).second) continue;
    out.push_back(core_types::ModRequirement{item.ref, manifest::exact_version_requirement(item.version)});
  }
  return out;
}

UnmetRequestWalk::UnmetRequestWalk(const std::vector<core_types::CollectionItem>& requested,
                                   const std::vector<core_types::StoredVersion>& installed)
    : installed(&installed) {
  for (const auto& item : requested) named.emplace(item.ref.owner, item.ref.slug);
}

std::optional<core_types::CollectionItem> next_unmet_request(UnmetRequestWalk& walk) {
  while (walk.position < walk.installed->size()) {
    const core_types::StoredVersion& version = (*walk.installed)[walk.position++];
    if (walk.named.contains({version.mod_ref.owner, version.mod_ref.slug})) continue;
    return core_types::CollectionItem{version.mod_ref, version.version, {}, true};
  }
  return std::nullopt;
}

std::vector<core_types::CollectionItem> collect_profile_entries(const std::vector<core_types::CollectionItem>& requested,
                                                          const std::vector<core_types::StoredVersion>& installed) {
  std::vector<core_types::CollectionItem> entries;
  entries.reserve(installed.size() + requested.size());
  UnmetRequestWalk walk(requested, installed);
  while (auto entry = next_unmet_request(walk)) entries.push_back(std::move(*entry));
  entries.insert(entries.end(), requested.begin(), requested.end());
  return entries;
}

AppError format_unmet_versions(const std::vector<core_types::CollectionItem>& entries) {
  std::string listed;
  for (const auto& entry : entries) {
    if (!listed.empty()) listed += ", ";
    listed += fmt::format("{} {}", entry.ref.to_string(), entry.version.to_string());
  }
  return AppError{ErrorCode::DependencyUnsatisfied,
                  fmt::format("{} couldn't be installed in the needed version: {}.",
                              entries.size() == 1 ? "A mod" : "Some mods", listed),
                  std::nullopt};
}

JobResult run_collection_install_blocking(const RealBackendHandle& backend, const JobContextHandle& ctx,
                                          const std::string& collection_id,
                                          const std::optional<std::string>& plan_id, bool code_consent) {
  auto wired = backend->services();
  if (!wired) return std::unexpected(std::move(wired.error()));
  const WiredServices& services = wired->get();
  emit_job_progress_text(*ctx, 0, 0, "Loading the collection");
  auto collection = core::wait_platform_task(core::fetch_collection_to_install(services.ports, trimmed_text(collection_id)));
  if (!collection) return install_mapped(std::move(collection.error()));
  auto install = core::current_game_install(*services.ports.repo);
  if (!install) return install_mapped(std::move(install.error()));

  std::optional<std::string> plan;
  if (plan_id) plan = trimmed_text(*plan_id);
  if (!plan || plan->empty()) {
    plan.reset();
    if (!collection->items.empty()) {
      auto made = plan_items(*services.install, install->id, collection->items);
      if (!made) return std::unexpected(std::move(made.error()));
      plan = std::move(made->plan_id);
    }
  }
  auto installed = run_stored_install_plan(std::move(plan), *services.install, ctx, code_consent);
  if (!installed) return std::unexpected(std::move(installed.error()));

  const auto entries = collect_profile_entries(collection->items, *installed);
  // A collection's profile takes the collection's own name: one another profile of the install
  // already has ends the job here with the CONFLICT "A profile named "{}" already exists.", the
  // mods staying installed, before the shared profile creation would give the name a free " (2)".
  if (auto unique = core::ensure_unique_profile_name(*services.ports.repo, install->id, collection->name, std::nullopt);
      !unique) {
    return install_mapped(std::move(unique.error()));
  }
  // The profile comes from the one profile creation that share codes use too: a mod listed twice
  // keeps its first entry there, the later one dropped. The collection install counts as unmet
  // every entry whose version the library does not hold, the later one too; one creation cannot
  // do both, and its own rule is followed.
  auto created = core::create_profile_from_items(services.ports, install->id, collection->name,
                                                 collection->description, entries);
  if (!created) return install_mapped(std::move(created.error()));
  if (!created->missing.empty()) {
    // Only the profile this job just made goes; every other profile of the install stays.
    if (auto removed = services.ports.repo->delete_profile(created->profile.id); !removed) {
      platform::log_warn(kOwnProfileLog, fmt::format("removing the incomplete collection profile failed: {}",
                                                     removed.error().message()));
    }
    if (const auto& events = backend->events()) events->emit_library_changed(install->id, {});
    return std::unexpected(format_unmet_versions(as_collection_items(created->missing)));
  }
  emit_job_progress_text(*ctx, 1, 1, "Collection installed");
  return {};
}

JobResult run_profile_missing_install_blocking(const RealBackendHandle& backend, const JobContextHandle& ctx,
                                       const std::string& profile_id, const std::string& plan_id,
                                       const std::vector<core_types::CollectionItem>& items, bool code_consent) {
  auto wired = backend->services();
  if (!wired) return std::unexpected(std::move(wired.error()));
  const WiredServices& services = wired->get();
  auto profile = core::get_profile(*services.ports.repo, profile_id);
  if (!profile) return install_mapped(std::move(profile.error()));
  auto installed = run_stored_install_plan(trimmed_text(plan_id), *services.install, ctx, code_consent);
  if (!installed) return std::unexpected(std::move(installed.error()));
  const auto entries = collect_profile_entries(items, *installed);
  auto unmet = core::add_installed_to_profile(services.ports, profile_id, as_missing_mods(entries));
  if (!unmet) return install_mapped(std::move(unmet.error()));
  if (!unmet->empty()) return std::unexpected(format_unmet_versions(as_collection_items(*unmet)));
  emit_job_progress_text(*ctx, 1, 1, "Profile complete");
  return {};
}

std::string start_collection_install_job(const RealBackendHandle& backend, std::string collection_id,
                                         std::optional<std::string> plan_id, bool code_consent) {
  return spawn_blocking_job(backend, JobKind::install,
                            [collection_id = std::move(collection_id), plan_id = std::move(plan_id), code_consent](
                                const RealBackendHandle& b, const JobContextHandle& ctx) {
                              return run_collection_install_blocking(b, ctx, collection_id, plan_id, code_consent);
                            });
}

std::string start_missing_install_job(const RealBackendHandle& backend, std::string profile_id, std::string plan_id,
                                      std::vector<core_types::CollectionItem> items, bool code_consent) {
  return spawn_blocking_job(backend, JobKind::install,
                            [profile_id = std::move(profile_id), plan_id = std::move(plan_id), items = std::move(items),
                             code_consent](const RealBackendHandle& b, const JobContextHandle& ctx) {
                              return run_profile_missing_install_blocking(b, ctx, profile_id, plan_id, items, code_consent);
                            });
}

AsyncResult<InstallPlan> RealBackend::collection_install_plan(std::string collection_id) {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  platform::Runtime* rt = runtime();
  if (rt == nullptr) co_return std::unexpected(AppError{ErrorCode::Internal, "The app's runtime is not running.", std::nullopt});
  auto self = shared_from_this();
  auto planning = run_blocking(
      *rt, [self, collection_id = std::move(collection_id)]() -> std::expected<InstallPlan, AppError> {
        auto wired = self->services();
        if (!wired) return std::unexpected(std::move(wired.error()));
        const WiredServices& services = wired->get();
        auto install = core::current_game_install(*services.ports.repo);
        if (!install) return install_mapped(std::move(install.error()));
        auto collection = core::wait_platform_task(core::fetch_collection_to_install(services.ports, trimmed_text(collection_id)));
        if (!collection) return install_mapped(std::move(collection.error()));
        if (collection->items.empty()) return install_refusal("This collection has no mods.");
        auto plan = plan_items(*services.install, install->id, collection->items);
        if (!plan) return std::unexpected(std::move(plan.error()));
        return reshape_install_plan(*plan);
      }, "planning the collection");
  co_return co_await std::move(planning);
}

AsyncResult<JobStarted> RealBackend::collection_install(std::string collection_id, std::optional<std::string> plan_id,
                                                        bool code_consent) {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  platform::Runtime* rt = runtime();
  if (rt == nullptr) co_return std::unexpected(AppError{ErrorCode::Internal, "The app's runtime is not running.", std::nullopt});
  auto self = shared_from_this();
  auto checking = run_blocking(*rt, [self]() -> std::expected<void, AppError> {
    auto wired = self->services();
    if (!wired) return std::unexpected(std::move(wired.error()));
    auto install = core::current_game_install(*wired->get().ports.repo);
    if (!install) return install_mapped(std::move(install.error()));
    return {};
  }, "finding the game install");
  auto checked = co_await std::move(checking);
  if (!checked) co_return std::unexpected(std::move(checked.error()));
  co_return JobStarted{start_collection_install_job(self, std::move(collection_id), std::move(plan_id), code_consent)};
}

AsyncResult<InstallPlan> RealBackend::profile_missing_plan(std::string profile_id, std::vector<MissingMod> mods) {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  auto items = collection_items_from_json(mods);
  if (!items) co_return std::unexpected(std::move(items.error()));
  platform::Runtime* rt = runtime();
  if (rt == nullptr) co_return std::unexpected(AppError{ErrorCode::Internal, "The app's runtime is not running.", std::nullopt});
  auto self = shared_from_this();
  auto planning = run_blocking(
      *rt, [self, profile_id = std::move(profile_id), items = std::move(*items)]() -> std::expected<InstallPlan, AppError> {
        auto wired = self->services();
        if (!wired) return std::unexpected(std::move(wired.error()));
        const WiredServices& services = wired->get();
        auto profile = core::get_profile(*services.ports.repo, profile_id);
        if (!profile) return install_mapped(std::move(profile.error()));
        auto plan = plan_items(*services.install, profile->install_id, items);
        if (!plan) return std::unexpected(std::move(plan.error()));
        return reshape_install_plan(*plan);
      }, "planning the missing mods");
  co_return co_await std::move(planning);
}

AsyncResult<JobStarted> RealBackend::profile_missing_install(std::string profile_id, std::vector<MissingMod> mods,
                                                             std::string plan_id, bool code_consent) {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  auto items = collection_items_from_json(mods);
  if (!items) co_return std::unexpected(std::move(items.error()));
  if (platform::trim(plan_id).empty()) co_return install_refusal("The install plan is missing.");
  auto self = shared_from_this();
  co_return JobStarted{start_missing_install_job(self, std::move(profile_id), std::move(plan_id), std::move(*items),
                                                 code_consent)};
}

}  // namespace qv::backend
