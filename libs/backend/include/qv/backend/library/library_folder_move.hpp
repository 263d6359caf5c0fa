#pragma once
// Moving a game install's library folder as a job: the deployed mods leave the game first, the
// folder moves by a rename, or across file systems by a copy whose every file is checked and whose
// size is compared with the original's, the library then points at the new folder, the old one is
// cleaned up and the mods are deployed again. A failure after the mods left the game undoes the
// move and deploys them again.
#include <cstdint>
#include <filesystem>
#include <string>

#include <asio/awaitable.hpp>

#include "qv/backend/jobs/job_runner.hpp"

namespace qv::backend {

// The move itself (on the blocking pool).
JobResult move_library_folder(const RealBackendHandle& backend, const JobContextHandle& ctx, const std::string& install_id,
                              const std::filesystem::path& new_folder, const std::filesystem::path& data_dir);
// The blocking work of the "migrate" job: the move with the inputs the job captured.
JobResult run_library_move_blocking(const std::string& install_id, const std::filesystem::path& new_folder,
                                    const std::filesystem::path& data_dir, const RealBackendHandle& backend,
                                    const JobContextHandle& ctx);
// The body of the "migrate" job: the blocking work, with the backend's data folder, on the blocking pool.
asio::awaitable<JobResult> run_library_move_job(std::string install_id, std::filesystem::path new_folder,
                                                RealBackendHandle backend, JobContextHandle ctx);
// "Moving the library folder" with the bytes moved so far and the total (at least 1).
void report_library_copy_progress(JobContext& ctx, std::uint64_t done, std::uint64_t total);
// The info record "library folder moved" with the fields from and to.
void log_staging_181(const std::filesystem::path& from, const std::filesystem::path& to);

// Kind "migrate": the move of the install's library folder to `new_folder` (checked by the
// operation that starts it, and by the move again once the mods left the game).
std::string start_library_move_job(const RealBackendHandle& backend, std::string install_id,
                                   std::filesystem::path new_folder);

}  // namespace qv::backend
