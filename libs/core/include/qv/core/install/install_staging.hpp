#pragma once
// Turning a package file on disk into an installed version: its own staging folder below the
// install's staging root, the mod, version and file rows in one library transaction, and the
// after-install step that lets the profiles follow the new versions and prunes old ones.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/core/core_ports.hpp"
#include "qv/core/install/install_plan_records.hpp"
#include "qv/core_types/common/error.hpp"
#include "qv/core_types/library/archive_records.hpp"
#include "qv/core_types/library/library_records.hpp"
#include "qv/manifest/manifest.hpp"

namespace qv::core {

using namespace qv::core_types;

// The log target of the install operations.
inline constexpr std::string_view kInstallLogTarget = "qv_core::app::install";

// The refusal of a plan or package with code the user has not confirmed they trust.
inline constexpr std::string_view kCodeConsentNeeded =
    "this mod runs code in your game; confirm that you trust it to install it";

// The code files of one version: lower-cased path -> SHA-256 as 64 lower-case hex digits (none
// when the file has no digest).
using CodeFileIndex = std::map<std::string, std::optional<std::string>>;
// Per mod, the code files of the version an update replaces.
using CodeGate = std::map<manifest::RefParts, CodeFileIndex>;

// A script, plugin, loader or launcher runs code, and so does a version whose catalogue data says
// it has code.
bool version_runs_code(const StoredVersion& version);

// Warns that the folder of a refused package could not be deleted; the refusal stands.
void log_refused_package_delete_failed(const std::filesystem::path& folder, const CoreError& error);

// The code files of a version's files: those whose own name is code, and those a file rule of the
// manifest installs under a name that is code.
CodeFileIndex code_file_index(const std::vector<ExtractedFile>& files, const manifest::Manifest& manifest);
// The paths of `next` that are new or changed against `previous`, in key order; a file without a
// digest on either side counts as changed.
std::vector<std::string> changed_code_files(const CodeFileIndex& next, const CodeFileIndex& previous);

// Reads, checks, extracts and records one package. `expected` names the mod and version the file
// must hold (none for a file picked on disk: the manifest's identity counts, and a version the
// library holds under that number is replaced under its own id). Re-staging a version the library
// holds extracts beside its folder first and swaps the new files in only once everything passed: a
// refused or failed attempt leaves the version as it was. Without `code_consent` a package that runs
// code (by its kind or a code file) is refused.
CoreResult<VersionRecord> stage_package_version(const CorePorts& ports, const StoredInstall& install,
                                                const std::filesystem::path& package, const ResolvedItem* expected,
                                                const std::optional<RemoteMeta>& remote_meta, const CodeGate* gate,
                                                const CancelFlag& cancel, bool code_consent = true);

// Records an extracted version: the mod (new, or its name and categories following the highest
// version) and the version with its files, in one transaction. Packages of manifest schema 2 and
// later first get the one-time backup of the library.
CoreResult<VersionRecord> record_staged_version(const CorePorts& ports, const StoredInstall& install,
                                                const manifest::Manifest& manifest,
                                                const std::vector<ExtractedFile>& files,
                                                const std::optional<Digest>& package_sha256,
                                                const std::filesystem::path& staging_path,
                                                const std::string& version_id, bool local,
                                                const std::optional<RemoteMeta>& remote_meta);

// After an install: profiles follow the new versions (the active one gains new mods and enables
// the plan's dependencies), surplus older versions are pruned and their folders deleted after the
// commit, and one mods-changed event names every record. Nothing happens for no records.
CoreResult<void> adopt_installed_versions(const CorePorts& ports, const StoredInstall& install,
                                          const std::vector<VersionRecord>& records,
                                          const std::vector<manifest::RefParts>& dependencies);

}  // namespace qv::core
