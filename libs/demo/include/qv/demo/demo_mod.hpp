#pragma once
// The demo's record of one mod, kept in the library (installed mods) and in the catalogue (mods
// that can be installed): the mod as the UI sees it plus what the demo's views derive from.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qv/backend/library_records/library_mod.hpp"
#include "qv/backend/library_records/library_mod_detail.hpp"
#include "qv/backend/library_records/mod_options.hpp"

namespace qv::demo {

using backend::CompatStatus;

// One dependency of a mod; a ref beginning "loader:" names a mod loader rather than a mod.
struct DemoDependency {
  std::string ref;
  std::string range;  // "*" or a semantic-version requirement
  backend::DependencyRelation relation = backend::DependencyRelation::Required;
  friend bool operator==(const DemoDependency&, const DemoDependency&) = default;
};

// A newer version the catalogue offers.
struct DemoUpdateOffer {
  std::string version;  // the offered version ("to" where the update is read as the mod's pending one)
  std::string notes;
  std::string published_at;
  std::uint64_t size_bytes = 0;
  bool compatible = true;
  friend bool operator==(const DemoUpdateOffer&, const DemoUpdateOffer&) = default;
};

// One record for a mod of the library and of the catalogue alike, under the name the demo state
// gives it; where the catalogue is built and read, and where downloads are queued, it is the
// catalogue mod (DemoCatalogMod, below), the same record. Its kept versions are the versions a roll
// back can go to.
struct DemoMod {
  std::optional<double> rating;
  // The stored record. Its "enabled", "loadOrder", "updatePolicy" and "rollbackTo" are never shown
  // as stored: the library views compute them from the active profile and the fields below.
  backend::LibraryMod mod;
  std::vector<std::string> words;  // lower-case search words (the data set's tags; the catalogue's "keywords")
  std::string description;
  std::vector<DemoDependency> dependencies;
  std::vector<backend::ChangelogEntry> changelog;  // newest first
  std::vector<backend::ModOption> options;         // with their current values
  std::vector<std::string> files;                  // "{root}:/{path}", the game files it provides
  std::vector<std::string> previousVersions;      // kept for roll back, newest first (the catalogue's "rollbackVersions")
  std::optional<std::string> heroImageUrl;
  std::optional<DemoUpdateOffer> pendingUpdate;  // the catalogue's "update" offer
  std::optional<std::string> notes;
  std::uint64_t downloads = 0;
  std::uint32_t filesCount = 0;
  std::uint32_t ratings = 0;
  // The mod's own (the catalogue's "updatePolicy"); the stored record's "updatePolicy" is not read.
  backend::UpdatePolicy policy = backend::UpdatePolicy::Notify;

  // Sets the version and with it the version id.
  void set_version(std::string version);

  friend bool operator==(const DemoMod&, const DemoMod&) = default;
};
// The name the catalogue builder gives the same record.
using DemoCatalogMod = DemoMod;

// The mod's options with their current values, by option id.
backend::OptionValues demo_option_values(const DemoMod& mod);

// "hasCode" when a data record does not say: scripts, plug-ins, loaders and launchers carry code.
bool kind_has_code(backend::ModKind kind);

}  // namespace qv::demo
