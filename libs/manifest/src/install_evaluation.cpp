#include "qv/manifest/install_evaluation.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "qv/manifest/glob.hpp"
#include "qv/manifest/package_path.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::manifest {
namespace {

// The files' keys, sorted with their file index, so that equal keys and key prefixes are ranges.
class FileIndex {
 public:
  explicit FileIndex(std::span<const PackageFile> files) {
    keys_.reserve(files.size());
    for (const auto& f : files) keys_.push_back(lowercase_path_key(f.path));
    sorted_.reserve(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) sorted_.push_back(i);
    std::sort(sorted_.begin(), sorted_.end(), [&](std::size_t a, std::size_t b) {
      return keys_[a] != keys_[b] ? keys_[a] < keys_[b] : a < b;
    });
  }

  const std::string& key(std::size_t file) const { return keys_[file]; }

  // The first file, in file order, whose key is `key`.
  std::optional<std::size_t> find(const std::string& key) const {
    const auto it = lower_bound(key);
    if (it == sorted_.end() || keys_[*it] != key) return std::nullopt;
    return *it;
  }

  // Every file whose key begins with `prefix`, in file order.
  std::vector<std::size_t> below(const std::string& prefix) const {
    std::vector<std::size_t> out;
    for (auto it = lower_bound(prefix); it != sorted_.end() && keys_[*it].starts_with(prefix); ++it) {
      out.push_back(*it);
    }
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  std::vector<std::size_t>::const_iterator lower_bound(const std::string& key) const {
    return std::lower_bound(sorted_.begin(), sorted_.end(), key,
                            [&](std::size_t file, const std::string& k) { return keys_[file] < k; });
  }

  std::vector<std::string> keys_;
  std::vector<std::size_t> sorted_;
};

struct Selection {
  std::size_t file;
  std::string relative;  // below the folder of a folder rule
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

std::vector<Selection> select(const InstallRule& rule, const FileIndex& index,
                              std::span<const PackageFile> files) {
  std::vector<Selection> out;
  const std::string source_key = lowercase_path_key(rule.from.path);
  if (!rule.from.folder) {
    if (auto file = index.find(source_key)) out.push_back({*file, {}});
    return out;
  }
  auto include = compile_all(rule.include);
  auto exclude = compile_all(rule.exclude);
  if (!include || !exclude) return out;
  const std::size_t depth = static_cast<std::size_t>(std::count(rule.from.path.begin(), rule.from.path.end(), '/')) + 1;
  for (const std::size_t file : index.below(source_key + "/")) {
    const std::string_view relative = drop_segments(files[file].path, depth);
    if (relative.empty()) continue;
    const auto matches = [&](const Glob& g) { return g.matches(relative); };
    if (!include->empty() && std::none_of(include->begin(), include->end(), matches)) continue;
    if (std::any_of(exclude->begin(), exclude->end(), matches)) continue;
    out.push_back({file, std::string(relative)});
  }
  return out;
}

std::string_view file_name(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::expected<std::string, RelativePathError> target_path(const InstallRule& rule, const InstallTarget& to,
                                                  const PackageFile& file, const Selection& s) {
  if (rule.from.folder) {
    if (!to.path) {
      if (auto checked = check_relative_path(s.relative); !checked) return std::unexpected(checked.error());
      return s.relative;
    }
    return check_and_join_target_path(*to.path, s.relative);
  }
  const std::string_view name = file_name(file.path);
  if (!to.path) {
    if (auto checked = check_relative_path(name); !checked) return std::unexpected(checked.error());
    return std::string(name);
  }
  if (!to.folder) return *to.path;
  return check_and_join_target_path(*to.path, name);
}

using TargetKey = std::pair<InstallRoot, std::string>;

}  // namespace

std::string lowercase_path_key(std::string_view path) {
  const bool ascii = std::all_of(path.begin(), path.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!ascii) return platform::to_lower(path);
  std::string out(path);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

InstallEvaluation evaluate_install_rules(std::span<const ScopedInstallRule> rules,
                                         std::span<const PackageFile> files) {
  InstallEvaluation result;
  const FileIndex index(files);
  std::map<TargetKey, InstallEntry> targets;
  // Which targets hold a file with a given source key, for the removals of null targets.
  std::unordered_map<std::string, std::vector<TargetKey>> targets_by_source;

  for (const auto& scoped : rules) {
    const InstallRule& rule = *scoped.rule;
    const auto selected = select(rule, index, files);
    if (selected.empty()) {
      result.unmatched_rules.push_back(scoped.pointer);
      continue;
    }
    for (const auto& s : selected) result.claimed_files.insert(index.key(s.file));

    if (!rule.to) {
      for (const auto& s : selected) {
        const auto found = targets_by_source.find(index.key(s.file));
        if (found == targets_by_source.end()) continue;
        for (const auto& key : found->second) {
          const auto it = targets.find(key);
          if (it != targets.end() && lowercase_path_key(it->second.source) == found->first) targets.erase(it);
        }
        targets_by_source.erase(found);
      }
      continue;
    }

    for (const auto& s : selected) {
      const PackageFile& file = files[s.file];
      auto path = target_path(rule, *rule.to, file, s);
      if (!path) {
        result.invalid_targets.push_back(
            {scoped.pointer, file.path,
             fmt::format("target path for `{}` is invalid: {}", file.path, path.error().to_string())});
        continue;
      }
      TargetKey key{rule.to->root, lowercase_path_key(*path)};
      InstallEntry entry{file.path, std::move(*path), scoped.pointer, rule.to->root};
      targets_by_source[index.key(s.file)].push_back(key);
      const auto [it, inserted] = targets.try_emplace(key, entry);
      if (inserted) continue;
      InstallEntry& earlier = it->second;
      if (earlier.source != entry.source || earlier.rule != entry.rule) {
        result.overlaps.push_back({entry.target, earlier.source, earlier.rule, entry.source,
                                   entry.rule, entry.root});
      }
      earlier = std::move(entry);
    }
  }

  result.entries.reserve(targets.size());
  for (auto& [key, entry] : targets) result.entries.push_back(std::move(entry));
  return result;
}

InstallEvaluation evaluate_chosen_install_rules(const Manifest& manifest, const OptionValues& values,
                                                std::span<const PackageFile> files) {
  const auto rules = collect_active_install_rules(manifest, values);
  return evaluate_install_rules(rules, files);
}

}  // namespace qv::manifest
