#pragma once
// The deploy interface as the engine implements it, and the pieces it is built from: the error
// mapping, core.json, deploy contexts from the core's records, preflight and the helpers shared by
// the operations.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "qv/core_types/deploy/deploy_port.hpp"
#include "qv/deploy/apply.hpp"
#include "qv/deploy/volume_probe.hpp"

namespace qv::deploy {

// ---- core.json
// What core.json holds but its sources, of which only the number is kept.
struct SidecarHead {
  std::optional<std::string> profile;
  std::map<std::string, Path> roots;
  std::size_t sources = 0;
};
// core.json of an install (empty when missing or unreadable). The last one read is kept, and
// shared, while its file stays the same (its sources until they are let go). `warn`: whether a
// malformed file is logged; not where the caller's read of the same core.json was already warned
// about (its head read first, its sources read after).
std::shared_ptr<const Sidecar> load_sidecar(Fs& fs, const Path& staging_root, bool warn = true);
// core.json but its sources, kept while its file stays the same even once they are let go.
std::shared_ptr<const SidecarHead> load_sidecar_head(Fs& fs, const Path& staging_root);
// The memo of core.json keeps its head only: the sources are read again when next asked for,
// unless someone still holds them.
void release_sidecar_sources(const Path& staging_root);
// Tells the memo of core.json that `sidecar` is what the file now holds (just saved).
void remember_sidecar(Fs& fs, const Path& staging_root, std::shared_ptr<const Sidecar> sidecar);
core_types::CoreResult<void> save_sidecar(Fs& fs, const Path& staging_root, const Sidecar& sidecar);
// The same for a sidecar whose members are held apart (the same bytes as the Sidecar they make).
core_types::CoreResult<void> save_sidecar(Fs& fs, const Path& staging_root, const SidecarParts& sidecar);
// The head the memo of core.json keeps for the file as it is now; none (and nothing read) where it
// keeps none.
std::shared_ptr<const SidecarHead> remembered_sidecar_head(Fs& fs, const Path& staging_root);
// Saves core.json anew with the text it holds, where that text is what save_sidecar wrote for a
// sidecar of `head`'s profile and roots (as the memo knows): the same bytes as saving that sidecar
// again. False, with nothing written, where the memo can't tell.
core_types::CoreResult<bool> save_sidecar_as_it_is(Fs& fs, const Path& staging_root, const SidecarHead& head);
void prune_sidecar_sources(Sidecar& sidecar, const Journal& journal);
// What prune_sidecar_sources leaves of `sources`, as a new map.
std::map<std::string, StagedRef> sources_in_use(const std::map<std::string, StagedRef>& sources, const Journal& journal);
// Records the staged source of every package file of the plan and every root of the context in
// the sidecar (replacing what it held for them); true when that changed it.
bool record_staged_sources(Sidecar& sidecar, const core_types::CorePlan& plan, const std::map<std::string, Path>& roots);
// The staged sources of a plan's package files, in the plan's order, without the keys core.json
// names them by: what the plan records, kept at a fraction of the sources' size. The files of one
// version follow each other and share their staging folder, held once for them; their paths lie
// one after another in one text. Held as a list of records, a folder and a text of its own for
// each, they stood through the whole run beside the ops, their results and the new journal: the
// deploy job of 100,000 files grew its peak resident memory by 116.9 and 113.1 MiB on tmpfs and
// by 130.0 on the disk, so by 97.7 and 102.2 on tmpfs and by 110.5 on the disk (deploy_road_bench,
// main's build run right before, twice, load 6-8).
class StagedSources {
 public:
  void reserve(std::size_t files, std::size_t text);
  void add(const core_types::SharedPath& folder, std::string_view path);
  std::size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  // The path of the source at `i`, in order.
  std::string_view path_at(std::size_t i) const {
    const std::size_t from = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(text_).substr(from, ends_[i] - from);
  }
  // Calls `each(folder, path)` for every source, in order.
  template <class Each>
  void for_each(Each&& each) const {
    std::size_t run = 0, from = 0;
    for (std::size_t i = 0; i < ends_.size(); ++i) {
      while (run + 1 < runs_.size() && runs_[run + 1].first <= i) ++run;
      each(runs_[run].folder, std::string_view(text_).substr(from, ends_[i] - from));
      from = ends_[i];
    }
  }

