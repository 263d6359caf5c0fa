#pragma once
// The jobs that change the game folder: the deploy of the active profile, the undeploy that
// restores the vanilla game, the automatic deploy, and the restore from the deploy journals when
// the library cannot help.
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <memory>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "qv/backend/deploy/auto_deploy_state.hpp"
#include "qv/backend/games/game_watcher.hpp"
#include "qv/backend/jobs/job_runner.hpp"

namespace qv::platform {
class AsyncSignal;
}

namespace qv::backend {

// The sending side of the one-shot start signal of an automatic deploy job: firing it, or
// dropping it unfired, lets the job begin.
class JobStartSignal {
 public:
  JobStartSignal();
  JobStartSignal(JobStartSignal&&) noexcept = default;
  JobStartSignal& operator=(JobStartSignal&&) noexcept;
  JobStartSignal(const JobStartSignal&) = delete;
  JobStartSignal& operator=(const JobStartSignal&) = delete;
  ~JobStartSignal();

  void fire();
  // What the job waits on.
  const std::shared_ptr<platform::AsyncSignal>& receiver() const { return signal_; }

 private:
  std::shared_ptr<platform::AsyncSignal> signal_;
};

// --- The blocking work (on the blocking pool; nothing or the mapped error).

// The active profile of the current install. With the game stopped every change so far counts as
// handled and the automatic deploy waits until the deploy ended (also when it fails).
JobResult run_deploy_blocking(const RealBackendHandle& backend, const JobContextHandle& ctx);
// Every deployed file of the current install taken out; fails while files of removed mods remain.
JobResult run_undeploy_blocking(const RealBackendHandle& backend, const JobContextHandle& ctx);
// The active profile of the current install; whoever started the job holds the state.
JobResult run_auto_deploy_blocking(const RealBackendHandle& backend, const JobContextHandle& ctx);
// The restore of one journal folder: none when it holds nothing to restore, else the game folder
// and the files of removed mods still there. Each step is reported as (what, path).
using JournalStepReport = std::function<void(std::string_view step, const std::filesystem::path& path)>;
using JournalRestore = std::function<core_types::CoreResult<std::optional<core_types::RestoreReport>>(
    const std::filesystem::path& folder, const JournalStepReport& report)>;
// The deploy engine's restore with its standard settings (busy files retried from 50 ms, 6
// attempts); the game counts as running while a process of its executable names runs from the
// game folder.
JournalRestore engine_journal_restore();

// Restores each journal folder in order ("Restoring from {}", the steps as "{} {}"), stopping at
// the first failure; fails when files of removed mods remain ("The game folder still contains {}
// file(s) of removed mods (first: {}).").
JobResult run_restore_from_journals_blocking(const std::vector<std::filesystem::path>& folders, const JobContextHandle& ctx,
                                             const JournalRestore& restore = engine_journal_restore());

// --- The job bodies.

// "deploy": the revocation check (at most 5 s, never fails the job), then the deploy.
asio::awaitable<JobResult> run_deploy_job(RealBackendHandle backend, JobContextHandle ctx);
// "restore" through the library: the undeploy of the current install.
asio::awaitable<JobResult> run_restore_job(RealBackendHandle backend, JobContextHandle ctx);
// "restore" without the library: the journal folders in their order.
asio::awaitable<JobResult> run_journal_restore_job(std::vector<std::filesystem::path> folders, RealBackendHandle backend,
                                                   JobContextHandle ctx);

// --- The jobs (each answers with the job id at once).

// Kind "deploy": the revocation check (at most 5 s, never fails the job), then the deploy.
std::string start_deploy_job(const RealBackendHandle& backend);
// Kind "restore": the undeploy.
std::string start_undeploy_job(const RealBackendHandle& backend);
// Kind "restore": the restore from the journal folders, without the library.
std::string start_restore_from_journals_job(const RealBackendHandle& backend, std::vector<std::filesystem::path> folders);
// Kind "deploy": waits for `start` when given (fired or dropped), refuses with the version gate's
// CONFLICT, runs the revocation check, then the deploy; `hold` is released when the work ended.
std::string start_auto_deploy_job(const RealBackendHandle& backend, AutoDeployHold hold,
                                  std::shared_ptr<platform::AsyncSignal> start);

// The game watcher's deploy owed at the game's exit, over the backend's automatic-deploy state: the
// pending flag, the version gate, the decision, and a job that takes the state and begins once the
// watcher's tick (which reports the job's first progress) lets go of its start guard.
std::shared_ptr<OwedDeploy> owed_deploy_of(const RealBackendHandle& backend);

}  // namespace qv::backend
