#include "qv/manifest/validation/package_validation.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "qv/manifest/install_rules/package_path.hpp"
#include "qv/manifest/text_helpers.hpp"

namespace qv::manifest {
namespace {

constexpr std::size_t kReportCap = 25;
constexpr std::uint64_t kRatioThreshold = 1'048'576;
constexpr std::array<std::string_view, 10> kRootFilesWithoutRule = {
    "readme",        "readme.md",     "readme.txt", "license",  "license.md",
    "license.txt",   "changelog.md",  "changelog.txt", "icon.png", "quorvel.json"};
constexpr std::array<std::string_view, 3> kLicenseFiles = {"license", "license.md", "license.txt"};
constexpr std::array<std::string_view, 8> kNativeExtensions = {"asi", "dll", "exe", "sys",
                                                               "ocx", "scr", "com", "cpl"};

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// The first `n` characters (scalar values) of a text.
std::string first_chars(std::string_view text, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t count = 0; i < text.size() && count < n; ++count) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return std::string(text.substr(0, i));
}

bool ratio_exceeded(std::uint64_t size, std::uint64_t compressed, std::uint64_t max_ratio) {
  if (size <= kRatioThreshold) return false;
  const std::uint64_t base = std::max<std::uint64_t>(compressed, 1);
  if (max_ratio != 0 && base > std::numeric_limits<std::uint64_t>::max() / max_ratio) return false;
  return size > base * max_ratio;
}

template <std::size_t N>
bool is_one_of(std::string_view key, const std::array<std::string_view, N>& names) {
  return std::find(names.begin(), names.end(), key) != names.end();
}

bool in_session_folder(std::string_view key) {
  return key == "quorvel/session" || key.starts_with("quorvel/session/");
}

}  // namespace

bool is_native_code_file(std::string_view path) {
  const auto slash = path.rfind('/');
  const std::string_view segment = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = segment.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == segment.size()) return false;
  const std::string extension = lowercase_path_key(segment.substr(dot + 1));
  return is_one_of(extension, kNativeExtensions);
}

PackageEntryCheck check_package_entries(std::span<const PackageEntry> entries, const PackageLimits& limits) {
  PackageEntryCheck out;
  if (entries.size() > limits.max_entries) {
    push_error(out.issues, "package.too_many_entries", "",
               fmt::format("the package has {} entries, the limit is {}", entries.size(), limits.max_entries));
    return out;
  }
  std::uint64_t unpacked = 0;
  std::uint64_t compressed = 0;
  std::size_t unsafe = 0;
  std::unordered_map<std::string, std::string> listed;  // key -> path
  for (const auto& entry : entries) {
    unpacked = saturating_add(unpacked, entry.size);
    if (entry.compressed_size) compressed = saturating_add(compressed, *entry.compressed_size);
    if (entry.path.ends_with('/') || entry.path.ends_with('\\')) continue;
    if (auto checked = check_relative_path(entry.path); !checked) {
      if (++unsafe <= kReportCap) {
        const std::string cut = first_chars(entry.path, 120);
        push_error(out.issues, "package.path.invalid", cut,
                   fmt::format("unsafe entry path `{}`: {}", cut, checked.error().to_string()));
      }
      continue;
    }
    std::string key = lowercase_path_key(entry.path);
    if (const auto earlier = listed.find(key); earlier != listed.end()) {
      push_error(out.issues, "package.path.case_collision", entry.path,
                 fmt::format("`{}` and `{}` are the same path on Windows (paths must be unique ignoring case)",
                             entry.path, earlier->second));
      continue;
    }
    listed.emplace(std::move(key), entry.path);
    if (entry.compressed_size && ratio_exceeded(entry.size, *entry.compressed_size, limits.max_compression_ratio)) {
      push_error(out.issues, "package.compression_ratio", entry.path,
                 fmt::format("`{}` expands from {} to {} bytes; the maximum compression ratio is {}:1",
                             entry.path, *entry.compressed_size, entry.size,
                             limits.max_compression_ratio));
    }
    out.files.push_back({entry.path});
  }
  if (unsafe > kReportCap) {
    push_error(out.issues, "package.path.invalid", "",
               fmt::format("{} more entries have unsafe paths", unsafe - kReportCap));
  }
  if (unpacked > limits.max_unpacked_bytes) {
    push_error(out.issues, "package.too_large", "",
               fmt::format("the package unpacks to {} bytes, the limit is {}", unpacked, limits.max_unpacked_bytes));
  }
  if (compressed > limits.max_compressed_bytes) {
    push_error(out.issues, "package.too_large", "",
               fmt::format("the package is {} bytes compressed, the limit is {}", compressed,
                           limits.max_compressed_bytes));
  }
  if (!listed.contains("quorvel.json")) {
    push_error(out.issues, "package.manifest.missing", "quorvel.json",
               "the package has no `quorvel.json` at its root");
  }
  return out;
}

