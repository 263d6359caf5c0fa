// The demo's load-order and deploy operations: the load order with its moves, locks and automatic
// sort, the file conflicts, the deploy preview, deploying, verifying and restoring the vanilla game.
#include "qv/backend/deploy/deploy_verify_report.hpp"

#include <algorithm>

#include "qv/backend/jobs/job_started.hpp"
#include "qv/backend/shared/mod_ref_parsing.hpp"
#include "qv/demo/demo_backend.hpp"
#include "qv/demo/demo_jobs.hpp"
#include "qv/demo/demo_texts.hpp"
#include "demo_operation_helpers.hpp"

namespace qv::demo {

using backend::AsyncResult;
using backend::ErrorCode;

namespace {

// Moves the entry at `from` so that it lands on `target` (a slot index below the entry count) while
// every locked entry keeps its slot: on the target slot when it is free, else on the first free
// slot after it, else on the last free slot before it. The other free entries keep their order.
void move_load_order_entry(std::vector<DemoProfileEntry>& entries, std::size_t from, std::size_t target) {
  std::vector<DemoProfileEntry> free;
  free.reserve(entries.size());
  std::size_t free_before_target = 0;
  for (std::size_t slot = 0; slot < entries.size(); ++slot) {
    if (entries[slot].locked) continue;
    if (slot < target) ++free_before_target;
    if (slot != from) free.push_back(entries[slot]);
  }
  const std::size_t at = std::min(free_before_target, free.size());
  free.insert(free.begin() + static_cast<std::ptrdiff_t>(at), entries[from]);
  std::size_t next = 0;
  for (auto& entry : entries) {
    if (!entry.locked) entry = std::move(free[next++]);
  }
}

}  // namespace

AsyncResult<backend::LoadOrder> DemoBackend::load_order_get(std::optional<std::string> profile_id) {
  if (auto gate = require_present_user(); !gate) co_return std::unexpected(std::move(gate.error()));
  auto locked = lock_state();
  co_return locked->load_order_view(profile_id ? std::optional<std::string_view>(*profile_id) : std::nullopt);
}

AsyncResult<backend::LoadOrder> DemoBackend::load_order_move(std::string mod_ref, std::uint32_t position) {
  if (auto gate = require_present_user(); !gate) co_return std::unexpected(std::move(gate.error()));
  if (auto split = backend::split_mod_ref(mod_ref); !split) co_return std::unexpected(std::move(split.error()));
  if (position == 0) co_return ops::refuse(ErrorCode::Validation, "Positions start at 1.");
  std::expected<backend::LoadOrder, AppError> view;
  {
    auto locked = lock_state();
    DemoProfile& profile = locked->active_profile();
    auto entry = std::ranges::find(profile.entries, mod_ref, &DemoProfileEntry::ref);
    if (entry == profile.entries.end()) co_return std::unexpected(ops::no_profile_entry());
    if (entry->locked) co_return ops::refuse(ErrorCode::Conflict, "This mod's position is locked. Unlock it first.");
    const auto from = static_cast<std::size_t>(entry - profile.entries.begin());
    const std::size_t target = std::min<std::size_t>(position - 1, profile.entries.size() - 1);
    move_load_order_entry(profile.entries, from, target);
    profile.updated_at = demo_now_text();
    view = locked->load_order_view(std::nullopt);
  }
  if (!view) co_return std::unexpected(std::move(view.error()));
  emit_library_changed({mod_ref});
  co_return std::move(*view);
}

AsyncResult<backend::LoadOrder> DemoBackend::load_order_auto_sort() {
  if (auto gate = require_present_user(); !gate) co_return std::unexpected(std::move(gate.error()));
  std::expected<backend::LoadOrder, AppError> view;
  {
    auto locked = lock_state();
    // One of the named exceptions to "checks first": the sort stays done when the view fails.
    locked->auto_sort_load_order();
    view = locked->load_order_view(std::nullopt);
  }
  if (!view) co_return std::unexpected(std::move(view.error()));
  emit_library_changed({});
  co_return std::move(*view);
}

AsyncResult<backend::LoadOrder> DemoBackend::load_order_set_locked(std::string mod_ref, bool is_locked) {
  if (auto gate = require_present_user(); !gate) co_return std::unexpected(std::move(gate.error()));
  if (auto split = backend::split_mod_ref(mod_ref); !split) co_return std::unexpected(std::move(split.error()));
  auto locked = lock_state();
  DemoProfileEntry* entry = ops::find_entry(locked->active_profile(), mod_ref);
  if (entry == nullptr) co_return std::unexpected(ops::no_profile_entry());
  entry->locked = is_locked;
  co_return locked->load_order_view(std::nullopt);
}

AsyncResult<std::vector<backend::FileConflict>> DemoBackend::conflicts_get(std::optional<std::string> profile_id) {
  if (auto gate = require_present_user(); !gate) co_return std::unexpected(std::move(gate.error()));
  auto locked = lock_state();
  const DemoProfile* profile = locked->find_profile(profile_id ? std::string_view(*profile_id)
                                                               : std::string_view(locked->active_profile_id));
  if (profile == nullptr) co_return std::unexpected(demo_profile_not_found());
  co_return locked->profile_file_map(*profile);
}

AsyncResult<backend::DeployPreview> DemoBackend::deploy_preview() {
  if (auto gate = require_present_user(); !gate) co_return std::unexpected(std::move(gate.error()));
  auto locked = lock_state();
  co_return locked->deploy_preview();
}

AsyncResult<backend::JobStarted> DemoBackend::deploy_run() {
  if (auto gate = require_present_user(); !gate) co_return std::unexpected(std::move(gate.error()));
  {
    auto locked = lock_state();
    auto install = locked->require_active_install();
    if (!install) co_return std::unexpected(std::move(install.error()));
    if (locked->game_running) co_return std::unexpected(demo_game_running());
  }
  // Every change so far counts as covered, so an automatic deploy already scheduled finds nothing.
  backend::AutoDeployHold guard = shared_->auto_deploy.take();
  co_return backend::JobStarted{start_demo_deploy_job(*this, std::move(guard))};
}

AsyncResult<backend::DeployVerifyReport> DemoBackend::deploy_verify() {
  if (auto gate = require_present_user(); !gate) co_return std::unexpected(std::move(gate.error()));
  {
    auto locked = lock_state();
    if (auto install = locked->require_active_install(); !install) co_return std::unexpected(std::move(install.error()));
  }
  co_return backend::DeployVerifyReport{true, {}};
}

AsyncResult<backend::JobStarted> DemoBackend::restore_vanilla() {
  std::uint32_t files = 0;
  {
    auto locked = lock_state();
    if (auto install = locked->require_active_install(); !install) co_return std::unexpected(std::move(install.error()));
    if (locked->game_running) co_return std::unexpected(demo_game_running());
    files = static_cast<std::uint32_t>(std::min<std::uint64_t>(locked->deployed_file_count(), UINT32_MAX));
  }
  std::string job = start_demo_job(*this, backend::JobKind::restore,
                                   [files](DemoJobRun run) { return demo_restore_job(std::move(run), files); });
  co_return backend::JobStarted{std::move(job)};
}

}  // namespace qv::demo
