#pragma once
// Evaluating install rules against a package's files: which file lands where, and what went wrong.
#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "qv/manifest/install_rules/install_target.hpp"
#include "qv/manifest/options/option_values.hpp"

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

// The lower-cased paths of every file some rule selected.
class ClaimedFiles {
 public:
  bool contains(std::string_view key) const { return std::binary_search(keys_.begin(), keys_.end(), key); }

 private:
  friend class InstallRuleRun;
  std::shared_ptr<const std::string> text_;  // every file's key, in file order; the set's keys point into it
  // Each key once, sorted: the set is made once, after the last rule, and only looked up after.
  // The deploy's planning evaluates every enabled version's rules: with a hash set of the keys
  // grown rule by rule, the first deploy job of 100,000 files after a start grew its peak resident
  // memory by 135.6-139.4 MiB, with this one by 133.2-135.8 (deploy_road_bench, disk and tmpfs).
  std::vector<std::string_view> keys_;
};

struct InstallEvaluation {
  // One per target; ordered by root, then by the lower-cased target path.
  std::vector<InstallEntry> entries;
  std::vector<InstallOverlap> overlaps;
  std::vector<InvalidTarget> invalid_targets;
  std::vector<std::string> unmatched_rules;  // pointers, in rule order
  ClaimedFiles claimed_files;  // lower-cased paths of every selected file
};

// The case-insensitive key of a path: ASCII lower-casing for ASCII text, else full Unicode
// lower-casing of the whole text.
std::string lowercase_path_key(std::string_view path);

// Evaluates the rules in order; a later rule wins a shared target. Never fails: every problem is
// a finding of the result.
InstallEvaluation evaluate_install_rules(std::span<const ScopedInstallRule> rules,
                                         std::span<const PackageFile> files);
// The same over the files' paths alone, as a caller that holds them in its own records passes them.
InstallEvaluation evaluate_install_rules(std::span<const ScopedInstallRule> rules,
                                         std::span<const std::string_view> paths);
// The active rules of the manifest under the stored values (defaults where none fit).
InstallEvaluation evaluate_chosen_install_rules(const Manifest& manifest, const OptionValues& values,
                                                std::span<const PackageFile> files);
InstallEvaluation evaluate_chosen_install_rules(const Manifest& manifest, const OptionValues& values,
                                                std::span<const std::string_view> paths);

}  // namespace qv::manifest
