#include "qv/manifest/validation/validate_manifest.hpp"

#include <fmt/format.h>

#include <set>
#include <string_view>

#include "qv/manifest/text_helpers.hpp"
#include "qv/manifest/validation/validate_checks.hpp"
#include "qv/manifest/validation/validate_launch.hpp"
#include "qv/manifest/validation/validate_spdx.hpp"
#include "qv/platform/json/write.hpp"
#include "qv/platform/semver.hpp"
#include "validate_steps.hpp"

namespace qv::manifest {

const std::array<std::string_view, 23> kManifestTopLevelKeys = {
    "$schema", "schemaVersion", "id",           "name",         "version",    "summary",
    "authors", "license",       "links",        "kind",         "categories", "tags",
    "game",    "dependencies",  "conflicts",    "loadOrder",    "provides",   "launch",
    "launcherConflicts",        "install",      "options",      "contentWarnings", "native"};

namespace {

const json::Array* required_array(IssueList& issues, const json::Object& object, std::string_view pointer,
                                  std::string_view key) {
  if (!object.contains(key)) {
    report_missing_field(issues, pointer, key);
    return nullptr;
  }
  return get_optional_array(issues, object, pointer, key);
}

// Step 2. False when the run must end.
bool check_schema_version(IssueList& issues, const json::Object& root) {
  const json::JsonValue* v = root.find("schemaVersion");
  if (!v) {
    report_missing_field(issues, "", "schemaVersion");
    return true;
  }
  std::string written;
  if (const std::uint64_t* u = v->as_unsigned()) {
    if (*u >= 1 && *u <= 3) return true;
    json::write_unsigned(*u, written);
  } else if (const std::int64_t* i = v->as_signed()) {
    json::write_signed(*i, written);
  } else {
    report_type_mismatch(issues, "/schemaVersion", "the integer 1, 2 or 3", *v);
    return true;
  }
  push_error(issues, "schema_version.unsupported", "/schemaVersion",
             fmt::format("schemaVersion {} is not supported (this validator understands versions 1, 2 and 3)", written));
  return false;
}

void check_id(ValidationState& state, const json::Object& root) {
  if (!root.contains("id")) report_missing_field(state.issues, "", "id");
  const std::string* id = get_optional_string(state.issues, root, "", "id");
  if (!id) return;
  auto parts = RefParts::from_text(*id);
  if (parts) {
    state.own_id = std::move(*parts);
    return;
  }
  const bool reserved = id->starts_with("loader:") || id->starts_with("launcher:") || id->starts_with("game:");
  push_error(state.issues, "id.invalid", "/id",
             fmt::format("`{}` is not a valid id: expected `owner/slug` with lowercase letters, digits and dashes{}",
                         truncate_for_message(*id),
                         reserved ? " (the `loader:`, `launcher:` and `game:` namespaces are reserved)" : ""));
}

void check_version(IssueList& issues, const json::Object& root) {
  if (!root.contains("version")) report_missing_field(issues, "", "version");
  const std::string* version = get_optional_string(issues, root, "", "version");
  if (!version) return;
  auto parsed = platform::Version::parse(*version);
  if (parsed) return;
  push_error(issues, "version.invalid", "/version",
             fmt::format("`{}` is not a semver 2.0 version (e.g. 1.2.3 or 2.0.0-beta.1): {}",
                         truncate_for_message(*version), parsed.error().message()));
}

void check_authors(IssueList& issues, const json::Object& root) {
  const json::Array* authors = required_array(issues, root, "", "authors");
  if (!authors) return;
  check_array_length(issues, "/authors", authors->size(), 1, 32, "author(s)");
  static constexpr std::string_view allowed[] = {"name", "url", "role"};
  for (std::size_t n = 0; n < authors->size(); ++n) {
    const std::string pointer = index_pointer("/authors", n);
    const json::Object* author = (*authors)[n].as_object();
    if (!author) {
      report_type_mismatch(issues, pointer, "an object", (*authors)[n]);
      continue;
    }
    warn_unlisted_fields(issues, *author, pointer, allowed);
    if (!author->contains("name")) report_missing_field(issues, pointer, "name");
    if (const std::string* name = get_optional_string(issues, *author, pointer, "name")) {
      check_text(issues, pointer + "/name", *name, 1, 80, "author name", true);
    }
    if (const std::string* url = get_optional_string(issues, *author, pointer, "url")) {
      check_https_url(issues, pointer + "/url", *url);
    }
    if (const std::string* role = get_optional_string(issues, *author, pointer, "role")) {
      check_text(issues, pointer + "/role", *role, 0, 80, "role", true);
    }
  }
}

void check_links(IssueList& issues, const json::Object& root) {
  const json::JsonValue* v = root.find("links");
  if (!v) return;
  const json::Object* links = v->as_object();
  if (!links) {
    report_type_mismatch(issues, "/links", "an object", *v);
    return;
  }
  static constexpr std::string_view names[] = {"homepage", "source", "issues", "discord", "donate"};
  warn_unlisted_fields(issues, *links, "/links", names);
  for (std::string_view key : names) {
    if (const std::string* url = get_optional_string(issues, *links, "/links", key)) {
      check_https_url(issues, child_pointer("/links", key), *url);
    }
  }
}

void check_kind(ValidationState& state, const json::Object& root) {
  if (!root.contains("kind")) report_missing_field(state.issues, "", "kind");
  const std::string* kind = get_optional_string(state.issues, root, "", "kind");
  if (!kind) return;
  state.kind = parse_package_kind(*kind);
  if (state.kind) return;
  push_error(state.issues, "enum.invalid", "/kind",
             fmt::format("`{}` is not a valid {}; allowed: {}", truncate_for_message(*kind), "kind", kind_names()));
}

void check_categories(IssueList& issues, const json::Object& root) {
  const json::Array* categories = required_array(issues, root, "", "categories");
  if (!categories) return;
  check_array_length(issues, "/categories", categories->size(), 1, 3, "categories");
  check_vocabulary_list(issues, *categories, "/categories", "category",
                        [](std::string_view t) { return parse_category(t).has_value(); }, category_names(),
                        IssueSeverity::error);
}

bool valid_tag(std::string_view tag) {
  if (tag.empty() || tag.size() > 32) return false;
  for (char c : tag) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

void check_tags(IssueList& issues, const json::Object& root) {
  const json::Array* tags = get_optional_array(issues, root, "", "tags");
  if (!tags) return;
  check_array_length(issues, "/tags", tags->size(), 0, 10, "tags");
  std::set<std::string_view> seen;
  for (std::size_t n = 0; n < tags->size(); ++n) {
    const std::string pointer = index_pointer("/tags", n);
    const std::string* tag = (*tags)[n].as_string();
    if (!tag) {
      report_type_mismatch(issues, pointer, "a string", (*tags)[n]);
      continue;
    }
    if (!valid_tag(*tag)) {
      push_error(issues, "text.invalid", pointer,
                 fmt::format("tag `{}` must be 1\u201332 characters of lowercase letters, digits and dashes",
                             truncate_for_message(*tag)));
      continue;
    }
    if (!seen.insert(*tag).second) push_warning(issues, "duplicate", pointer, fmt::format("tag `{}` is listed more than once", *tag));
  }
}

}  // namespace

void validate_manifest_value(ValidationState& state, const json::JsonValue& manifest) {
  IssueList& issues = state.issues;
  const json::Object* root = manifest.as_object();
  if (!root) {
    report_type_mismatch(issues, "", "an object", manifest);
    return;
  }
  if (!check_schema_version(issues, *root)) return;
  warn_unlisted_fields(issues, *root, "", kManifestTopLevelKeys);
  (void)get_optional_string(issues, *root, "", "$schema");
  check_id(state, *root);
  if (!root->contains("name")) report_missing_field(issues, "", "name");
  if (const std::string* name = get_optional_string(issues, *root, "", "name")) {
    check_text(issues, "/name", *name, 3, 80, "name", true);
  }
  check_version(issues, *root);
  if (!root->contains("summary")) report_missing_field(issues, "", "summary");
  if (const std::string* summary = get_optional_string(issues, *root, "", "summary")) {
    check_text(issues, "/summary", *summary, 1, 160, "summary", true);
  }
  check_authors(issues, *root);
  check_license(issues, *root);
  check_links(issues, *root);
  check_kind(state, *root);
  check_categories(issues, *root);
  check_tags(issues, *root);
  validate_relations(state, *root);
  validate_install_and_options(state, *root);
  validate_launch_block(issues, *root, state.kind);
  validate_content_warnings(issues, *root);
  validate_native(state, *root);
}

}  // namespace qv::manifest
