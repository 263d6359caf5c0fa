#pragma once
// The core service behind the library views of a game install: the mod list (built once per
// library change and kept in a one-entry cache), one mod in detail, the library status of mod
// references, pinning and update policy, a mod's folder and the kept count of previous versions.
// Safe to call from several threads at once; every copy of the ports reaches the same library.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "qv/core/core_ports.hpp"
#include "qv/core/install/install_context.hpp"
#include "qv/core/library/library_views.hpp"
#include "qv/core_types/common/error.hpp"

namespace qv::core {

using namespace qv::core_types;

// The game id every definition look-up of the library views uses.
inline constexpr std::string_view kGameId = "gta6";

// A listed mod with its precomputed query texts.
struct ListedMod {
  LibraryMod mod;
  std::string search_text;  // name, ref, author, summary, tags; lower-cased
  std::string sort_name;    // the name lower-cased
};

// What one listed mod was built from. Where all of it is the same at the next build, the item
// built before still holds and is kept; the versions are compared by identity, as the repository
// hands out a new record for every version a write touched.
struct ListedModSource {
  StoredMod mod;
  std::optional<ProfileEntry> entry;  // the active profile's
  std::size_t position = 0;           // the entry's place
  std::vector<std::shared_ptr<const StoredVersion>> versions;  // in version order
  std::optional<UpdateCandidate> update;
  bool operator==(const ListedModSource&) const = default;
};

// One build of the mod list, shared read-only by every request that uses it.
struct CachedModList {
  std::string install_id;
  gsd::model::Gsd definition;
  StoredInstall install;  // as read at the build
  std::vector<std::shared_ptr<const ListedMod>> items;
  struct Built {
    ListedModSource source;
    std::shared_ptr<const ListedMod> item;
  };
  // Each item with what it was built from, by mod; shared with the next build that keeps the item.
  std::map<manifest::RefParts, std::shared_ptr<const Built>> built;
  std::uint64_t data_version = 0;
  std::uint64_t profile_entry_count = 0;  // entries of the active profile at the build
};

// The mod as the list shows it, from its current version (the one the entry names, else the
// newest); none when the mod has no installed version. `position` is the entry's zero-based place.
std::optional<LibraryMod> build_library_mod(const InstallContext& context, const ModRecord& mod, const ProfileEntry* entry,
                                            std::size_t position);

class LibraryService {
 public:
  explicit LibraryService(CorePorts ports);

  const CorePorts& ports() const { return ports_; }

  CoreResult<ModsListResponse> list_library_mods(const std::string& install_id, const ModsQuery& query);
  CoreResult<LibraryModDetail> get_library_mod(const std::string& install_id, const manifest::RefParts& mod_ref);
  CoreResult<LibraryStatusMap> library_status_of(const std::string& install_id,
                                                 const std::vector<manifest::RefParts>& refs);

  // Pins the mod to an installed version (every profile of the install moves to it), or unpins it.
  CoreResult<void> pin_mod_version(const std::string& install_id, const manifest::RefParts& mod_ref,
                                   const std::optional<platform::Version>& version);
  // "never" pins the current version; "auto" and "notify" are stored and unpin.
  CoreResult<void> set_update_policy(const std::string& install_id, const manifest::RefParts& mod_ref,
                                     UpdatePolicyChoice policy);
  // The staging folder of the mod's current version (not checked on disk).
  CoreResult<std::filesystem::path> mod_folder_path(const std::string& install_id, const manifest::RefParts& mod_ref);

  // The kept count in force ("library.keepPreviousVersions"): 0 to 5, 1 when absent or unreadable.
  CoreResult<std::uint64_t> keep_previous_versions() const;
  // Stores the kept count (0 to 5) and prunes every install at once; each install that lost a
  // version gets a mods-changed event without references.
  CoreResult<void> set_keep_previous_versions(std::uint64_t count);
  // Removes the mods with every version from the library and its profiles, then deletes their
  // staging folders; one missing mod removes nothing.
  CoreResult<void> uninstall_mods(const StoredInstall& install, const std::vector<manifest::RefParts>& mod_refs);

 private:
  CoreResult<InstallContext> load_context(const std::string& install_id);
  CoreResult<std::shared_ptr<const CachedModList>> mod_list(const std::string& install_id);
  void publish_mod_change(const std::string& install_id, const manifest::RefParts& mod_ref);

  CorePorts ports_;
  struct ListCache {
    std::mutex lock;
    std::shared_ptr<const CachedModList> list;
  };
  std::shared_ptr<ListCache> list_cache;
};

// Staging folder of one version: staging root / "staging" / owner / slug / version text.
std::filesystem::path staging_dir(const StoredInstall& install, std::string_view owner, std::string_view slug,
                                  const platform::Version& version);
// The install's downloads folder: staging root / "downloads".
std::filesystem::path downloads_dir(const StoredInstall& install);

}  // namespace qv::core
