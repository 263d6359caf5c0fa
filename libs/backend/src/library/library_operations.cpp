#include "qv/backend/real_backend/backend_step.hpp"

#include "qv/backend/real_backend/real_backend.hpp"

// The library operations of the real backend: the mods list, a mod's detail, the install status
// of catalogue mods, the library changes (enable, uninstall, pin, options, update policy), a mod's
// folder, the load order, the file conflicts, the check before enabling and the compatibility
// vote. Each guards the call and reads its arguments here, then awaits one step on the blocking
// pool; the changes that alter what is deployed schedule the automatic deploy afterwards.
#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "qv/backend/library/library_steps.hpp"
#include "qv/backend/library_records/enable_check_result.hpp"
#include "qv/backend/library_records/mod_options.hpp"
#include "qv/backend/shared/mod_ref_parsing.hpp"
#include "qv/backend/studio/studio_records.hpp"
#include "qv/core/library/lookups.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::backend {

namespace {

std::expected<std::optional<platform::Version>, AppError> parse_pin_version(const std::optional<std::string>& text) {
  if (!text) return std::optional<platform::Version>{};
  auto version = platform::Version::parse(platform::trim(*text));
  if (!version) {
    return std::unexpected(AppError{ErrorCode::Validation, fmt::format("\"{}\" isn't a version number.", *text), std::nullopt});
  }
  return std::optional<platform::Version>(std::move(*version));
}

}  // namespace

AsyncResult<ModsListResponse> RealBackend::mods_list(ModsQuery query) {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  auto core_query = core_mods_query(query);
  if (!core_query) co_return std::unexpected(std::move(core_query.error()));
  auto pending = run_backend_step(shared_from_this(), [q = std::move(*core_query)](const RealBackend& backend) {
    return list_library_mods_blocking(backend, q);
  });
  auto list = co_await std::move(pending);
  if (!list && list.error().code == ErrorCode::GameNotFound) co_return empty_mods_list();
  co_return list;
}

AsyncResult<LibraryModDetail> RealBackend::mod_get(std::string mod_ref) {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  auto ref = parse_mod_ref(mod_ref);
  if (!ref) co_return std::unexpected(std::move(ref.error()));
  auto pending = run_backend_step(shared_from_this(), [r = std::move(*ref)](const RealBackend& backend) {
    return get_library_mod_blocking(backend, r);
  });
  auto detail = co_await std::move(pending);
  co_return detail;
}

AsyncResult<LibraryStatusMap> RealBackend::library_status(std::vector<std::string> refs) {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  auto parsed = parse_mod_refs(refs);
  if (!parsed) co_return std::unexpected(std::move(parsed.error()));
  auto pending = run_backend_step(shared_from_this(), [r = std::move(*parsed)](const RealBackend& backend) {
    return library_status_blocking(backend, r);
  });
  auto statuses = co_await std::move(pending);
  // Without any install every text, exactly as sent, is not installed.
  if (!statuses && statuses.error().code == ErrorCode::GameNotFound) co_return not_installed_statuses(refs);
  co_return statuses;
}

AsyncResult<void> RealBackend::mods_set_enabled(std::vector<std::string> refs, bool enabled,
                                                std::optional<std::string> profile_id) {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  auto parsed = parse_mod_refs(refs);
  if (!parsed) co_return std::unexpected(std::move(parsed.error()));
  auto pending = run_backend_step(shared_from_this(), [r = std::move(*parsed), enabled, p = std::move(profile_id)](
                                                      const RealBackend& backend) {
    return set_mods_enabled_blocking(backend, r, enabled, p);
  });
  auto done = co_await std::move(pending);
  if (done) schedule_auto_deploy();
  co_return done;
}

AsyncResult<void> RealBackend::mods_uninstall(std::vector<std::string> refs) {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  auto parsed = parse_mod_refs(refs);
  if (!parsed) co_return std::unexpected(std::move(parsed.error()));
  auto pending = run_backend_step(shared_from_this(), [r = std::move(*parsed)](const RealBackend& backend) {
    return uninstall_mods_blocking(backend, r);
  });
  auto done = co_await std::move(pending);
  if (done) schedule_auto_deploy();
  co_return done;
}

