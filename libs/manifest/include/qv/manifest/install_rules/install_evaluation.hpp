#pragma once
// Evaluating install rules against a package's files: which file lands where, and what went wrong.
#include <span>
#include <string>
#include <string_view>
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

// The keys (`lowercase_path_key`) of a list of files, held in one text and sorted with their file
// index, so that equal keys and key prefixes are ranges.
class PathKeyIndex {
 public:
  PathKeyIndex() = default;
  explicit PathKeyIndex(std::span<const std::string_view> paths);

  std::size_t size() const { return sorted_.size(); }
  std::string_view key(std::size_t file) const { return std::string_view(text_).substr(starts_[file], starts_[file + 1] - starts_[file]); }
  // The files whose key is `key`, as positions in key order (see `file_at`).
  std::pair<std::size_t, std::size_t> equal_range(std::string_view key) const;
  // The files whose key begins with `prefix`, in file order.
  std::vector<std::size_t> below(std::string_view prefix) const;
  std::size_t file_at(std::size_t position) const { return sorted_[position]; }

 private:
  std::size_t lower_bound(std::string_view key) const;

  std::string text_;
  std::vector<std::size_t> starts_;  // file i's key is text_[starts_[i], starts_[i + 1])
  std::vector<std::size_t> sorted_;  // file indexes by key, equal keys in file order
};

// The lower-cased paths of every file some rule selected: the evaluation's index of the files'
// keys with a mark for each selected file.
class ClaimedFiles {
 public:
  bool contains(std::string_view key) const;

 private:
  friend class InstallRuleRun;
  PathKeyIndex keys_;
  std::vector<bool> claimed_;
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
// a finding of the result. Files are found through an index of their keys, so the cost grows with
// the files each rule selects, not with rules times files.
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
