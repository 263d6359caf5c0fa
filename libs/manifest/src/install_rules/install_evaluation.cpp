#include "qv/manifest/install_rules/install_evaluation.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "qv/manifest/install_rules/glob.hpp"
#include "qv/manifest/install_rules/package_path.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::manifest {
namespace {

bool is_ascii_text(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Appends `lowercase_path_key` of `path` to `out`.
void append_path_key(std::string& out, std::string_view path) {
  if (!is_ascii_text(path)) {
    out += platform::to_lower(path);
    return;
  }
  const std::size_t from = out.size();
  out += path;
  for (std::size_t i = from; i < out.size(); ++i) {
    if (out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] - 'A' + 'a');
  }
}

struct Selection {
  std::size_t file;
  std::string_view relative;  // below the folder of a folder rule; points into the file's path
};

std::optional<std::vector<Glob>> compile_all(const std::vector<std::string>& patterns) {
  std::vector<Glob> out;
  for (const auto& p : patterns) {
    auto glob = Glob::compile(p);
    if (!glob) return std::nullopt;
    out.push_back(std::move(*glob));
  }
  return out;
}

// The path without its first `segments` segments; empty when nothing remains.
std::string_view drop_segments(std::string_view path, std::size_t segments) {
  for (std::size_t i = 0; i < segments; ++i) {
    const auto slash = path.find('/');
    if (slash == std::string_view::npos) return {};
    path.remove_prefix(slash + 1);
  }
  return path;
}

std::string_view file_name(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::expected<std::string, RelativePathError> target_path(const InstallRule& rule, const InstallTarget& to,
                                                          std::string_view file, const Selection& s) {
  if (rule.from.folder) {
    if (!to.path) {
      if (auto checked = check_relative_path(s.relative); !checked) return std::unexpected(checked.error());
      return std::string(s.relative);
    }
    return check_and_join_target_path(*to.path, s.relative);
  }
  const std::string_view name = file_name(file);
  if (!to.path) {
    if (auto checked = check_relative_path(name); !checked) return std::unexpected(checked.error());
    return std::string(name);
  }
  if (!to.folder) return *to.path;
  return check_and_join_target_path(*to.path, name);
}

using TargetKey = std::pair<InstallRoot, std::string>;

// A planned install with the file it came from, chained to the other targets that file holds.
struct Placed;
using Targets = std::map<TargetKey, Placed>;
struct Placed {
  InstallEntry entry;
  std::size_t file;
  Targets::iterator next_of_file;  // the end of the map for the last one
};

}  // namespace

PathKeyIndex::PathKeyIndex(std::span<const std::string_view> paths) {
  std::size_t bytes = 0;
  for (const auto& p : paths) bytes += p.size();
  text_.reserve(bytes);
  starts_.reserve(paths.size() + 1);
  for (const auto& p : paths) {
    starts_.push_back(text_.size());
    append_path_key(text_, p);
  }
  starts_.push_back(text_.size());
  sorted_.resize(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) sorted_[i] = i;
  const auto by_key = [&](std::size_t a, std::size_t b) {
    const auto ka = key(a), kb = key(b);
    return ka != kb ? ka < kb : a < b;
  };
  // A library lists a version's files in path order, which is mostly key order already.
  if (!std::is_sorted(sorted_.begin(), sorted_.end(), by_key)) std::sort(sorted_.begin(), sorted_.end(), by_key);
}

std::size_t PathKeyIndex::lower_bound(std::string_view k) const {
  const auto it = std::lower_bound(sorted_.begin(), sorted_.end(), k,
                                   [&](std::size_t file, std::string_view key_text) { return key(file) < key_text; });
  return static_cast<std::size_t>(it - sorted_.begin());
}

std::pair<std::size_t, std::size_t> PathKeyIndex::equal_range(std::string_view k) const {
  const std::size_t first = lower_bound(k);
  std::size_t last = first;
  while (last < sorted_.size() && key(sorted_[last]) == k) ++last;
  return {first, last};
}

std::vector<std::size_t> PathKeyIndex::below(std::string_view prefix) const {
  std::vector<std::size_t> out;
  for (std::size_t at = lower_bound(prefix); at < sorted_.size() && key(sorted_[at]).starts_with(prefix); ++at) {
    out.push_back(sorted_[at]);
  }
  if (!std::is_sorted(out.begin(), out.end())) std::sort(out.begin(), out.end());
  return out;
}

bool ClaimedFiles::contains(std::string_view key) const {
  const auto [first, last] = keys_.equal_range(key);
  for (std::size_t at = first; at < last; ++at) {
    if (claimed_[keys_.file_at(at)]) return true;
  }
  return false;
}

std::string lowercase_path_key(std::string_view path) {
  std::string out;
  append_path_key(out, path);
  return out;
}

// One evaluation: the rules in order over the files' paths.
class InstallRuleRun {
 public:
  explicit InstallRuleRun(std::span<const std::string_view> paths) : paths_(paths) {
    result_.claimed_files.keys_ = PathKeyIndex(paths);
    result_.claimed_files.claimed_.assign(paths.size(), false);
    first_of_file_.assign(paths.size(), targets_.end());
  }

  InstallEvaluation run(std::span<const ScopedInstallRule> rules) && {
    for (const auto& scoped : rules) apply(scoped);
    result_.entries.reserve(targets_.size());
    for (auto& [key, placed] : targets_) result_.entries.push_back(std::move(placed.entry));
    return std::move(result_);
  }