IssueList validate_install_rules(const Manifest& manifest, std::span<const PackageFile> files) {
  IssueList issues;
  std::vector<std::string> keys;
  keys.reserve(files.size());
  for (const auto& f : files) keys.push_back(lowercase_path_key(f.path));
  const std::unordered_set<std::string_view> key_set(keys.begin(), keys.end());

  const auto all_rules = collect_all_install_rules(manifest);
  const auto full = evaluate_install_rules(all_rules, files);
  for (const auto& pointer : full.unmatched_rules) {
    push_error(issues, "package.install.no_match", pointer + "/from", "this rule matches no file in the package");
  }

  const auto defaults = evaluate_chosen_install_rules(manifest, {}, files);
  for (std::size_t i = 0; i < defaults.overlaps.size() && i < kReportCap; ++i) {
    const auto& o = defaults.overlaps[i];
    push_warning(issues, "package.install.overlap", o.later_rule,
                 fmt::format("`{}` and `{}` both install to `{}:/{}`; the later rule ({}) wins",
                             o.earlier_source, o.later_source,
                             install_root_name(o.root), o.target, o.later_rule));
  }
  if (defaults.overlaps.size() > kReportCap) {
    push_warning(issues, "package.install.overlap", "/install",
                 fmt::format("{} more files are installed by more than one rule", defaults.overlaps.size() - kReportCap));
  }

  for (std::size_t i = 0; i < full.invalid_targets.size() && i < kReportCap; ++i) {
    const auto& t = full.invalid_targets[i];
    push_error(issues, "package.install.target_invalid", t.rule + "/to", t.message);
  }

  std::unordered_set<std::string> images;
  for (std::size_t i = 0; i < manifest.options.size(); ++i) {
    const auto& kind = manifest.options[i].kind;
    const std::vector<Choice>* choices = nullptr;
    if (const auto* c = std::get_if<ModOption::Choice>(&kind)) choices = &c->choices;
    if (const auto* m = std::get_if<ModOption::Multi>(&kind)) choices = &m->choices;
    if (!choices) continue;
    for (std::size_t j = 0; j < choices->size(); ++j) {
      const auto& image = (*choices)[j].image;
      if (!image) continue;
      std::string key = lowercase_path_key(*image);
      if (!key_set.contains(key)) {
        push_error(issues, "package.option.image_missing", fmt::format("/options/{}/choices/{}/image", i, j),
                   fmt::format("image `{}` is not in the package", *image));
      }
      images.insert(std::move(key));
    }
  }

  std::size_t unreferenced = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto& key = keys[i];
    if (full.claimed_files.contains(key) || is_one_of(key, kRootFilesWithoutRule) || images.contains(key)) continue;
    if (++unreferenced <= kReportCap) {
      push_warning(issues, "package.unreferenced_file", files[i].path,
                   fmt::format("`{}` is not installed by any rule (add a rule, or `\"to\": null` to ignore it on "
                               "purpose)",
                               files[i].path));
    }
  }
  if (unreferenced > kReportCap) {
    push_warning(issues, "package.unreferenced_file", "",
                 fmt::format("{} more files are not installed by any rule", unreferenced - kReportCap));
  }

  if (manifest.license == "LicenseRef-Custom" &&
      std::none_of(keys.begin(), keys.end(), [](const std::string& k) { return is_one_of(k, kLicenseFiles); })) {
    push_error(issues, "package.license_file_missing", "/license",
               "`LicenseRef-Custom` requires a `LICENSE` file at the package root");
  }

  if (manifest.kind == PackageKind::AssetPack || manifest.kind == PackageKind::Config) {
    const auto& entries = full.entries;
    const auto first = std::find_if(entries.begin(), entries.end(),
                                    [](const InstallEntry& e) { return is_native_code_file(e.source); });
    if (first != entries.end()) {
      const auto more = std::count_if(first + 1, entries.end(),
                                      [](const InstallEntry& e) { return is_native_code_file(e.source); });
      const std::string and_more = more ? fmt::format(" (and {} more)", more) : std::string();
      // The manifest model's account of these checks words this warning with a longer ending
      // ("... so it gets the right review and consent prompt"); the package checks' own list of
      // issues ends it at "(or `script`)", and that is the text shown.
      push_warning(issues, "package.code.unexpected", first->source,
                   fmt::format("`{}`{} is native code, but the package kind is `{}`; use `plugin` (or `script`)",
                               first->source, and_more, manifest.kind));
    }
  }

  for (auto& issue : check_native_install_rules(manifest, default_option_values(manifest), files)) {
    push_issue(issues, std::move(issue));
  }
  return issues;
}

