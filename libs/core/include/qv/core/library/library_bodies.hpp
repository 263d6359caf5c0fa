#pragma once
// The core's changes of the library that touch more than one row. Each runs as one body inside one
// library transaction: any error rolls every row back, and staging folders of removed versions are
// deleted only after the commit (and only inside the install's staging root).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "qv/core_types/common/error.hpp"
#include "qv/core_types/library/archive_port.hpp"
#include "qv/core_types/library/library_records.hpp"
#include "qv/core_types/library/library_repo.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::core {

using namespace qv::core_types;

inline constexpr std::string_view kKeepPreviousVersionsKey = "library.keepPreviousVersions";
inline constexpr std::uint64_t kMaxKeepPreviousVersions = 5;

// The kept count the stored "library.keepPreviousVersions" stands for: a non-negative integer n
// (written without fraction or exponent) gives min(n, 5); an absent setting or any other value
// gives 1. `stored_text` is the setting's text as stored: it tells a whole number too large for
// 64 bits, which the value holds as a double, from one written as 2.0 or 3e0.
std::uint64_t keep_count(const std::optional<json::JsonValue>& setting, std::string_view stored_text = {});
// The kept count as the repository (or a transaction) holds it now.
CoreResult<std::uint64_t> read_keep_count(LibraryRepo& repo);

// Drops every option value whose id the version does not define.
void prune_options(manifest::OptionValues& options, const std::vector<manifest::ModOption>& definitions);

// Deletes, per mod, the lowest versions beyond `keep` that are neither spared, pinned nor used by
// a profile of the install. Returns their staging folders in deletion order. `in_use`: the ids of
// the versions of those mods that the install's profiles name, as the transaction holds them,
// when the caller has them (else the profiles are read). The after-install step and the
// kept-versions setting run it inside their transaction.
CoreResult<std::vector<std::filesystem::path>> prune_kept_versions(LibraryRepo& tx, const std::string& install_id,
                                                                   const std::vector<manifest::RefParts>& mod_refs,
                                                                   std::uint64_t keep,
                                                                   const std::vector<std::string>& spare_ids,
                                                                   const std::set<std::string>* in_use = nullptr);
// The same routine as the after-install step names it, taking the install record: `protected_ids`
// are the versions that must not be deleted.
inline CoreResult<std::vector<std::filesystem::path>> prune_old_versions(
    LibraryRepo& tx, const StoredInstall& install, const std::vector<manifest::RefParts>& mods, std::uint64_t keep,
    const std::vector<std::string>& protected_ids, const std::set<std::string>* in_use = nullptr) {
  return prune_kept_versions(tx, install.id, mods, keep, protected_ids, in_use);
}

// After an install: moves profile entries to the new versions, adds new mods to the active
// profile, enables the given mods there, then prunes kept versions. Nothing runs for no versions.
CoreResult<void> apply_installed_versions(LibraryRepo& repo, const ArchivePort& archive, const StoredInstall& install,
                                          const std::vector<StoredVersion>& new_versions,
                                          const std::vector<manifest::RefParts>& enable_refs,
                                          platform::TimePoint now);

// Records one staged package: the mod (created or its name and categories refreshed) and the version.
CoreResult<void> record_installed_version(LibraryRepo& repo, const std::string& install_id,
                                          const StoredVersion& version, ModSource source,
                                          const std::vector<StoredVersionFile>& files);

// Removes the mods with all their versions and their profile entries; returns the staging folders
// that were deleted after the commit.
CoreResult<std::vector<std::filesystem::path>> uninstall_mods(LibraryRepo& repo, const ArchivePort& archive,
                                                              const StoredInstall& install,
                                                              const std::vector<manifest::RefParts>& mod_refs,
                                                              platform::TimePoint now);

// Makes one install the active one; NotFound "Game install" when no install has that id.
CoreResult<StoredInstall> set_active_game_install(LibraryRepo& repo, const std::string& install_id);
// Makes one profile of the install the active one; NotFound "Profile" when none has that id.
CoreResult<StoredProfile> switch_profile(LibraryRepo& repo, const std::string& install_id,
                                         const std::string& profile_id);

struct KeepPreviousOutcome {
  std::vector<std::filesystem::path> pruned_folders;
  std::vector<std::string> installs_pruned;  // ids of the installs that lost at least one version
};
// Stores the new limit (0 to 5; 6 and more are refused before any change) and prunes every install.
CoreResult<KeepPreviousOutcome> set_keep_previous_versions(LibraryRepo& repo, const ArchivePort& archive,
                                                           std::uint64_t limit);

// Records a moved library folder: versions staged under `old_folder` now point under
// `new_folder`, then the install's row, read again inside the transaction, gets the folder that
// `install` carries; its other columns stay as stored, whatever changed since `install` was read.
// The files must have been copied and verified before this is called.
CoreResult<void> record_library_folder_switch(LibraryRepo& repo, const StoredInstall& install,
                                              const std::filesystem::path& old_folder,
                                              const std::filesystem::path& new_folder);

// Writes a new install and its first profile together.
CoreResult<void> add_game_install_records(LibraryRepo& repo, const StoredInstall& install,
                                          const StoredProfile& first_profile);
// Deletes an install; when installs remain and none is active, the oldest becomes active.
CoreResult<void> remove_game_install_records(LibraryRepo& repo, const std::string& install_id);

// Points every profile's entry for the mod at the pinned version (options unchanged). The mod
// record itself is the caller's to write after the commit.
CoreResult<void> pin_mod_version(LibraryRepo& repo, const std::string& install_id,
                                 const manifest::RefParts& mod_ref, const std::string& pinned_version_id,
                                 platform::TimePoint now);
// The mod record's pin, written on its own after the profiles: with a version the mod is pinned
// to it (policy pinned); without one the pin is removed and a pinned policy becomes notify. A mod
// that is not in the library is not found ("Mod").
CoreResult<void> save_mod_pin(LibraryRepo& repo, const std::string& install_id, const manifest::RefParts& mod_ref,
                              const std::optional<platform::Version>& version);
// Moves entries naming the current version back to the earlier one, pruning their options.
CoreResult<void> rollback_mod_version(LibraryRepo& repo, const std::string& install_id,
                                      const manifest::RefParts& mod_ref, const std::string& current_version_id,
                                      const std::string& earlier_version_id,
                                      const std::vector<manifest::ModOption>& earlier_options,
                                      platform::TimePoint now);

}  // namespace qv::core
