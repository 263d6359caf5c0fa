#pragma once
// The life of profiles: create (empty, as a copy, or from a list of wanted mods), rename, delete,
// switch, enable and disable mods, set option values, share codes, and pointing a profile at mods
// installed later. Each operation reads and writes through the ports' library, takes the time from
// the ports' clock and new ids from their id generator, and publishes one event after its write.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/core/core_ports.hpp"
#include "qv/core/load_order/exported_profile.hpp"
#include "qv/core_types/common/error.hpp"
#include "qv/core_types/library/library_records.hpp"
#include "qv/core_types/library/library_repo.hpp"
#include "qv/core_types/web/collection_item.hpp"

namespace qv::core {

using namespace qv::core_types;

// The normalized name when no other profile of the install (`leave_out` aside) has it, ignoring
// letter case; Conflict `A profile named "{}" already exists.` otherwise. The profile commands
// call this check check_profile_name.
CoreResult<std::string> ensure_unique_profile_name(LibraryRepo& repo, const std::string& install_id, std::string_view name,
                                                   const std::optional<std::string>& leave_out);

// A new profile; with `copy_from` (a profile of the same install) its entries and description.
// The install's first profile is active.
CoreResult<ProfileRecord> create_profile(const CorePorts& ports, const std::string& install_id, std::string_view name,
                                         const std::optional<std::string>& copy_from);
CoreResult<ProfileRecord> rename_profile(const CorePorts& ports, const std::string& profile_id, std::string_view name);
// Refuses the active profile.
CoreResult<void> delete_profile(const CorePorts& ports, const std::string& profile_id);
// Makes the profile the active one of its install.
CoreResult<ProfileRecord> switch_profile(const CorePorts& ports, const std::string& profile_id);

// Turns mods on or off in the profile (the install's active one without an id); a mod the profile
// lacks joins at the end with its highest installed version.
CoreResult<void> set_mods_enabled(const CorePorts& ports, const std::string& install_id,
                                  const std::vector<manifest::RefParts>& mod_refs, bool enabled,
                                  const std::optional<std::string>& profile_id);
// Replaces the entry's option values after checking them against its version's options.
CoreResult<void> set_mod_options(const CorePorts& ports, const std::string& install_id,
                                 const manifest::RefParts& mod_ref, const manifest::OptionValues& values,
                                 const std::optional<std::string>& profile_id);

// A profile made from wanted mods, with the wanted mods the library lacks (in input order).
struct ProfileWithMissing {
  StoredProfile profile;
  std::vector<ExportedEntry> missing;
};

// A new profile from wanted mods: a unique name (the base, then "base (2)", "base (3)" ...),
// entries for the wanted versions that are installed (option values the manifest refuses dropped
// silently), completed with the installed mods they require.
CoreResult<ProfileWithMissing> create_profile_with_entries(const CorePorts& ports, const std::string& install_id,
                                                           std::string_view name,
                                                           const std::optional<std::string>& description,
                                                           const std::vector<ExportedEntry>& wanted);
CoreResult<ProfileWithMissing> create_profile_from_items(const CorePorts& ports, const std::string& install_id,
                                                         std::string_view name,
                                                         const std::optional<std::string>& description,
                                                         const std::vector<CollectionItem>& items);
// The profile's entries for publishing: local mods and entries whose version is gone left out.
CoreResult<std::vector<CollectionItem>> collect_publishable_entries(const CorePorts& ports,
                                                                    const std::string& profile_id);
// Adds, before the given entries, the installed mods that the enabled entries' versions require
// and the list lacks (a dependency found for an added mod stands before it). Only reads. The
// profile's entry writer: the share-code import, the collection install and the missing-mods
// completion all write their new entries through it (the import speaks of it as
// write_profile_entries).
CoreResult<void> complete_required_entries(const CorePorts& ports, const std::string& install_id,
                                           std::vector<ProfileEntry>& entries);

// The share code of a stored profile (entries whose version is gone are left out).
CoreResult<std::string> encode_profile_code(const CorePorts& ports, const std::string& profile_id);
// A new profile in the install from a share code; nothing is stored unless the code reads whole.
CoreResult<ProfileWithMissing> decode_profile_code(const CorePorts& ports, const std::string& install_id,
                                                   std::string_view code);

// A mod version a profile wants that its library lacked.
struct MissingMod {
  manifest::RefParts ref;
  platform::Version version;
  bool enabled = true;
  manifest::OptionValues options;
  bool operator==(const MissingMod&) const = default;
};

// Points the profile at the wanted versions that are now installed; returns those still missing.
CoreResult<std::vector<MissingMod>> add_installed_to_profile(const CorePorts& ports, const std::string& profile_id,
                                                             const std::vector<MissingMod>& missing);

}  // namespace qv::core
