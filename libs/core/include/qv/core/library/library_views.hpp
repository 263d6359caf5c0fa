#pragma once
// The records of the library views: the mod list with its query and counts, one mod in detail,
// and the library status of a mod reference.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "qv/core/install/dependency_rows.hpp"
#include "qv/core/updates/compat_verdict.hpp"
#include "qv/core_types/library/library_enums.hpp"
#include "qv/manifest/options/options.hpp"
#include "qv/manifest/versions/mod_ref.hpp"
#include "qv/manifest/vocabulary.hpp"
#include "qv/manifest/writers/stored_records.hpp"
#include "qv/platform/time.hpp"

namespace qv::core {

using namespace qv::core_types;

// The update policy as the user chooses and sees it; a pinned mod reads "never". The library
// service and the update check call this choice `UpdatePolicy`, the name the library's stored
// four-valued policy already has here (core_types::UpdatePolicy), so it keeps this one.
enum class UpdatePolicyChoice : std::uint8_t { Auto, Notify, Never };
// "auto", "notify", "never".
std::string_view update_policy_choice_text(UpdatePolicyChoice policy);
// Stored auto and notify keep their names; pinned and never read "never".
UpdatePolicyChoice update_policy_choice_of(UpdatePolicy stored);

// The label the UI shows for a category ("Vehicles" ... "Tools").
std::string_view category_label(manifest::Category category);

// One installed mod as the library lists it.
struct LibraryMod {
  manifest::RefParts ref;
  ModSource source = ModSource::Local;
  std::string name;
  std::string summary;
  std::optional<std::string> thumbnail_url;
  std::vector<manifest::Category> categories;
  std::vector<std::string> tags;  // the categories' labels
  // The list's `ModKind` is the manifest's own package kind vocabulary (`PackageKind`, same eight
  // texts); the manifest's name is used rather than a second copy under another name.
  manifest::PackageKind kind = manifest::PackageKind::AssetPack;
  platform::Version version;
  std::string version_id;
  bool enabled = false;
  CompatStatus compat = CompatStatus::Unknown;
  std::optional<platform::Version> update_available;
  bool pinned = false;
  bool has_code = false;
  std::string author;
  std::uint64_t size_bytes = 0;
  platform::TimePoint installed_at{};
  platform::TimePoint updated_at{};
  std::uint64_t load_order = 0;  // 1-based place in the active profile; 0 without an entry
  std::optional<bool> verified_creator;
  std::optional<manifest::ScanStatus> scan_status;
  std::optional<UpdatePolicyChoice> update_policy;
  std::optional<platform::Version> rollback_to;
  bool operator==(const LibraryMod&) const = default;
};

enum class ModScope : std::uint8_t { Mods, ModLoaders };
enum class ModSourceFilter : std::uint8_t { All, Platform, Local };
enum class ModStatusFilter : std::uint8_t { All, Enabled, Disabled, Updates };
enum class ModSort : std::uint8_t { Updated, Name, Installed, Size, LoadOrder };

struct ModsQuery {
  std::optional<std::string> q;
  std::optional<std::string> category;
  std::optional<ModScope> scope;
  std::optional<ModSourceFilter> source;
  std::optional<ModStatusFilter> status;
  std::optional<ModSort> sort;
};

struct ModCounts {
  std::uint64_t all = 0;
  std::uint64_t enabled = 0;
  std::uint64_t disabled = 0;
  std::uint64_t updates = 0;
  bool operator==(const ModCounts&) const = default;
};

struct ModsListResponse {
  std::vector<LibraryMod> items;
  ModCounts counts;
  std::uint64_t total = 0;
  bool operator==(const ModsListResponse&) const = default;
};

struct ChangelogEntry {
  platform::Version version;
  platform::TimePoint date{};
  std::string notes;
  bool operator==(const ChangelogEntry&) const = default;
};

// One option of the mod's current version with the value the active profile gives it, copied
// from the manifest's option (manifest::ModOption) of the same name.
struct ModOption {
  std::string id;
  std::string type;  // "toggle", "choice", "multi"
  std::string label;
  std::optional<std::string> description;
  struct ChoiceView {
    std::string value;
    std::string label;
    std::optional<std::string> description;
    bool operator==(const ChoiceView&) const = default;
  };
  std::vector<ChoiceView> choices;
  manifest::OptionValue value;
  bool operator==(const ModOption&) const = default;
};

struct ProfileRef {
  std::string id;
  std::string name;
  bool operator==(const ProfileRef&) const = default;
};

struct LibraryModDetail {
  LibraryMod mod;
  std::string description;
  std::optional<std::string> hero_image_url;
  std::vector<LibraryDependency> dependencies;
  std::vector<ChangelogEntry> changelog;
  std::vector<ModOption> options;
  std::uint64_t files_count = 0;
  std::string staging_path;
  std::optional<std::string> notes;
  std::vector<ProfileRef> profiles;
  bool operator==(const LibraryModDetail&) const = default;
};

// What the library holds of one mod reference.
namespace library_status {
struct NotInstalled {
  bool operator==(const NotInstalled&) const = default;
};
struct Installed {
  platform::Version version;
  bool enabled = false;
  bool operator==(const Installed&) const = default;
};
struct UpdateAvailable {
  platform::Version version;
  platform::Version latest;
  bool enabled = false;
  bool operator==(const UpdateAvailable&) const = default;
};
struct Pinned {
  platform::Version version;
  bool enabled = false;
  bool operator==(const Pinned&) const = default;
};
}  // namespace library_status
using LibraryStatus = std::variant<library_status::NotInstalled, library_status::Installed,
                                   library_status::UpdateAvailable, library_status::Pinned>;
using LibraryStatusMap = std::map<manifest::RefParts, LibraryStatus>;

// Compact JSON of the records with the keys and order the UI reads. A library mod writes
// "thumbnailUrl", "updateAvailable" and "rollbackTo" as null when none and leaves
// "verifiedCreator", "scanStatus" and "updatePolicy" out when none; times are RFC 3339 in UTC.
void write_library_mod_json(const LibraryMod& mod, std::string& out);
// {"items":[...],"counts":{"all","enabled","disabled","updates"},"total"}.
void write_mods_list_json(const ModsListResponse& response, std::string& out);

// The web service's scan text: trimmed, ASCII letters compared without case; "clean", "pending"
// or "error", "flagged", "malicious" or "suspicious"; anything else is none.
std::optional<manifest::ScanStatus> scan_verdict_from_text(std::string_view text);

}  // namespace qv::core