 private:
  struct Run {
    core_types::SharedPath folder;
    std::size_t first = 0;  // the index of its first source
  };
  std::vector<Run> runs_;
  std::string text_;
  std::vector<std::size_t> ends_;  // where each source's path ends in text_
};
// The staged source of every package file of the plan, in the plan's order.
StagedSources staged_sources_of(const core_types::CorePlan& plan);
// Records them as record_staged_sources records the plan's: the same sources, the same result.
bool record_staged_sources(Sidecar& sidecar, const StagedSources& staged, const std::map<std::string, Path>& roots);
// Saves core.json as save_sidecar saves a sidecar of `profile`, `roots` and `sources` with `staged`
// recorded over them (record_staged_sources), byte for byte, without making that map of sources:
// the staged sources are merged into the others' key order as they are written.
core_types::CoreResult<void> save_sidecar_with_staged(Fs& fs, const Path& staging_root,
                                                      const std::optional<std::string>& profile,
                                                      const std::map<std::string, Path>& roots,
                                                      const std::map<std::string, StagedRef>& sources,
                                                      const StagedSources& staged);

// The same with only the sources a file of `journal` comes from written (prune_sidecar_sources):
// the bytes of saving that sidecar pruned. Gives the number of sources written.
core_types::CoreResult<std::size_t> save_sidecar_in_use(Fs& fs, const Path& staging_root,
                                                        const std::optional<std::string>& profile,
                                                        const std::map<std::string, Path>& roots,
                                                        const std::map<std::string, StagedRef>& sources,
                                                        const StagedSources& staged, const Journal& journal);
// Tells the memo of core.json that the file now holds a sidecar of `profile`, `roots` and that
// many sources, just saved; `build` makes that sidecar when it is first asked for.
void remember_sidecar_to_build(Fs& fs, const Path& staging_root, const std::optional<std::string>& profile,
                               const std::map<std::string, Path>& roots, std::size_t sources,
                               std::function<std::shared_ptr<const Sidecar>()> build);

// ---- contexts
DeployMethod default_method(core_types::DeployPreference p);
std::string root_text(core_types::TargetRoot r);
InstallContext make_install_context(const core_types::GameInstallRecord& install, std::map<std::string, Path> roots,
                                    DeployMethod method);

// Lets go of what no one needs any more on a thread of its own, once what it was handed before is
// let go of: a large plan's operations or journal are freed beside the work that follows. Joined
// when it goes.
class LetGoBeside {
 public:
  LetGoBeside() = default;
  LetGoBeside(const LetGoBeside&) = delete;
  LetGoBeside& operator=(const LetGoBeside&) = delete;
  ~LetGoBeside();
  // Where no thread can be started, `held` is let go of here.
  void hand_over(std::shared_ptr<const void> held);
  // Returns once everything handed over so far is let go of.
  void wait();

