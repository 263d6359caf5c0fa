#pragma once
// The records that the core's install planning, plan execution and dependency solver share with
// the core's plan checks.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "qv/core/install/install_reason.hpp"
#include "qv/core/install/remote_records.hpp"
#include "qv/core/updates/compat_status.hpp"
#include "qv/core_types/common/digest.hpp"
#include "qv/core_types/common/error.hpp"
#include "qv/core_types/deploy/issue_code.hpp"
#include "qv/manifest/versions/mod_ref.hpp"
#include "qv/manifest/versions/relations.hpp"
#include "qv/platform/semver.hpp"

namespace qv::core {

using namespace qv::core_types;

// A mod with one of its versions; a resolve request lists the versions already installed as
// `InstalledVersion` records of this form.
struct RefVersion {
  manifest::RefParts mod_ref;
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
// The same view as the requirement checks before a deploy name it.
using RequirementItem = InstalledPackage;

// A version the web service chose for a plan.
struct ResolvedItem {
  manifest::RefParts ref;
  std::string version_id;
  platform::Version version;
  bool has_code = false;
  std::string name{};           // the mod's display name
  InstallReason reason = InstallReason::Requested;
  std::uint64_t size_bytes = 0;  // of the package file
  std::string file_id{};        // the package file to download
  Digest sha256{};              // expected digest of the package file
  CompatStatus compat = CompatStatus::Unknown;  // with the game build of the request
  bool operator==(const ResolvedItem&) const = default;
};

// Two mods the web service says cannot be installed together; texts as the service wrote them.
struct RemoteConflict {
  std::string a;
  std::string b;
  std::string reason;
  bool operator==(const RemoteConflict&) const = default;
};

// A requirement no version meets; texts as the service wrote them.
struct Unsatisfiable {
  std::string ref;
  std::string range;
  std::string reason;
  bool operator==(const Unsatisfiable&) const = default;
};

// The web service's answer to a resolution request.
struct ResolvedGraph {
  std::vector<ResolvedItem> plan;
  std::vector<RemoteConflict> conflicts;
  std::vector<Unsatisfiable> unsatisfiable;
  bool operator==(const ResolvedGraph&) const = default;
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
  std::optional<IssueCode> code;
  bool operator==(const Issue&) const = default;
};

}  // namespace qv::core
