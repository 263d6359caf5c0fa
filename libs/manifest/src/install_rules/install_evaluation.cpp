#include "qv/manifest/install_rules/install_evaluation.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <unordered_set>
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

// A planned install with the file it came from.
struct Placed {
  InstallEntry entry;
  std::size_t file;
};
using Targets = std::map<TargetKey, Placed>;

}  // namespace

std::string lowercase_path_key(std::string_view path) {
  std::string out;
  append_path_key(out, path);
  return out;
}

// One evaluation: the rules in order over the files' paths.
class InstallRuleRun {
 public:
  explicit InstallRuleRun(std::span<const std::string_view> paths) : paths_(paths) {
    // Every file's key, once, in file order.
    std::size_t bytes = 0;
    for (const auto& p : paths) bytes += p.size();
    std::string text;
    text.reserve(bytes);
    starts_.reserve(paths.size() + 1);
    for (const auto& p : paths) {
      starts_.push_back(text.size());
      append_path_key(text, p);
    }
    starts_.push_back(text.size());
    result_.claimed_files.text_ = std::make_shared<const std::string>(std::move(text));
  }

  InstallEvaluation run(std::span<const ScopedInstallRule> rules) && {
    claimed_.assign(paths_.size(), false);
    for (const auto& scoped : rules) apply(scoped);
    // The claimed files' keys, each once.
    auto& keys = result_.claimed_files.keys_;
    keys.reserve(static_cast<std::size_t>(std::count(claimed_.begin(), claimed_.end(), true)));
    for (std::size_t file = 0; file < paths_.size(); ++file)
      if (claimed_[file]) keys.push_back(key(file));
    // A version lists its files in path order, which is mostly key order already.
    if (!std::is_sorted(keys.begin(), keys.end())) std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    result_.entries.reserve(targets_.size());
    for (auto& [key, placed] : targets_) result_.entries.push_back(std::move(placed.entry));
    return std::move(result_);
  }

 private:
  std::string_view key(std::size_t file) const {
    return std::string_view(*result_.claimed_files.text_).substr(starts_[file], starts_[file + 1] - starts_[file]);
  }

  std::vector<Selection> select(const InstallRule& rule) const {
    std::vector<Selection> out;
    std::string source_key = lowercase_path_key(rule.from.path);
    if (!rule.from.folder) {
      for (std::size_t file = 0; file < paths_.size(); ++file) {
        if (key(file) == source_key) {
          out.push_back({file, {}});
          break;
        }
      }
      return out;
    }
    auto include = compile_all(rule.include);
    auto exclude = compile_all(rule.exclude);
    if (!include || !exclude) return out;
    const std::size_t depth = static_cast<std::size_t>(std::count(rule.from.path.begin(), rule.from.path.end(), '/')) + 1;
    source_key += '/';
    for (std::size_t file = 0; file < paths_.size(); ++file) {
      if (!key(file).starts_with(source_key)) continue;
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
    for (const auto& s : selected) claimed_[s.file] = true;

    if (!rule.to) {
      // Every entry whose source has the key of a file this rule selected goes. An entry's source
      // is its file's path, whose key was computed once.
      std::unordered_set<std::string_view> keys;
      for (const auto& s : selected) keys.insert(key(s.file));
      std::erase_if(targets_, [&](const auto& target) { return keys.contains(key(target.second.file)); });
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
      TargetKey target_key{rule.to->root, lowercase_path_key(*path)};
      InstallEntry entry{std::string(file), std::move(*path), scoped.pointer, rule.to->root};
      const auto [it, inserted] = targets_.try_emplace(std::move(target_key), Placed{InstallEntry{}, s.file});
      if (inserted) {
        it->second.entry = std::move(entry);
        continue;
      }
      const InstallEntry& earlier = it->second.entry;
      if (earlier.source != entry.source || earlier.rule != entry.rule) {
        result_.overlaps.push_back({entry.target, earlier.source, earlier.rule, entry.source, entry.rule, entry.root});
      }
      it->second = Placed{std::move(entry), s.file};
    }
  }

  std::span<const std::string_view> paths_;
  std::vector<std::size_t> starts_;  // file i's key is (*claimed_files.text_)[starts_[i], starts_[i + 1])
  std::vector<bool> claimed_;        // the files some rule selected
  InstallEvaluation result_;
  Targets targets_;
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