 private:
  std::mutex mutex_;
  std::thread thread_;
};

// ---- what one deploy job keeps of an install while it lasts
// The deployment journals read, each with the identity of the file it was read from: a journal is
// always written beside and renamed over, so an unchanged identity is an unchanged content.
struct CarriedJournal;
struct JobMemo {
  struct ReadJournal {
    FileMeta meta;
    std::shared_ptr<const Journal> journal;
  };
  JobMemo() = default;
  JobMemo(const JobMemo&) = delete;
  JobMemo& operator=(const JobMemo&) = delete;
  // Leaves the deployed journal it knows to `carry`, for the next job, and hands what else it
  // holds to `letting_go`.
  ~JobMemo();
  std::mutex mutex;
  Path staging_root;
  std::optional<ReadJournal> deployed;    // deployed.json
  std::optional<ReadJournal> undeployed;  // undeployed.json
  std::shared_ptr<CarriedJournal> carry;
  std::shared_ptr<LetGoBeside> letting_go;
};
// The deployed journal the last job of a port knew, with the identity of its file: the next job on
// the same install starts from it (a restore right after a deploy reads no journal), and reads the
// file again as soon as it is no longer that file.
struct CarriedJournal {
  std::mutex mutex;
  Path staging_root;
  std::optional<JobMemo::ReadJournal> deployed;
};
// The journal in force (a new one when there is none), through the job's memo when one is given.
DeployResult<std::shared_ptr<const Journal>> journal_in_force(Fs& fs, JobMemo* memo, const InstallContext& ctx);
// The undeployed journal (none when there is none or it is unreadable), through the memo likewise.
std::shared_ptr<const Journal> undeployed_journal(Fs& fs, JobMemo* memo, const Path& staging_root);
// Tells the memo that `journal` is now the content of the journal file `name` of the install.
void remember_journal(Fs& fs, JobMemo* memo, const Path& staging_root, std::string_view name,
                      std::shared_ptr<const Journal> journal);

struct DeployContext {
  InstallContext context;
  // core.json but its sources: nothing that plans or applies with a context reads them, and for
  // 100,000 deployed files they hold 22.1 MiB of live heap once read (23.8 MB of text), which a
  // context kept through a deploy would add to its peak.
  std::shared_ptr<const SidecarHead> sidecar;
  std::shared_ptr<const Journal> journal;
};
core_types::CoreResult<DeployContext> open_deploy_context(Fs& fs, const core_types::GameInstallRecord& install,
                                                    JobMemo* memo = nullptr);
InstallContext plan_install_context(Fs& fs, const core_types::GameInstallRecord& install, const core_types::CorePlan& plan,
                                    JobMemo* memo = nullptr);
// The operations of the plan against the journal in force, which the operations hold (DeployPlan),
// planned on up to `threads` threads (build_op_list). The journal is the one the caller read, not
// read again: a deploy again of 100,000 deployed files through the job took 0.99-1.00 s, and grew its
// peak memory by 191 MiB with it read here afresh, 0.88-0.89 s and 141 MiB (tmpfs, load 8-10).
DeployResult<DeployPlan> plan_core_files(Fs& fs, const InstallContext& ctx, const core_types::CorePlan& plan,
                                         const std::shared_ptr<const Journal>& journal, unsigned threads);
// The same operations, planned by a caller that holds the plan only to plan them: the caller's
// reference is let go of once the desired files are made of the plan's files, before their
// targets are resolved, where no second look at the journal can need the plan again; else after
// the operations are planned. With the plan held beside the desired files and the operations,
// the apply of the first deploy of 100,000 files held there as much as its preflight. Where no
// second look can come and the reference is the plan's only one, its files are taken out of it
// one by one as the desired files are made of them.
DeployResult<DeployPlan> plan_core_files(Fs& fs, const InstallContext& ctx, std::shared_ptr<core_types::CorePlan>& handed,
                                         const std::shared_ptr<const Journal>& journal, unsigned threads);
// The operations plan_core_files makes of a plan, made a slice at a time: the same operations, in
// the same order, where they can be told apart so. That is where the journal in force holds no
// files (every desired file is a new file's op), the files' keys rise through the plan but at the
// few places where a root ends, and so that the plan's roots, put in their keys' order, follow each
// other without two files of the same key, and the core expects no more operations than files (no
// second look at the journal). None of them needs more than its own desired file then.
class PlanSlices {
 public:
  using Entry = std::pair<const core_types::DeployTarget, core_types::PlannedFile>;
  // None where the operations can't be made so. The plan must outlive the slices.
  static std::optional<PlanSlices> of(const core_types::CorePlan& plan, const Journal& journal);
  // The number of operations.
  std::size_t size() const { return order_.size(); }
  // The operations from `from` to `to` (not included), as plan_core_files gives them at those places.
  DeployResult<DeployPlan> plan(Fs& fs, const InstallContext& ctx, std::size_t from, std::size_t to,
                                const std::shared_ptr<const Journal>& journal, unsigned threads) const;

 private:
  PlanSlices(const core_types::CorePlan& plan, std::vector<const Entry*> order)
      : plan_(&plan), order_(std::move(order)) {}
  const core_types::CorePlan* plan_;
  std::vector<const Entry*> order_;  // the plan's files in the order of their operations
};
Path join_relative_path(const Path& staging_folder, const std::string& path);
// The text of that join where it is plain text (a relative path without empty parts), written to
// `out`; false where the path must be joined part by part.
bool join_relative_text(std::string& out, const Path& staging_folder, std::string_view path);

// ---- helpers of the port
std::optional<core_types::DeployTarget> check_target(std::string_view root, std::string_view rel);
// The journal's entries are converted on up to `threads` threads side by side.
core_types::DeployedState to_deployed_state(Fs& fs, const std::string& install_id, const Path& staging_root,
                                            const Journal& journal, const Sidecar& sidecar, unsigned threads = 1);
std::map<std::string, Path> roots_from_journal(const Journal& journal);
// Writes `journal` as undeployed.json, or removes that file when `remove` is set; gives whether
// undeployed.json now holds `journal`. A failure is logged, never returned.
bool write_undeployed_journal(Fs& fs, const Path& staging_root, const Journal& journal, bool remove);
std::vector<Path> leftover_targets(Fs& fs, const Journal& journal);

// ---- preflight
enum class PreflightCode {
  GameRunning, GameFolderMissing, NotWritable, NoSpace, PathTooLong, CaseCollision, OutsideRoots,
  SourceMissing, Interrupted, AnotherInstance, JournalMismatch,
};
struct PreflightIssue {
  std::optional<std::uint64_t> shortfall;
  std::string message;
  std::optional<Path> path;
  core_types::IssueSeverity severity = core_types::IssueSeverity::Error;
  PreflightCode code = PreflightCode::GameRunning;
};
// `in_force` is the journal in force as the caller has just read it: the journal is read once for
// the preflight and the deploy after it (figures at the port's deploy), and a journal that does not
// read is already the caller's one finding, so the check itself never meets a reading error.
std::vector<PreflightIssue> check_preflight(DeployEngine& engine, const InstallContext& ctx, const DeployPlan& plan,
                                            const Journal& in_force);

// ---- the port
class EngineDeployPort final : public core_types::DeployPort {
 public:
  explicit EngineDeployPort(std::shared_ptr<DeployEngine> engine) : engine_(std::move(engine)) {}
  ~EngineDeployPort() override;
  EngineDeployPort(const EngineDeployPort&) = delete;
  EngineDeployPort& operator=(const EngineDeployPort&) = delete;
  DeployEngine& engine() { return *engine_; }

