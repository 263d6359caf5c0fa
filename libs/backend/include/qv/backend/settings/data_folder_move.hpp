#pragma once
// Copying the data folder to a new place as a job of kind "migrate": every file copied and checked
// (library.db copied by SQLite itself, so that the running program's writes cannot tear it, then
// opened and checked in the copy), then "dataDir" in the current folder's "config.json" points at
// the copy, which the program uses from its next start. The current folder is never changed but
// for that one member; a failed copy removes only what it made. In recovery mode the library that
// did not open is copied as its files lie.
#include <cstdint>
#include <filesystem>
#include <string>

#include "qv/backend/jobs/job_context.hpp"
#include "qv/backend/jobs/job_runner.hpp"

namespace qv::backend {

// The job's work (on the blocking pool): the current data folder `data_dir` copied into `target`.
JobResult run_data_dir_move_blocking(const std::filesystem::path& target, const std::filesystem::path& data_dir,
                                     const RealBackendHandle& backend, const JobContextHandle& ctx);

// One report of the copy: the bytes copied so far of the total, as "Copying the app data".
void report_data_copy_progress(JobContext& ctx, std::uint64_t done, std::uint64_t total);

// Starts the job; its id.
std::string start_data_dir_move_job(const RealBackendHandle& backend, std::filesystem::path target,
                                    std::filesystem::path data_dir);

}  // namespace qv::backend