AsyncResult<void> RealBackend::mod_pin(std::string mod_ref, std::optional<std::string> version) {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  auto ref = parse_mod_ref(mod_ref);
  if (!ref) co_return std::unexpected(std::move(ref.error()));
  auto pinned = parse_pin_version(version);
  if (!pinned) co_return std::unexpected(std::move(pinned.error()));
  auto pending = run_backend_step(shared_from_this(), [r = std::move(*ref), v = std::move(*pinned)](
                                                      const RealBackend& backend) {
    return pin_mod_version_blocking(backend, r, v);
  });
  auto done = co_await std::move(pending);
  if (done) schedule_auto_deploy();
  co_return done;
}

AsyncResult<void> RealBackend::mod_set_options(std::string mod_ref, OptionValues values) {
  // The values arrive read as option values: the command refuses a value that is none (a number,
  // null, an object) with the shell's argument error before the backend is called, as the option
  // records and the library commands have it. The library change operations' account takes any
  // JSON value here and refuses such a value with INTERNAL "unexpected data shape: {}"; the
  // commands' rule is followed, so nothing is left to refuse at this point.
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  auto ref = parse_mod_ref(mod_ref);
  if (!ref) co_return std::unexpected(std::move(ref.error()));
  auto pending = run_backend_step(shared_from_this(), [r = std::move(*ref), v = std::move(values)](
                                                      const RealBackend& backend) {
    return set_mod_options_blocking(backend, r, v);
  });
  auto done = co_await std::move(pending);
  if (done) schedule_auto_deploy();
  co_return done;
}

AsyncResult<void> RealBackend::mod_set_update_policy(std::string mod_ref, UpdatePolicy policy) {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  auto ref = parse_mod_ref(mod_ref);
  if (!ref) co_return std::unexpected(std::move(ref.error()));
  // The deployed files stay as they are: no automatic deploy.
  auto pending = run_backend_step(shared_from_this(), [r = std::move(*ref), policy](const RealBackend& backend) {
    return set_update_policy_blocking(backend, r, policy);
  });
  auto done = co_await std::move(pending);
  co_return done;
}

AsyncResult<std::string> RealBackend::mod_open_folder(std::string mod_ref) {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  auto ref = parse_mod_ref(mod_ref);
  if (!ref) co_return std::unexpected(std::move(ref.error()));
  auto pending = run_backend_step(shared_from_this(), [r = std::move(*ref)](const RealBackend& backend) {
    return mod_folder_path_blocking(backend, r);
  });
  auto folder = co_await std::move(pending);
  if (!folder) co_return std::unexpected(std::move(folder.error()));
  co_return folder->string();
}

AsyncResult<LoadOrder> RealBackend::load_order_get(std::optional<std::string> profile_id) {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  auto pending = run_backend_step(shared_from_this(), [p = std::move(profile_id)](const RealBackend& backend) {
    return get_load_order_blocking(backend, p);
  });
  auto order = co_await std::move(pending);
  co_return order;
}

AsyncResult<LoadOrder> RealBackend::load_order_move(std::string mod_ref, std::uint32_t position) {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  auto ref = parse_mod_ref(mod_ref);
  if (!ref) co_return std::unexpected(std::move(ref.error()));
  if (position == 0) co_return std::unexpected(AppError{ErrorCode::Validation, "Positions start at 1.", std::nullopt});
  auto pending = run_backend_step(shared_from_this(), [r = std::move(*ref), position](const RealBackend& backend) {
    return move_load_order_entry_blocking(backend, r, position);
  });
  auto order = co_await std::move(pending);
  if (order) schedule_auto_deploy();
  co_return order;
}

AsyncResult<LoadOrder> RealBackend::load_order_auto_sort() {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  auto pending = run_backend_step(shared_from_this(), [](const RealBackend& backend) {
    return auto_sort_load_order_blocking(backend);
  });
  auto order = co_await std::move(pending);
  if (order) schedule_auto_deploy();
  co_return order;
}

AsyncResult<LoadOrder> RealBackend::load_order_set_locked(std::string mod_ref, bool locked) {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  auto ref = parse_mod_ref(mod_ref);
  if (!ref) co_return std::unexpected(std::move(ref.error()));
  auto pending = run_backend_step(shared_from_this(), [r = std::move(*ref), locked](const RealBackend& backend) {
    return set_load_order_lock_blocking(backend, r, locked);
  });
  auto order = co_await std::move(pending);
  co_return order;
}

AsyncResult<std::vector<FileConflict>> RealBackend::conflicts_get(std::optional<std::string> profile_id) {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  auto pending = run_backend_step(shared_from_this(), [p = std::move(profile_id)](const RealBackend& backend) {
    return profile_conflicts_blocking(backend, p);
  });
  auto conflicts = co_await std::move(pending);
  co_return conflicts;
}