IssueList check_native_install_rules(const Manifest& manifest, const OptionValues& values,
                                     std::span<const PackageFile> files) {
  IssueList issues;
  const auto chosen = evaluate_chosen_install_rules(manifest, values, files);
  for (const auto& entry : chosen.entries) {
    if (entry.root == InstallRoot::game && in_session_folder(lowercase_path_key(entry.target))) {
      push_error(issues, "native.session.reserved", "/install",
                 "quorvel/session is owned by the app's deploy journal, not a package");
    }
  }
  if (!manifest.native) return issues;
  const auto& entrypoints = manifest.native->entrypoints;
  for (std::size_t i = 0; i < entrypoints.size(); ++i) {
    const auto& path = entrypoints[i].path;
    if (!path.path) continue;
    const std::string key = lowercase_path_key(*path.path);
    const auto same = [&](InstallRoot root, std::string_view target) {
      return root == path.root && lowercase_path_key(target) == key;
    };
    const bool installed =
        std::any_of(chosen.entries.begin(), chosen.entries.end(),
                    [&](const InstallEntry& e) { return same(e.root, e.target); }) &&
        std::none_of(chosen.overlaps.begin(), chosen.overlaps.end(),
                     [&](const InstallOverlap& o) { return same(o.root, o.target); });
    if (!installed) {
      push_error(issues, "native.entrypoint.not_installed", fmt::format("/native/entrypoints/{}/path", i),
                 "native DLL is missing or overwritten in the selected install rules");
    }
  }
  return issues;
}

ManifestOutcome validate_package(std::string_view manifest_bytes, std::span<const PackageEntry> entries,
                                 const PackageLimits& limits) {
  auto checked = check_package_entries(entries, limits);
  auto outcome = parse_manifest_json(manifest_bytes);
  IssueList issues = std::move(outcome.issues);
  for (auto& issue : checked.issues) push_issue(issues, std::move(issue));
  if (outcome.manifest) {
    for (auto& issue : validate_install_rules(*outcome.manifest, checked.files)) push_issue(issues, std::move(issue));
  }
  return finish_manifest_outcome(std::move(outcome.manifest), std::move(issues));
}

}  // namespace qv::manifest
