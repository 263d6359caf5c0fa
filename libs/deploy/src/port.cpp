#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>

#include <fmt/format.h>

#include "qv/core_types/deploy/staging_root_check.hpp"
#include "qv/platform/chunks_side_by_side.hpp"
#include "qv/platform/freed_memory.hpp"
#include "qv/deploy/file_checks.hpp"
#include "qv/deploy/journal_checks.hpp"
#include "qv/deploy/port.hpp"
#include "qv/deploy/storage.hpp"
#include "qv/deploy/text.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::deploy {
namespace {

constexpr std::size_t kMaxStrayFiles = 10'000;
// Targets a thread looks for in the game folder at a time.
constexpr std::size_t kOriginalsChunk = 2048;

core_types::RecoveryOutcome to_core(const RecoveryOutcome& o) {
  core_types::RecoveryOutcome c;
  c.kind = static_cast<core_types::RecoveryOutcome::Kind>(static_cast<int>(o.kind));
  c.deploy = o.deploy;
  c.ops = o.ops;
  c.reason = o.reason;
  return c;
}

core_types::DriftKind to_core(DriftKind k) { return static_cast<core_types::DriftKind>(static_cast<int>(k)); }

// The target of a path inside the install's roots: the root whose folder is deepest wins.
std::optional<core_types::DeployTarget> map_path_to_target(const InstallContext& ctx, const Path& p) {
  std::optional<std::pair<std::string, std::size_t>> best;
  for (const auto& [name, folder] : ctx.roots) {
    if (!path_starts_with(p, folder) || same_path(p, folder)) continue;
    std::size_t depth = path_parts(folder).size();
    if (!best || depth >= best->second) best = {name, depth};
  }
  if (!best) return std::nullopt;
  auto parts = path_parts(p);
  std::string rel;
  for (std::size_t i = best->second; i < parts.size(); ++i) rel += (rel.empty() ? "" : "/") + path_text(parts[i]);
  return check_target(best->first, rel);
}

void sort_unique(std::vector<core_types::DeployTarget>& v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

}  // namespace

EngineDeployPort::~EngineDeployPort() = default;

void EngineDeployPort::let_go_beside(DeployPlan ops) {
  letting_go_->hand_over(std::make_shared<const DeployPlan>(std::move(ops)));
}

core_types::CoreResult<std::vector<core_types::DeployTarget>> EngineDeployPort::existing_originals(
    const core_types::GameInstallRecord& install, const std::map<core_types::TargetRoot, std::filesystem::path>& roots,
    const std::vector<core_types::DeployTarget>& targets) {
  Fs& fs = engine_->fs();
  std::map<int, Path> by_number;
  for (const auto& [r, folder] : roots) by_number[static_cast<int>(r)] = folder;
  InstallContext ctx = make_install_context(install, roots_by_name(by_number), default_method(install.deploy_method));
  auto memo = memo_for(install);
  auto read = journal_in_force(fs, memo.get(), ctx);
  if (!read) return std::unexpected(read.error().to_core_error());
  const Journal* journal = read->get();
  const bool none_deployed = journal->files.empty();
  // Looked at in chunks side by side, each with its own caches; the chunks' findings, joined in
  // order, are those of one walk over the targets, and the first chunk with a target in a root the
  // install lacks gives the error that walk would meet first. Timed in the deploy job at 100,000
  // targets in folders the game lacks (as at every first deploy, 15 cores): one look per target
  // on the calling thread makes its step of the planning 0.43 s on tmpfs and 0.11 s on the disk,
  // this 0.03-0.04 s and 0.03 s.
  struct Chunk {
    std::vector<core_types::DeployTarget> found;
    std::optional<std::string> unavailable_root;
  };
  std::vector<Chunk> chunks((targets.size() + kOriginalsChunk - 1) / kOriginalsChunk);
  platform::for_chunks_side_by_side(targets.size(), kOriginalsChunk, engine_->worker_threads(),
                          [&](std::size_t c, std::size_t from, std::size_t to) {
    Chunk& chunk = chunks[c];
    // Targets come folder by folder: no file stands in a folder that is not there, and no folder
    // in a folder that is not there. The folders found missing are kept, and the first folder
    // found missing in a folder not asked about yet has that folder asked about too, so that the
    // new folders of a root the game does not have yet cost one look each.
    std::unordered_set<std::string> missing;
    std::unordered_set<std::string> asked;
    auto there = [&](const Path& folder) -> bool {
      if (missing.contains(folder.native())) return false;
      auto up = parent_of(folder);
      if (up && missing.contains(up->native())) {
        missing.insert(folder.native());
        return false;
      }
      auto meta = fs.lstat(folder);
      if (meta || !is_not_found(meta.error())) return meta.has_value();
      missing.insert(folder.native());
      while (up && asked.insert(up->native()).second) {
        auto m = fs.lstat(*up);
        if (m || !is_not_found(m.error())) break;
        missing.insert(up->native());
        up = parent_of(*up);
      }
      return false;
    };
    // The folder of the target looked at last, by the text before its name, and whether it is there.
    std::string last_folder;
    bool last_folder_known = false;
    bool folder_there = true;
    for (std::size_t i = from; i < to; ++i) {
      const auto& t = targets[i];
      std::string root = root_text(t.root);
      auto p = resolve_target(fs, ctx, root, t.path);
      if (!p) {
        chunk.unavailable_root = std::move(root);
        return false;
      }
      if (!none_deployed && journal->files.contains(target_key(root, t.path))) continue;
      // Targets of one folder come one after another: the folder is worked out only for the first.
      const std::string_view text = p->native();
      const std::size_t slash = text.rfind('/');
      const std::string_view name = slash == std::string_view::npos ? text : text.substr(slash + 1);
      const bool plain_name = slash != std::string_view::npos && !name.empty() && name != "." && name != "..";
      if (!plain_name || !last_folder_known || text.substr(0, slash) != last_folder) {
        last_folder_known = false;
        if (auto parent = parent_of(*p)) {
          folder_there = there(*parent);
          if (plain_name) {
            last_folder.assign(text.substr(0, slash));
            last_folder_known = true;
          }
        } else {
          folder_there = true;
        }
      }
      if (!folder_there) continue;
      if (!exists_no_follow(fs, *p)) continue;
      chunk.found.push_back(t);
    }
    return true;
  });
  std::vector<core_types::DeployTarget> out;
  for (auto& chunk : chunks) {
    if (chunk.unavailable_root) {
      return std::unexpected(core_types::CoreError::validation(
          fmt::format("root `{}` is not available for this install", *chunk.unavailable_root)));
    }
    out.insert(out.end(), std::make_move_iterator(chunk.found.begin()), std::make_move_iterator(chunk.found.end()));
  }
  return out;
}

core_types::CoreResult<EngineDeployPort::Applied> EngineDeployPort::apply_plan(
    std::shared_ptr<core_types::CorePlan> handed, const core_types::CorePlan* lent,
    const core_types::GameInstallRecord& install, const core_types::ProgressFn& progress,
    const core_types::CancelToken& cancel) {
  const core_types::CorePlan& plan = handed ? *handed : *lent;
  for (const auto& i : plan.issues)
    if (i.severity == core_types::IssueSeverity::Error)
      return std::unexpected(core_types::CoreError::conflict("The deploy plan has blocking issues."));
  if (cancel && cancel->load()) return std::unexpected(core_types::CoreError::cancelled());
  // core.json is written before the run takes the staging lock: the staging root is looked at first.
  if (auto unsafe = core_types::unsafe_staging_root(install.staging_root, install.game_root))
    return std::unexpected(DeployError::unsafe_staging_root(std::move(*unsafe)).to_core_error());
  // The preflight's operations, handed over to be freed beside its answer, are gone before the run
  // plans its own, and what they left free is given back. Planned while they were still being
  // freed, the deploy job of 100,000 files, whose preflight comes right before, grew its resident
  // memory by 105-139 MiB from the job's start as it planned, so by 90-113 (tmpfs, resident memory
  // read every 2 ms, load 4-8).
  letting_go_->wait();
  platform::give_back_freed_memory();
  auto memo = memo_for(install);
  InstallContext ctx = plan_install_context(engine_->fs(), install, plan, memo.get());
  DeployEngine engine = engine_->below(ctx);
  Fs& fs = engine.fs();
  // The journal the job's preflight read, through the memo, and lent to the run below (figures at
  // run_deploy): reading it afresh here and in the run cost a deploy again 0.08 s and 40 MiB.
  auto before = journal_in_force(fs, memo.get(), ctx);
  if (!before) return std::unexpected(before.error().to_core_error());
  if (plan.base_deploy_id != (*before)->deploy_id)
    return std::unexpected(
        core_types::CoreError::conflict("The deployed files changed since this plan was made. Plan the deploy again."));
  const bool records_sources = std::any_of(plan.files.begin(), plan.files.end(), [](const auto& entry) {
    return std::holds_alternative<core_types::PlanPackageOrigin>(entry.second.origin);
  });
  const std::string deploy_id = plan.deploy_id;
  const std::optional<std::string> profile = plan.profile;
  // A plan that places package files is read no further than its staged sources once the ops are
  // made of it: they are taken first, and the plan goes (with the caller's last reference, its
  // files) as soon as its desired files are made, before their targets are resolved. Held until
  // the ops were planned, its 28 MiB at 100,000 files stood beside the desired files and the ops;
  // let go of so, the apply of the first deploy of 100,000 files plans them with 79 MiB of live
  // heap above the job's start, where the preflight before it holds 101 (heaptrack, tmpfs).
  StagedSources staged;
  if (records_sources) staged = staged_sources_of(plan);
  auto ops = records_sources && handed ? plan_core_files(fs, ctx, handed, *before, engine_->worker_threads())
                                       : plan_core_files(fs, ctx, plan, *before, engine_->worker_threads());
  if (!ops) return std::unexpected(ops.error().to_core_error());
  // A plan that places no package file (a restore, a clean start) records no source: core.json is
  // saved again with the text it holds where the memo knows that text to be what it would write
  // (saved by the last apply, its head unchanged), else with the sources read, shared rather than
  // copied; after the run, with those of them still in use. The same bytes, journals and order of
  // writes as reading it into a copy, recording and saving that, and pruning the copy after the run;
  // timed in restore vanilla through the job at 100,000 files (tmpfs, load 7-10), this step went
  // from 125 to 36-37 ms, and the step after the run from 126 to 55-57 ms (undeployed.json's text
  // then made on the engine's threads; made on one thread, 75-77 ms at load 17-18).
  std::shared_ptr<const Sidecar> read;  // core.json's sources, where they were read
  Sidecar sidecar;
  // The plan's sources, recorded in core.json's sources once the plan is let go of. The sources
  // such a record makes (each named by its staged path's key, as long as the path again) are made
  // for the save before the run and let go of through it, then made again for the save after it:
  // the same bytes as one record kept through the run and pruned after it. With the pruning's keys
  // looked at in the journal's entries (sidecar.cpp), the deploy job of 100,000 files grew its peak
  // resident memory by 128.8 instead of 150.3 MiB on the disk and 115.5 instead of 137.5 MiB on
  // tmpfs (deploy_road_bench, one run after the other, load 5-7), where one record held through
  // the run stood beside the new journal, the ops and their results.
  if (records_sources) {
    read = load_sidecar(fs, ctx.staging_root);
    sidecar.profile = read->profile;
    sidecar.roots = read->roots;
  } else {
    const std::shared_ptr<const SidecarHead> head = remembered_sidecar_head(fs, ctx.staging_root);
    if (!head) read = load_sidecar(fs, ctx.staging_root);
    sidecar.profile = head ? head->profile : read->profile;
    sidecar.roots = head ? head->roots : read->roots;
    const bool new_roots = record_staged_sources(sidecar, plan, ctx.roots);
    bool saved = false;
    if (head && !new_roots) {
      auto again = save_sidecar_as_it_is(fs, ctx.staging_root, *head);
      if (!again) return std::unexpected(again.error());
      saved = *again;
    }
    if (!saved) {
      if (!read) read = load_sidecar(fs, ctx.staging_root);
      if (auto s = save_sidecar(fs, ctx.staging_root, SidecarParts{sidecar.profile, sidecar.roots, read->sources}); !s)
        return std::unexpected(s.error());
    }
  }
  // The ops and core.json's sources hold what the run needs of the plan's files: a plan still
  // held here (one that places no package file) goes before core.json is written and the first file
  // is placed. Let go of after the save, its 23-30 MiB at 100,000 files were held beside the ops,
  // the sources and the text of core.json in the making (heaptrack, tmpfs).
  handed.reset();
  // The save before the run writes the sources read and the staged ones merged as it goes, the
  // same bytes as recording the staged ones in a copy of the sources read and saving that. With
  // that copy (a map of all 100,000 sources, 25 MB) made beside the run's ops, the deploy job of
  // 100,000 files peaked there at 102-104 MiB above its start.
  if (records_sources) {
    record_staged_sources(sidecar, StagedSources{}, ctx.roots);
    if (auto s = save_sidecar_with_staged(fs, ctx.staging_root, sidecar.profile, sidecar.roots, read->sources, staged); !s)
      return std::unexpected(s.error());
  }
  // The planning and the ops, made on the engine's threads, leave most of what they freed spread
  // over the threads' heaps: given back before the run places the files, whose journal then grows
  // on pages of its own. Measured on the deploy job at 100,000 files, with the journals' and
  // core.json's text made on one thread: its peak growth of resident memory 152-155 -> 150 MiB on
  // tmpfs and 152 -> 151 MiB on the disk (load 9-22), for 4-6 ms. (Measured before that text was
  // made on one thread, together with the results' keys let go of early (journal_checks.cpp) and
  // the sources' key text made at its size (sidecar.cpp): 175-180 -> 158-166 MiB on tmpfs,
  // 176-178 -> 160-161 MiB on the disk.) A run that places no package file (a restore) plans
  // little and is left as it is.
  if (records_sources) platform::give_back_freed_memory();
  CancelFlag engine_cancel{false};
  ProgressFn bridge = [&](const ApplyProgress& p) {
    if (cancel && cancel->load()) engine_cancel.exchange(true);
    if (!progress) return;
    // "{phase} {path}", put together in one text: every file's report passes here.
    const std::string& path = p.path.native();
    std::string message;
    if (platform::is_valid_utf8(path)) {
      message.reserve(p.phase.size() + 1 + path.size());
      message.append(p.phase).push_back(' ');
      message.append(path);
    } else {
      message = fmt::format("{} {}", p.phase, path_text(p.path));
    }
    progress(p.done, p.total, message);
  };
  auto journal = [&]() -> DeployResult<Journal> {
    auto lock = StagingLock::acquire(fs, ctx.staging_root, ctx.game_root);
    if (!lock) return std::unexpected(lock.error());
    if (pending_deploy_exists(fs, journal_dir_of(ctx.staging_root))) return std::unexpected(DeployError::interrupted());
    auto in_force = journal_in_force(fs, memo.get(), ctx);
    if (!in_force) return std::unexpected(in_force.error());
    // The run borrows the journal in force: this call keeps it, unchanged, until the run returns.
    // The core's deploy id when it is one path component, else a new one.
    if (valid_single_component(deploy_id))
      return run_deploy(engine, ctx, std::move(*ops), deploy_id, bridge, engine_cancel, Lent<Journal>::borrow(**in_force));
    return deploy_with_new_id(engine, ctx, std::move(*ops), bridge, engine_cancel, Lent<Journal>::borrow(**in_force));
  }();
  if (!journal) return std::unexpected(journal.error().to_core_error());
  auto after = std::make_shared<const Journal>(std::move(*journal));
  remember_journal(fs, memo.get(), ctx.staging_root, "deployed.json", after);
  if (write_undeployed_journal(fs, ctx.staging_root, **before, !after->files.empty()))
    remember_journal(fs, memo.get(), ctx.staging_root, "undeployed.json", *before);
  sidecar.profile = profile;
  if (records_sources) {
    // Saved as it is written, the sources read and the staged ones merged and those still in use
    // kept, without the map of them: the memo makes it from the same pieces (the staged sources,
    // held through the run anyway) when it is first asked for, as recording the staged ones in a
    // copy of the sources read and pruning it would. That map (100,000 sources, 25-27 MB) stood
    // beside the new journal where the deploy job of 100,000 files peaked.
    auto written = save_sidecar_in_use(fs, ctx.staging_root, sidecar.profile, sidecar.roots, read->sources, staged, *after);
    // The deploy itself is complete when this save fails; core.json still holds the sources from before it.
    if (!written) return std::unexpected(written.error());
    auto pieces = std::make_shared<StagedSources>(std::move(staged));
    std::function<std::shared_ptr<const Sidecar>()> build = [head = sidecar, read = std::move(read), pieces, after,
                                                             in_use = *written] {
      Sidecar built;
      built.profile = head.profile;
      built.roots = head.roots;
      built.sources = read->sources;
      record_staged_sources(built, *pieces, {});
      // The save above wrote the same sources, those a file of the journal comes from: where that
      // was every one of them, pruning keeps them all and is not walked. Restore vanilla after a
      // deploy, whose planning makes this sidecar (tmpfs, load 9-12, two runs of each way one after
      // the other): made in 12.4-12.9 -> 6.6-6.8 ms at 20,000 files and 64-72 -> 33-34 ms at
      // 100,000, of a job of 110-210 and 530-1190 ms.
      if (built.sources.size() != in_use) prune_sidecar_sources(built, *after);
      return std::make_shared<const Sidecar>(std::move(built));
    };
    remember_sidecar_to_build(fs, ctx.staging_root, sidecar.profile, sidecar.roots, *written, std::move(build));
    return Applied{std::move(after), nullptr, ctx.staging_root};
  } else if (!after->files.empty()) {
    if (!read) read = load_sidecar(fs, ctx.staging_root, false);  // the text saved before the run
    sidecar.sources = sources_in_use(read->sources, *after);
  }
  read.reset();
  auto kept = std::make_shared<const Sidecar>(std::move(sidecar));
  // The deploy itself is complete when this save fails; core.json still holds the sources from before it.
  if (auto s = save_sidecar(fs, ctx.staging_root, *kept); !s) return std::unexpected(s.error());
  remember_sidecar(fs, ctx.staging_root, kept);
  return Applied{std::move(after), std::move(kept), ctx.staging_root};
}

core_types::CoreResult<core_types::DeployedState> EngineDeployPort::apply(const core_types::CorePlan& plan,
                                                              const core_types::GameInstallRecord& install,
                                                              const core_types::ProgressFn& progress,
                                                              const core_types::CancelToken& cancel) {
  // The caller keeps the plan: the run reads it without owning it.
  auto applied = apply_plan(nullptr, &plan, install, progress, cancel);
  if (!applied) return std::unexpected(std::move(applied.error()));
  const auto sidecar = applied->sidecar ? applied->sidecar : load_sidecar(engine_->fs(), applied->staging_root, false);
  return to_deployed_state(engine_->fs(), install.id, applied->staging_root, *applied->journal, *sidecar,
                           engine_->worker_threads());
}

core_types::CoreResult<core_types::DeploySummary> EngineDeployPort::apply_in_brief(
    std::shared_ptr<core_types::CorePlan> plan, const core_types::GameInstallRecord& install,
    const core_types::ProgressFn& progress, const core_types::CancelToken& cancel) {
  auto applied = apply_plan(std::move(plan), nullptr, install, progress, cancel);
  if (!applied) return std::unexpected(std::move(applied.error()));
  // Every entry of the journal is a file in force, whether or not the core could represent it.
  core_types::DeploySummary summary;
  summary.files = applied->journal->files.size();
  for (const auto& [key, f] : applied->journal->files)
    if (f.backup) ++summary.backups;
  return summary;
}

core_types::CoreResult<core_types::RecoveryOutcome> EngineDeployPort::recover(const core_types::GameInstallRecord& install) {
  auto memo = memo_for(install);
  auto dc = open_deploy_context(engine_->fs(), install, memo.get());
  if (!dc) return std::unexpected(dc.error());
  const InstallContext& ctx = dc->context;
  DeployEngine engine = engine_->below(ctx);
  Fs& fs = engine.fs();
  auto outcome = recover_pending_deploy(engine, ctx, nullptr);
  if (!outcome) return std::unexpected(outcome.error().to_core_error());
  if (outcome->kind == RecoveryOutcome::Kind::NothingToDo) return to_core(*outcome);
  auto journal = journal_in_force(fs, memo.get(), ctx);
  if (!journal) return std::unexpected(journal.error().to_core_error());
  Sidecar sidecar = *load_sidecar(fs, install.staging_root, false);  // warned about when the context was made
  prune_sidecar_sources(sidecar, **journal);
  if (auto s = save_sidecar(fs, install.staging_root, sidecar); !s)
    return std::unexpected(s.error());
  return to_core(*outcome);
}

core_types::CoreResult<std::optional<core_types::RestoreReport>> recover_interrupted_deploy(DeployEngine& engine,
                                                                                 const Path& staging_root,
                                                                                 const ProgressFn& progress,
                                                                                 const CancelFlag& cancel) {
  // Only the staging root is known until its journals tell the game folder.
  DeployEngine in_staging = engine.below(std::vector<Path>{staging_root});
  Fs& fs = in_staging.fs();
  Path jdir = journal_dir_of(staging_root);
  auto deployed = read_deployed_journal(fs, jdir);
  if (!deployed) return std::unexpected(deployed.error().to_core_error());
  auto pending = read_pending_deploy(fs, jdir);
  if (!pending) return std::unexpected(pending.error().to_core_error());
  if (!*deployed && !*pending) return std::optional<core_types::RestoreReport>();
  InstallContext ctx;
  ctx.staging_root = staging_root;
  if (*deployed) {
    ctx.install_id = (*deployed)->install_id;
    ctx.game_root = (*deployed)->game_root;
  } else {
    ctx.install_id = (*pending)->install_id;
    ctx.game_root = (*pending)->previous.get().game_root;
  }
  // For each root the first folder named: core.json's, then the journal's, then the pending
  // deploy's previous journal's, and the game folder for the game root.
  ctx.roots = load_sidecar_head(fs, staging_root)->roots;
  if (*deployed)
    for (const auto& [n, f] : roots_from_journal(**deployed)) ctx.roots.try_emplace(n, f);
  if (*pending)
    for (const auto& [n, f] : roots_from_journal((*pending)->previous.get())) ctx.roots.try_emplace(n, f);
  ctx.roots.try_emplace("game", ctx.game_root);
  ctx.case_insensitive = is_inside_wine_prefix(ctx.game_root);
  DeployEngine below = engine.below(ctx);
  if (*pending) {
    if (auto r = recover_pending_deploy(below, ctx, progress); !r) return std::unexpected(r.error().to_core_error());
  }
  auto before = load_journal_or_new(below.fs(), ctx);
  if (!before) return std::unexpected(before.error().to_core_error());
  auto after = undeploy_everything(below, ctx, progress, cancel);
  if (!after) return std::unexpected(after.error().to_core_error());
  write_undeployed_journal(below.fs(), staging_root, *before, !after->files.empty());
  core_types::RestoreReport report;
  report.game_root = ctx.game_root;
  for (const auto& [k, f] : after->files) report.files.push_back(f.target);
  for (auto& p : leftover_targets(below.fs(), *before)) report.files.push_back(p);
  std::sort(report.files.begin(), report.files.end(), PathLess{});
  report.files.erase(std::unique(report.files.begin(), report.files.end(),
                                 [](const Path& a, const Path& b) { return same_path(a, b); }),
                     report.files.end());
  return std::optional<core_types::RestoreReport>(std::move(report));
}

core_types::CoreResult<core_types::DeployedState> EngineDeployPort::deployed_files(const core_types::GameInstallRecord& install) {
  auto memo = memo_for(install);
  auto dc = open_deploy_context(engine_->fs(), install, memo.get());
  if (!dc) return std::unexpected(dc.error());
  auto state = to_deployed_state(engine_->fs(), install.id, install.staging_root, *dc->journal,
                                 *load_sidecar(engine_->fs(), install.staging_root, false), engine_->worker_threads());
  // A job plans from the state, which holds what it needs of the sources (each file's staged
  // path): they are not kept beside it, and are read again where a deploy writes them.
  if (memo) release_sidecar_sources(install.staging_root);
  return state;
}

core_types::CoreResult<std::vector<core_types::DriftFinding>> EngineDeployPort::drift(const core_types::GameInstallRecord& install) {
  auto dc = open_deploy_context(engine_->fs(), install, memo_for(install).get());
  if (!dc) return std::unexpected(dc.error());
  // The deployed files are looked at from the install's folders, as the deploy reaches them: a
  // link on the way, which whoever can write the game folder may put in place of one of its
  // folders, is not followed to read and hash the files it leads to, which would then pass for
  // the player's deployed files left as they were. Such a file shows as missing.
  const DeployEngine below = engine_->below(dc->context);
  auto entries = check_drift(below.fs(), dc->context, *dc->journal, engine_->worker_threads());
  if (!entries) return std::unexpected(entries.error().to_core_error());
  std::vector<core_types::DriftFinding> out;
  for (const auto& e : *entries) {
    auto it = dc->journal->files.find(e.key);
    if (it == dc->journal->files.end()) continue;
    auto t = check_target(it->second.root, it->second.rel);
    if (!t) continue;
    core_types::DriftFinding f;
    f.target = *t;
    if (auto r = core_types::RefParts::from_text(e.mod_ref)) f.mod_ref = *r;
    if (!e.version_id.empty()) f.version_id = e.version_id;
    f.kind = to_core(e.kind);
    out.push_back(std::move(f));
  }
  return out;
}

core_types::CoreResult<std::vector<core_types::DeployTarget>> EngineDeployPort::unexpected_files(
    const core_types::GameInstallRecord& install) {
  auto dc = open_deploy_context(engine_->fs(), install, memo_for(install).get());
  if (!dc) return std::unexpected(dc.error());
  // The folders the deploy made are listed from the install's folders: one that whoever can
  // write the game folder replaced with a link is not listed, or the files of the folder it leads
  // to would show as files found among the player's deployed ones.
  const DeployEngine below = engine_->below(dc->context);
  Fs& fs = below.fs();
  std::set<std::string> known;
  for (const auto& [k, f] : dc->journal->files) known.insert(path_key(f.target));
  std::vector<Path> collected;
  for (const auto& created : dc->journal->created_dirs) {
    std::vector<Path> stack{created};
    bool full = false;
    while (!stack.empty() && !full) {
      Path dir = stack.back();
      stack.pop_back();
      auto entries = fs.list_dir(dir);
      if (!entries) continue;
      for (const auto& e : *entries) {
        if (collected.size() >= kMaxStrayFiles) {
          full = true;
          break;
        }
        if (e.type == FileType::Directory) stack.push_back(dir / e.name);
        else collected.push_back(dir / e.name);
      }
    }
  }
  std::vector<core_types::DeployTarget> out;
  for (const auto& p : collected) {
    if (known.contains(path_key(p))) continue;
    if (auto t = map_path_to_target(dc->context, p)) out.push_back(*t);
  }
  sort_unique(out);
  return out;
}

core_types::CoreResult<std::vector<core_types::DeployTarget>> EngineDeployPort::undeployed_leftovers(
    const core_types::GameInstallRecord& install) {
  Fs& fs = engine_->fs();
  auto memo = memo_for(install);
  auto dc = open_deploy_context(fs, install, memo.get());
  if (!dc) return std::unexpected(dc.error());
  std::vector<core_types::DeployTarget> out;
  for (const auto& [k, f] : dc->journal->files)
    if (auto t = check_target(f.root, f.rel)) out.push_back(*t);
  if (auto old = undeployed_journal(fs, memo.get(), install.staging_root)) {
    std::set<std::string> left;
    for (const auto& p : leftover_targets(fs, *old)) left.insert(path_key(p));
    if (!left.empty())
      for (const auto& [k, f] : old->files)
        if (left.contains(path_key(f.target)))
          if (auto t = check_target(f.root, f.rel)) out.push_back(*t);
  }
  sort_unique(out);
  return out;
}

std::shared_ptr<EngineDeployPort> new_deploy_port(std::shared_ptr<GameRunningProbe> probe, std::shared_ptr<Fs> fs) {
  return std::make_shared<EngineDeployPort>(std::make_shared<DeployEngine>(std::move(fs), std::move(probe)));
}

}  // namespace qv::deploy
