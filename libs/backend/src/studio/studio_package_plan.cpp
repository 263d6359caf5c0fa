#include "qv/backend/studio/studio_package_plan.hpp"

#include <algorithm>
#include <unordered_map>

#include <fmt/format.h>

#include "qv/backend/shared/display_texts.hpp"
#include "qv/backend/shared/issue_severity_json.hpp"
#include "qv/backend/shared/mod_ref_parsing.hpp"
#include "qv/manifest/validation/package_validation.hpp"
#include "qv/manifest/vocabulary.hpp"
#include "qv/manifest/writers/json_text_sink.hpp"
#include "qv/platform/json/write.hpp"
#include "qv/platform/semver.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::backend {

namespace {

constexpr std::size_t kMaxNameChars = 80;

// The trimmed text of a member, or none when it is absent, not a text or blank.
std::optional<std::string_view> present_text(const json::Object& object, std::string_view key) {
  const json::JsonValue* value = object.find(key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  const std::string_view trimmed = platform::trim(*value->as_string());
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

// Strict SemVer 2.0.0: numbers without leading zeros, no "v".
bool is_semantic_version(std::string_view text) { return platform::Version::parse(text).has_value(); }

// "content/<root>" or "content/<root>/<rest>".
std::string archive_base(std::string_view root, std::string_view rest) {
  return rest.empty() ? fmt::format("content/{}", root) : fmt::format("content/{}/{}", root, rest);
}

}  // namespace

bool is_launch_method(const json::JsonValue& manifest) {
  const json::Object* object = manifest.as_object();
  if (object == nullptr) return false;
  const json::JsonValue* kind = object->find("kind");
  return kind != nullptr && kind->is_string() && *kind->as_string() == "launcher";
}

std::vector<PackageIssue> check_manifest_fields(const json::JsonValue& manifest) {
  std::vector<PackageIssue> issues;
  const json::Object* object = manifest.as_object();
  if (object == nullptr) {
    issues.push_back(package_error("", "The manifest must be a JSON object."));
    return issues;
  }
  if (const auto id = present_text(*object, "id"); !id) {
    issues.push_back(package_error("/id", "Required: the mod id as \"owner/slug\"."));
  } else if (!split_mod_ref(*id)) {
    issues.push_back(package_error("/id", fmt::format("\"{}\" isn't a valid \"owner/slug\" id.", *id)));
  }
  if (const auto name = present_text(*object, "name"); !name) {
    issues.push_back(package_error("/name", "Required: a display name."));
  } else if (platform::count_scalars(*name) > kMaxNameChars) {
    issues.push_back(package_error("/name", "At most 80 characters."));
  }
  if (const auto version = present_text(*object, "version"); !version) {
    issues.push_back(package_error("/version", "Required: a semantic version such as 1.0.0."));
  } else if (!is_semantic_version(*version)) {
    issues.push_back(package_error("/version", fmt::format("\"{}\" isn't a semantic version.", *version)));
  }
  if (const json::JsonValue* kind = object->find("kind"); kind == nullptr) {
    issues.push_back(package_error("/kind", "Required: the mod kind."));
  } else if (!kind->is_string() || !manifest::parse_package_kind(*kind->as_string())) {
    issues.push_back(package_error("/kind", "Use one of asset-pack, config, script, plugin, library, loader, bundle."));
  }
  if (!present_text(*object, "summary")) {
    issues.push_back(PackageIssue{core_types::IssueSeverity::Warning, "/summary", "Add a one-line summary; it's shown on cards.", std::nullopt});
  }
  return issues;
}

PackagePlan plan_package_files(std::span<const FolderEntry> listing, std::span<const RootMapping> mappings,
                               const json::JsonValue& manifest, const std::optional<std::string>& handle) {
  PackagePlan plan;
  std::vector<PackageIssue>& issues = plan.issues;
  const bool launcher = is_launch_method(manifest);
  if (launcher) {
    if (!mappings.empty()) {
      issues.push_back(package_error("mapping",
                                "A launch method has no files: remove the folder mappings. Everyone installs the launcher "
                                "themselves and tells the app where it is."));
    }
    mappings = {};
  } else {
    auto mapping_issues = validate_folder_mapping(listing, mappings);
    issues.insert(issues.end(), std::make_move_iterator(mapping_issues.begin()), std::make_move_iterator(mapping_issues.end()));
  }
  auto field_issues = check_manifest_fields(manifest);
  issues.insert(issues.end(), std::make_move_iterator(field_issues.begin()), std::make_move_iterator(field_issues.end()));

  if (handle) {
    if (const json::Object* object = manifest.as_object()) {
      const json::JsonValue* id = object->find("id");
      if (id != nullptr && id->is_string()) {
        const std::string_view text = *id->as_string();
        const auto slash = text.find('/');
        if (slash != std::string_view::npos && text.substr(0, slash) != *handle && split_mod_ref(text)) {
          issues.push_back(package_error("/id", fmt::format("The id must start with your handle: \"{}/\u2026\".", *handle)));
        }
      }
    }
  }

  // Files by the lower-case form of their archive path.
  std::unordered_map<std::string, std::size_t> planned;
  std::size_t conflicts = 0;
  std::vector<std::string_view> roots;
  for (std::size_t i = 0; i < mappings.size(); ++i) {
    const auto target = split_at_colon(mappings[i].to);
    if (!target) continue;
    const auto [root, rest] = *target;
    if (std::ranges::find(roots, root) == roots.end()) roots.push_back(root);
    const std::string_view from = trim_slashes(mappings[i].from);
    if (path_escapes_root(from) || path_escapes_root(rest)) continue;
    const bool folder_target = rest.empty() || rest.ends_with('/');
    const std::string base = archive_base(root, trim_slashes(rest));

    std::vector<std::pair<std::string, const FolderEntry*>> candidates;
    if (from.empty()) {
      for (const auto& entry : listing) {
        if (!entry.is_dir) candidates.emplace_back(fmt::format("{}/{}", base, entry.path), &entry);
      }
    } else {
      const auto found = std::ranges::find(listing, from, &FolderEntry::path);
      if (found == listing.end()) continue;
      if (found->is_dir) {
        for (const auto& entry : listing) {
          if (!entry.is_dir && entry.path.size() > from.size() + 1 && entry.path.starts_with(from) && entry.path[from.size()] == '/') {
            candidates.emplace_back(fmt::format("{}/{}", base, std::string_view(entry.path).substr(from.size() + 1)), &entry);
          }
        }
      } else if (folder_target) {
        const auto slash = from.rfind('/');
        candidates.emplace_back(fmt::format("{}/{}", base, slash == std::string_view::npos ? from : from.substr(slash + 1)), &*found);
      } else {
        candidates.emplace_back(base, &*found);
      }
    }

    for (auto& [archive_path, entry] : candidates) {
      std::string key = platform::to_lower(archive_path);
      if (const auto it = planned.find(key); it != planned.end()) {
        if (++conflicts <= kPlanConflictIssues) {
          issues.push_back(package_error(fmt::format("mapping/{}", i),
                                    fmt::format("\"{}\" and \"{}\" both go to \"{}\". Change one of the targets.",
                                                plan.files[it->second].source, entry->path, split_content_path(archive_path))));
        }
        continue;
      }
      planned.emplace(std::move(key), plan.files.size());
      plan.files.push_back(PlannedFile{std::move(archive_path), entry->path, entry->size, i});
    }
  }

  // A planned file whose path another file needs as a folder.
  for (const auto& file : plan.files) {
    std::string_view ancestor = file.archive_path;
    while (true) {
      const auto slash = ancestor.rfind('/');
      if (slash == std::string_view::npos) break;
      ancestor = ancestor.substr(0, slash);
      if (ancestor == "content") break;
      const auto it = planned.find(platform::to_lower(ancestor));
      if (it == planned.end()) continue;
      const PlannedFile& holder = plan.files[it->second];
      if (++conflicts <= kPlanConflictIssues) {
        issues.push_back(package_error(fmt::format("mapping/{}", std::max(file.mapping, holder.mapping)),
                                  fmt::format("\"{}\" goes to \"{}\", but \"{}\" needs that path to be a folder. Change one of the targets.",
                                              holder.source, split_content_path(ancestor), file.source)));
      }
      break;
    }
  }
  if (conflicts > kPlanConflictIssues) {
    issues.push_back(package_error("mapping", fmt::format("{} more files go to a target path that another mapping already uses.",
                                                     conflicts - kPlanConflictIssues)));
  }

  if (const json::Object* object = manifest.as_object()) {
    json::Object text_object = *object;
    if (!text_object.contains("schemaVersion")) text_object.insert_or_assign("schemaVersion", json::JsonValue(std::uint64_t{1}));
    if (launcher) {
      text_object.erase("install");
    } else {
      json::Array rules;
      for (const auto root : roots) {
        json::Object rule;
        rule.insert_or_assign("from", json::JsonValue(fmt::format("content/{}/", root)));
        rule.insert_or_assign("to", json::JsonValue(fmt::format("{}:/", root)));
        rules.emplace_back(std::move(rule));
      }
      text_object.insert_or_assign("install", json::JsonValue(std::move(rules)));
    }
    std::string text = json::to_pretty(json::JsonValue(std::move(text_object)));

    std::vector<manifest::PackageEntry> entries;
    entries.reserve(plan.files.size() + 1);
    entries.push_back(manifest::PackageEntry{"quorvel.json", text.size(), std::nullopt});
    for (const auto& file : plan.files) {
      entries.push_back(manifest::PackageEntry{file.archive_path, file.size, std::nullopt});
    }
    const auto outcome = manifest::validate_package(text, entries, manifest::PackageLimits{});
    const std::size_t own = issues.size();
    for (const auto& found : outcome.issues) {
      if (found.code == "install.empty" && mappings.empty()) continue;
      const bool is_error = found.is_error();
      const bool shadowed = std::any_of(issues.begin(), issues.begin() + static_cast<std::ptrdiff_t>(own), [&](const PackageIssue& mine) {
        return mine.path == found.path && (!is_error || mine.severity == core_types::IssueSeverity::Error);
      });
      if (shadowed) continue;
      issues.push_back(PackageIssue{is_error ? core_types::IssueSeverity::Error : core_types::IssueSeverity::Warning, found.path, found.message,
                                    found.code});
    }
    plan.manifest_text = std::move(text);
  }

  std::ranges::stable_sort(issues, {}, [](const PackageIssue& issue) { return issue.severity == core_types::IssueSeverity::Error ? 0 : 1; });
  return plan;
}

void PackageIssue::serialize_list(std::span<const PackageIssue> issues, std::string& out) {
  out += '[';
  bool first = true;
  for (const auto& issue : issues) {
    if (!first) out += ',';
    first = false;
    manifest::JsonTextObject object(out);
    write_severity_field(object, issue.severity);
    manifest::manifest_json_write_string_field(object, "path", issue.path);
    manifest::manifest_json_write_string_field(object, "message", issue.message);
    manifest::manifest_json_write_optional_field(object, "code", issue.code);
    object.close();
  }
  out += ']';
}

}  // namespace qv::backend