 private:
  const PathKeyIndex& index() const { return result_.claimed_files.keys_; }

  std::vector<Selection> select(const InstallRule& rule) const {
    std::vector<Selection> out;
    std::string source_key = lowercase_path_key(rule.from.path);
    if (!rule.from.folder) {
      if (const auto [first, last] = index().equal_range(source_key); first != last) {
        out.push_back({index().file_at(first), {}});
      }
      return out;
    }
    auto include = compile_all(rule.include);
    auto exclude = compile_all(rule.exclude);
    if (!include || !exclude) return out;
    const std::size_t depth = static_cast<std::size_t>(std::count(rule.from.path.begin(), rule.from.path.end(), '/')) + 1;
    source_key += '/';
    const auto below = index().below(source_key);
    out.reserve(below.size());
    for (const std::size_t file : below) {
      const std::string_view relative = drop_segments(paths_[file], depth);
      if (relative.empty()) continue;
      const auto matches = [&](const Glob& g) { return g.matches(relative); };
      if (!include->empty() && std::none_of(include->begin(), include->end(), matches)) continue;
      if (std::any_of(exclude->begin(), exclude->end(), matches)) continue;
      out.push_back({file, relative});
    }
    return out;
  }

  void apply(const ScopedInstallRule& scoped) {
    const InstallRule& rule = *scoped.rule;
    const auto selected = select(rule);
    if (selected.empty()) {
      result_.unmatched_rules.push_back(scoped.pointer);
      return;
    }
    for (const auto& s : selected) result_.claimed_files.claimed_[s.file] = true;

    if (!rule.to) {
      // Every entry whose source has the key of a file this rule selected goes: the entries of
      // each file with that key, found through the file's chain.
      for (const auto& s : selected) {
        const auto [first, last] = index().equal_range(index().key(s.file));
        for (std::size_t at = first; at < last; ++at) drop_targets_of(index().file_at(at));
      }
      return;
    }

    for (const auto& s : selected) {
      const std::string_view file = paths_[s.file];
      auto path = target_path(rule, *rule.to, file, s);
      if (!path) {
        result_.invalid_targets.push_back(
            {scoped.pointer, std::string(file),
             fmt::format("target path for `{}` is invalid: {}", file, path.error().to_string())});
        continue;
      }
      TargetKey key{rule.to->root, lowercase_path_key(*path)};
      InstallEntry entry{std::string(file), std::move(*path), scoped.pointer, rule.to->root};
      // Targets of one folder rule mostly come in key order: each usually goes in last.
      if (targets_.empty() || std::prev(targets_.end())->first < key) {
        chain(targets_.emplace_hint(targets_.end(), std::move(key), Placed{std::move(entry), s.file, targets_.end()}));
        continue;
      }
      const auto [it, inserted] = targets_.try_emplace(std::move(key), Placed{InstallEntry{}, s.file, targets_.end()});
      if (inserted) {
        it->second.entry = std::move(entry);
        chain(it);
        continue;
      }
      const InstallEntry& earlier = it->second.entry;
      if (earlier.source != entry.source || earlier.rule != entry.rule) {
        result_.overlaps.push_back({entry.target, earlier.source, earlier.rule, entry.source, entry.rule, entry.root});
      }
      it->second.entry = std::move(entry);
      if (it->second.file != s.file) {
        unchain(it);
        it->second.file = s.file;
        chain(it);
      }
    }
  }

  // Puts a target at the head of its file's chain.
  void chain(Targets::iterator it) {
    auto& head = first_of_file_[it->second.file];
    it->second.next_of_file = head;
    head = it;
  }

  void unchain(Targets::iterator it) {
    Targets::iterator* at = &first_of_file_[it->second.file];
    while (*at != it) at = &(*at)->second.next_of_file;
    *at = it->second.next_of_file;
  }

  void drop_targets_of(std::size_t file) {
    for (auto it = first_of_file_[file]; it != targets_.end();) {
      const auto next = it->second.next_of_file;
      targets_.erase(it);
      it = next;
    }
    first_of_file_[file] = targets_.end();
  }

  std::span<const std::string_view> paths_;
  InstallEvaluation result_;
  Targets targets_;
  std::vector<Targets::iterator> first_of_file_;  // each file's chain of targets
};

InstallEvaluation evaluate_install_rules(std::span<const ScopedInstallRule> rules,
                                         std::span<const std::string_view> paths) {
  return InstallRuleRun(paths).run(rules);
}

InstallEvaluation evaluate_install_rules(std::span<const ScopedInstallRule> rules,
                                         std::span<const PackageFile> files) {
  std::vector<std::string_view> paths;
  paths.reserve(files.size());
  for (const auto& f : files) paths.push_back(f.path);
  return evaluate_install_rules(rules, paths);
}

InstallEvaluation evaluate_chosen_install_rules(const Manifest& manifest, const OptionValues& values,
                                                std::span<const std::string_view> paths) {
  const auto rules = collect_active_install_rules(manifest, values);
  return evaluate_install_rules(rules, paths);
}

InstallEvaluation evaluate_chosen_install_rules(const Manifest& manifest, const OptionValues& values,
                                                std::span<const PackageFile> files) {
  const auto rules = collect_active_install_rules(manifest, values);
  return evaluate_install_rules(rules, files);
}

}  // namespace qv::manifest