  std::shared_ptr<core_types::DeployJob> begin_job(const core_types::GameInstallRecord& install) override;

  std::vector<core_types::DeployIssue> preflight(const core_types::CorePlan& plan, const core_types::GameInstallRecord& install) override;
  core_types::CoreResult<std::vector<core_types::DeployTarget>> existing_originals(
      const core_types::GameInstallRecord& install, const std::map<core_types::TargetRoot, std::filesystem::path>& roots,
      const std::vector<core_types::DeployTarget>& targets) override;
  core_types::CoreResult<core_types::DeployedState> apply(const core_types::CorePlan& plan, const core_types::GameInstallRecord& install,
                                              const core_types::ProgressFn& progress,
                                              const core_types::CancelToken& cancel) override;
  core_types::CoreResult<core_types::DeploySummary> apply_in_brief(std::shared_ptr<core_types::CorePlan> plan,
                                                                  const core_types::GameInstallRecord& install,
                                                                  const core_types::ProgressFn& progress,
                                                                  const core_types::CancelToken& cancel) override;
  core_types::CoreResult<core_types::RecoveryOutcome> recover(const core_types::GameInstallRecord& install) override;
  core_types::CoreResult<core_types::DeployedState> deployed_files(const core_types::GameInstallRecord& install) override;
  core_types::CoreResult<std::vector<core_types::DriftFinding>> drift(const core_types::GameInstallRecord& install) override;
  core_types::CoreResult<std::vector<core_types::DeployTarget>> unexpected_files(const core_types::GameInstallRecord& install) override;
  core_types::CoreResult<std::vector<core_types::DeployTarget>> undeployed_leftovers(const core_types::GameInstallRecord& install) override;

 private:
  // The journal and core.json in force after applying a plan.
  struct Applied {
    std::shared_ptr<const Journal> journal;
    std::shared_ptr<const Sidecar> sidecar;
    Path staging_root;
  };
  // Applies `handed`, letting go of it once its files are planned and recorded in core.json, or,
  // without it, `lent`, which the caller keeps.
  core_types::CoreResult<Applied> apply_plan(std::shared_ptr<core_types::CorePlan> handed, const core_types::CorePlan* lent,
                                             const core_types::GameInstallRecord& install,
                                             const core_types::ProgressFn& progress, const core_types::CancelToken& cancel);
  // The memo of the job in progress on the install of `install`, if any.
  std::shared_ptr<JobMemo> memo_for(const core_types::GameInstallRecord& install);
  // Lets go of operations no one needs any more beside the work that follows: a preflight's
  // answer does not wait for every planned file to be freed.
  void let_go_beside(DeployPlan ops);

  std::shared_ptr<DeployEngine> engine_;
  // Shared with the jobs' memos, which hand it their journals when their job ends.
  std::shared_ptr<LetGoBeside> letting_go_ = std::make_shared<LetGoBeside>();
  std::mutex job_mutex_;
  std::weak_ptr<JobMemo> job_;
  std::shared_ptr<CarriedJournal> carried_ = std::make_shared<CarriedJournal>();
};

std::shared_ptr<EngineDeployPort> new_deploy_port(std::shared_ptr<GameRunningProbe> probe,
                                                  std::shared_ptr<Fs> fs = linux_fs());

// Restores the vanilla game from a journal folder without the core's record of the install.
core_types::CoreResult<std::optional<core_types::RestoreReport>> recover_interrupted_deploy(DeployEngine& engine,
                                                                                 const Path& staging_root,
                                                                                 const ProgressFn& progress,
                                                                                 const CancelFlag& cancel);

// The volume probe as the core sees it.
class CoreVolumeProbe final : public core_types::VolumeProbe {
 public:
  explicit CoreVolumeProbe(std::shared_ptr<deploy::VolumeProbe> probe) : probe_(std::move(probe)) {}
  core_types::CoreResult<core_types::VolumeInfo> probe(const std::filesystem::path& path) override;

 private:
  std::shared_ptr<deploy::VolumeProbe> probe_;
};

}  // namespace qv::deploy
