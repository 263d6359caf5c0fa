#pragma once
// The demo's jobs: long work simulated with paced steps on the runtime's timers. An operation
// starts a job and answers {jobId} at once; the job reports "job://progress" through the
// throttle and ends with exactly one "job://finished", also when its body throws (INTERNAL) or
// its task is dropped unfinished. While a job runs it counts in the state's `running_jobs`.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "qv/backend/jobs/job_context.hpp"
#include "qv/backend/jobs/job_kind.hpp"
#include "qv/backend/library_records/missing_mod.hpp"
#include "qv/demo/demo_backend.hpp"
#include "qv/platform/async/async_signal.hpp"

namespace qv::demo {

using DemoJobResult = std::expected<void, AppError>;

// What a job body gets: its own backend handle and the job's context.
struct DemoJobRun {
  DemoBackend backend;
  std::shared_ptr<backend::JobContext> ctx;
};

// Builds the body's task; called once, on the caller's thread, before the job is spawned.
using DemoJobBody = std::move_only_function<asio::awaitable<DemoJobResult>(DemoJobRun)>;

// Counts the job in `running_jobs`, makes its id ("job_" + a random version-4 UUID), spawns the
// body and answers the id. At the end: `running_jobs` lowered, the automatic deploy scheduled
// after a successful install or update, "job failed" logged on failure, then "job://finished".
std::string start_demo_job(const DemoBackend& backend, backend::JobKind kind, DemoJobBody body,
                           std::source_location where = std::source_location::current());

// ---- Step walkers ----

struct DemoStep {
  std::string label;
  std::uint64_t weight = 0;
};

// 24 sub-steps spread over the steps by weight (each at least one); each sleeps total_ms / 24 and
// then reports done (the finished steps' weights plus this step's share) of the total weight.
asio::awaitable<void> run_demo_steps(DemoJobRun run, std::vector<DemoStep> steps, std::uint64_t total_ms);

// Follows queued downloads every 150 ms until all are done ("Installed") or one failed or was
// cancelled (DOWNLOAD_FAILED).
asio::awaitable<DemoJobResult> follow_demo_downloads(DemoJobRun run, std::vector<std::string> download_ids);

// ---- The paced steps of the simulated work ----

// The deploy's steps for the preview's counts, "Linking" for the link methods, "Copying" for copy;
// steps of weight 0 are left out. Its duration: min(3 × total, 4800) + 1200 ms.
std::vector<DemoStep> demo_deploy_steps(std::uint64_t add, std::uint64_t replace, std::uint64_t remove, bool links);
std::uint64_t demo_deploy_duration_ms(std::uint64_t total);
// Restoring the vanilla game with `files` mod files in the game folder; its duration:
// min(2 × files + 1000, 5000) ms (the play job's phase takes the same).
std::vector<DemoStep> demo_restore_steps(std::uint64_t files);
std::uint64_t demo_removal_duration_ms(std::uint64_t files);
// An install from a file: verify, extract (the file count held between 4 and 40), register.
std::vector<DemoStep> demo_install_file_steps(std::string_view name, std::uint64_t files);

// ---- The bodies, each started by its operation ----

// install_execute: the plan's downloads, or "{ref} is already installed" when there were none.
asio::awaitable<DemoJobResult> demo_install_job(DemoJobRun run, std::vector<std::string> download_ids,
                                                std::string root_ref);
// updates_apply: the update downloads.
asio::awaitable<DemoJobResult> demo_update_job(DemoJobRun run, std::vector<std::string> download_ids);
// restore_vanilla: `files` mod files leave the game folder; nothing counts as deployed after.
asio::awaitable<DemoJobResult> demo_restore_job(DemoJobRun run, std::uint32_t files);
// data_dir_move: three paced steps; nothing changes.
asio::awaitable<DemoJobResult> run_demo_data_dir_job(DemoJobRun run, std::string target);

struct DemoStagingMove {
  std::string install_id;
  std::string staging_root;
  bool redeploy = false;
  core::SameVolume same_volume = core::SameVolume::Unknown;
};
// games_staging_move: paced steps, then the install's library folder changes.
asio::awaitable<DemoJobResult> run_demo_migrate_job(DemoJobRun run, DemoStagingMove move);

// The sending end of a one-shot signal: firing it, or dropping it unfired, wakes the receiver.
class DemoCompletionSender {
 public:
  DemoCompletionSender() : signal_(platform::AsyncSignal::create()) {}
  DemoCompletionSender(DemoCompletionSender&&) noexcept = default;
  DemoCompletionSender& operator=(DemoCompletionSender&&) noexcept = default;
  ~DemoCompletionSender() {
    if (signal_) signal_->fire();
  }
  std::shared_ptr<platform::AsyncSignal> receiver() const { return signal_; }
  void fire() {
    if (signal_) signal_->fire();
  }

 private:
  std::shared_ptr<platform::AsyncSignal> signal_;
};

// The deploy job: waits for `completion` when given, then deploys what the preview asks for.
// Holds `guard` until it ends.
std::string start_demo_deploy_job(const DemoBackend& backend, backend::AutoDeployHold guard,
                                  std::shared_ptr<platform::AsyncSignal> completion = nullptr);

// play: deploys (modded) or removes the mods (clean) when `deploy_first`, then launches; the
// guard (modded only) is released before the launch. Its body is the launch operations'
// run_demo_play_job.
struct DemoPlay {
  std::optional<backend::AutoDeployHold> guard;
  bool deploy_first = false;
  bool clean = false;
};
std::string start_demo_play_job(const DemoBackend& backend, DemoPlay play);

// The simulated game run (the game session, run_demo_game_session, of the launch operations):
// 90,000 ms of demo time, then the game stops and a deploy owed while it ran starts.
asio::awaitable<void> demo_game_run(DemoBackend backend);

// install_file, wizard_commit, studio_test_install: three paced steps, then the mod joins the
// library.
std::string start_demo_install_job(const DemoBackend& backend, DemoMod mod);

// profile_missing_install: the plan's downloads, then the mods are enabled or added in the profile.
struct DemoProfileCompletion {
  std::vector<std::string> download_ids;
  std::vector<std::string> requested_refs;
  std::string profile_id;
  // The missing-mods list as the page sent it: each listed mod takes its flag from it, a requested
  // mod it doesn't name is enabled.
  std::vector<backend::MissingMod> missing;
  std::vector<std::string> event_refs;
};
asio::awaitable<DemoJobResult> demo_profile_missing_install_job(DemoJobRun run, DemoProfileCompletion input);

// collection_install: the plan's downloads, then a new profile for the collection.
struct DemoCollectionInstall {
  std::vector<std::string> download_ids;
  std::vector<std::string> requested_refs;
  std::string collection_id;
  std::vector<std::string> event_refs;
};
// (run_demo_collection_install_job, as the collection operations call it)
asio::awaitable<DemoJobResult> demo_collection_install_job(DemoJobRun run, DemoCollectionInstall input);

}  // namespace qv::demo
