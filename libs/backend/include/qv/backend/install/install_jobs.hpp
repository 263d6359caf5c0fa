#pragma once
// The jobs that bring mods into the library: a reviewed install plan, one mod again at an exact
// version (a download that could not resume), a package file picked on disk, a plain archive
// mapped in the install wizard, and the updates the user chose. A successful one is followed by
// the automatic deploy (the job runner's business).
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "qv/archive/legacy.hpp"
#include "qv/backend/jobs/job_runner.hpp"
#include "qv/core_types/library/library_records.hpp"
#include "qv/manifest/versions/mod_ref.hpp"
#include "qv/platform/semver.hpp"

namespace qv::core {

using namespace qv::core_types;
class InstallService;
}

namespace qv::backend {

inline constexpr std::string_view kNoManifestInPackage = "This archive has no manifest; install it as a plain archive.";

// --- The blocking work (on the blocking pool; nothing or the mapped error).

// Executes a stored plan; the plan id is gone afterwards.
JobResult run_install_plan_blocking(const RealBackendHandle& backend, const JobContextHandle& ctx, const std::string& plan_id,
                                    bool code_consent);
// Plans the mod at exactly `version` on the current install and executes that plan without code
// consent: a plan that runs code is refused.
JobResult run_download_install_blocking(const RealBackendHandle& backend, const JobContextHandle& ctx,
                                        const manifest::RefParts& mod_ref, const platform::Version& version);
// A package with a manifest into the current install; a file without one is refused (its wizard
// stays stored).
JobResult run_package_install_blocking(const RealBackendHandle& backend, const JobContextHandle& ctx,
                                       const std::filesystem::path& package);
// Commits a wizard: the archive's mapped folders as a new local mod.
JobResult run_wizard_install_blocking(const RealBackendHandle& backend, const JobContextHandle& ctx, const std::string& wizard_id,
                                      const std::vector<archive::RootMapping>& mapping, const std::string& name);
// The chosen mods of the current install to their newer versions, new dependency mods allowed.
// Named as the job runner names the update job's work, one name for every job's work
// ("run_…_blocking"); the update commands speak of it as apply_updates_blocking.
JobResult run_updates_apply_blocking(const RealBackendHandle& backend, const JobContextHandle& ctx,
                                 const std::vector<manifest::RefParts>& refs, bool code_consent);

// The planned install of the collection and missing-mods jobs, which `run_stored_install_plan`
// awaits to its end on the job's blocking-pool thread: nothing without a plan id, else the executed
// plan's versions, or the mapped failure. Nothing outside can cancel it.
asio::awaitable<std::expected<std::vector<core_types::StoredVersion>, AppError>> run_planned_install(
    std::optional<std::string> plan_id, core::InstallService& service, const core::ProgressSink& progress,
    bool code_consent);

// --- The job bodies of kind "install": each hands its work to the blocking pool.

asio::awaitable<JobResult> run_install_plan_job(std::string plan_id, bool code_consent, RealBackendHandle backend,
                                                JobContextHandle ctx);
asio::awaitable<JobResult> package_file_install_job(std::filesystem::path package, RealBackendHandle backend,
                                                    JobContextHandle ctx);
asio::awaitable<JobResult> wizard_install_job(std::string wizard_id, std::vector<archive::RootMapping> mapping,
                                              std::string name, RealBackendHandle backend, JobContextHandle ctx);
// One mod again at an exact version (run_download_install_blocking).
asio::awaitable<JobResult> run_download_install_job(manifest::RefParts mod_ref, platform::Version version,
                                                    RealBackendHandle backend, JobContextHandle ctx);
// Kind "update": the chosen updates (run_updates_apply_blocking).
asio::awaitable<JobResult> run_update_job(std::vector<manifest::RefParts> refs, bool code_consent, RealBackendHandle backend,
                                          JobContextHandle ctx);
// No work of its own: one report "Installed" (1 of 1), then success.
asio::awaitable<JobResult> finished_install_job(RealBackendHandle backend, JobContextHandle ctx);

// --- The jobs, kind "install" unless said otherwise (each answers with the job id at once).

std::string start_install_plan_job(const RealBackendHandle& backend, std::string plan_id, bool code_consent);
std::string start_download_install_job(const RealBackendHandle& backend, manifest::RefParts mod_ref,
                                       platform::Version version);
std::string start_install_job(const RealBackendHandle& backend, std::filesystem::path package);
std::string start_wizard_install_job(const RealBackendHandle& backend, std::string wizard_id,
                                     std::vector<archive::RootMapping> mapping, std::string name);
// Kind "update".
std::string start_updates_apply_job(const RealBackendHandle& backend, std::vector<manifest::RefParts> refs,
                                    bool code_consent);
// For a file the operation already installed: one report "Installed" (1 of 1), then success.
std::string start_installed_notice_job(const RealBackendHandle& backend);

}  // namespace qv::backend
