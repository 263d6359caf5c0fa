#pragma once
// The records that the core's install planning, plan execution and dependency solver share with
// the core's plan checks.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "qv/core/error.hpp"
#include "qv/core/remote_records.hpp"
#include "qv/manifest/mod_ref.hpp"
#include "qv/manifest/relations.hpp"
#include "qv/platform/semver.hpp"

namespace qv::core {

// A mod with one of its versions.
struct RefVersion {
  manifest::RefParts ref;
  platform::Version version;
  bool operator==(const RefVersion&) const = default;
};

// The solver's view of one installed version: what it needs, conflicts with and provides, with
// launcher capabilities left out.
struct InstalledPackage {
  manifest::RefParts ref;
  std::vector<manifest::Dependency> dependencies;
  std::vector<manifest::Conflict> conflicts;
  std::vector<manifest::DependencyId> provides;
  platform::Version version;
  bool operator==(const InstalledPackage&) const = default;
};

// A version the web service chose for a plan.
struct ResolvedItem {
  manifest::RefParts ref;
  std::string version_id;
  platform::Version version;
  bool has_code = false;
  bool operator==(const ResolvedItem&) const = default;
};

// What the planner fetched about a plan's mods (by reference) and versions (by version id).
struct PlanDetails {
  std::map<manifest::RefParts, RemoteMod> mods;
  std::map<std::string, RemoteVersionDetail> versions;
};

// A finding about a plan: a full sentence, whether it blocks, and a code when it has one.
struct Issue {
  std::string message;
  IssueSeverity severity = IssueSeverity::Error;
  std::optional<std::string> code;
  bool operator==(const Issue&) const = default;
};

}  // namespace qv::core