AsyncResult<EnableCheckResult> RealBackend::mods_enable_check(std::vector<std::string> refs) {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  if (auto parsed = parse_mod_refs(refs); !parsed) co_return std::unexpected(std::move(parsed.error()));
  // The texts as sent are compared from here on.
  auto order_call = load_order_get(std::nullopt);
  auto order = co_await std::move(order_call);
  if (!order) {
    if (order.error().code == ErrorCode::GameNotFound) co_return EnableCheckResult{};
    co_return std::unexpected(std::move(order.error()));
  }
  struct Candidate {
    std::string ref;
    std::string name;
  };
  std::vector<Candidate> candidates;
  for (const auto& entry : order->entries) {
    if (entry.enabled) candidates.push_back(Candidate{entry.ref, entry.name});
  }
  auto is_candidate = [&](const std::string& text) {
    return std::any_of(candidates.begin(), candidates.end(), [&](const Candidate& c) { return c.ref == text; });
  };
  auto incompatible_refs = [](const LibraryModDetail& detail) {
    std::vector<std::string> out;
    for (const auto& dependency : detail.dependencies) {
      if (dependency.relation == DependencyRelation::Incompatible) out.push_back(dependency.ref);
    }
    return out;
  };
  std::vector<LibraryModDetail> requested;
  requested.reserve(refs.size());
  for (const auto& text : refs) {
    auto detail_call = mod_get(text);
    auto detail = co_await std::move(detail_call);
    if (!detail) co_return std::unexpected(std::move(detail.error()));
    if (!is_candidate(text)) candidates.push_back(Candidate{text, detail->mod.name});
    requested.push_back(std::move(*detail));
  }
  std::vector<std::pair<std::string, std::vector<std::string>>> declared;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const std::string other = candidates[i].ref;
    if (std::find(refs.begin(), refs.end(), other) != refs.end()) continue;
    auto detail_call = mod_get(other);
    auto detail = co_await std::move(detail_call);
    if (!detail) co_return std::unexpected(std::move(detail.error()));
    declared.emplace_back(other, incompatible_refs(*detail));
  }
  for (const auto& detail : requested) declared.emplace_back(detail.mod.ref, incompatible_refs(detail));

  auto declares = [&](const std::string& who, const std::string& whom) {
    return std::any_of(declared.begin(), declared.end(), [&](const auto& row) {
      return row.first == who && std::find(row.second.begin(), row.second.end(), whom) != row.second.end();
    });
  };
  EnableCheckResult result;
  for (const auto& detail : requested) {
    const std::string& mine = detail.mod.ref;
    for (const auto& other : candidates) {
      if (other.ref == mine) continue;
      if (!declares(mine, other.ref) && !declares(other.ref, mine)) continue;
      const bool known = std::any_of(result.conflicts.begin(), result.conflicts.end(), [&](const EnableConflict& c) {
        return (c.ref == mine && c.with == other.ref) || (c.ref == other.ref && c.with == mine);
      });
      if (known) continue;
      result.conflicts.push_back(EnableConflict{
          mine, other.ref, other.name,
          fmt::format("{} doesn't work together with {}.", detail.mod.name, other.name)});
    }
  }
  co_return result;
}

AsyncResult<CompatReportResult> RealBackend::mod_compat_report(std::string mod_ref, bool works) {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  auto ref = parse_mod_ref(mod_ref);
  if (!ref) co_return std::unexpected(std::move(ref.error()));
  auto wired = services();
  if (!wired) co_return std::unexpected(std::move(wired.error()));
  auto install = core::current_game_install(*wired->get().ports.repo);
  if (!install) co_return std::unexpected(AppError::from_core_error(std::move(install.error())));
  auto context = compat_context();
  if (!context) co_return std::unexpected(std::move(context.error()));
  auto pending = run_backend_step(shared_from_this(), [c = std::move(*context), id = install->id, r = std::move(*ref),
                                                   works](const RealBackend&) {
    return mod_compat_report_blocking(c, id, r, works);
  });
  auto vote = co_await std::move(pending);
  if (!vote) co_return std::unexpected(std::move(vote.error()));
  co_return CompatReportResult{vote->build.to_string(), vote->votes_up, vote->votes_down};
}

}  // namespace qv::backend
