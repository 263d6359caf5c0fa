#pragma once
// Evaluating install rules against a package's files: which file lands where, and what went wrong.
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "qv/manifest/install_target.hpp"
#include "qv/manifest/option_values.hpp"

namespace qv::manifest {

// One file of a package: its "/"-separated path inside the package, in its own letter case.
struct PackageFile {
  std::string path;
};

struct InstallEntry {
  std::string source;  // the package path
  std::string target;  // the path below the root
  std::string rule;    // the pointer of the rule that placed it
  InstallRoot root = InstallRoot::game;
  friend bool operator==(const InstallEntry&, const InstallEntry&) = default;
};

// A target that a later planned install took from an earlier one.
struct InstallOverlap {
  std::string target;
  std::string earlier_source;
  std::string earlier_rule;
  std::string later_source;
  std::string later_rule;
  InstallRoot root = InstallRoot::game;
  friend bool operator==(const InstallOverlap&, const InstallOverlap&) = default;
};

// A planned install whose target breaks the package path rules.
struct InvalidTarget {
  std::string rule;
  std::string file;
  std::string message;  // "target path for `{}` is invalid: {}"
  friend bool operator==(const InvalidTarget&, const InvalidTarget&) = default;
};

struct InstallEvaluation {
  // One per target; ordered by root, then by the lower-cased target path.
  std::vector<InstallEntry> entries;
  std::vector<InstallOverlap> overlaps;
  std::vector<InvalidTarget> invalid_targets;
  std::vector<std::string> unmatched_rules;  // pointers, in rule order
  std::unordered_set<std::string> claimed_files;  // lower-cased paths of every selected file
};

// The case-insensitive key of a path: ASCII lower-casing for ASCII text, else full Unicode
// lower-casing of the whole text.
std::string lowercase_path_key(std::string_view path);

// Evaluates the rules in order; a later rule wins a shared target. Never fails: every problem is
// a finding of the result. Files are found through an index of their keys, so the cost grows with
// the files each rule selects, not with rules times files.
InstallEvaluation evaluate_install_rules(std::span<const ScopedInstallRule> rules,
                                         std::span<const PackageFile> files);
// The active rules of the manifest under the stored values (defaults where none fit).
InstallEvaluation evaluate_chosen_install_rules(const Manifest& manifest, const OptionValues& values,
                                                std::span<const PackageFile> files);

}  // namespace qv::manifest
