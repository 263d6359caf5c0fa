#include "qv/demo/demo_package_summary.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "qv/backend/shared/app_error_conversions.hpp"
#include "qv/backend/shared/mod_ref_parsing.hpp"
#include "qv/backend/shared/value_writers.hpp"
#include "qv/backend/studio/studio_package_plan.hpp"
#include "qv/manifest/vocabulary.hpp"
#include "qv/platform/json/parse.hpp"

namespace qv::demo {

namespace {

const std::string* text_member(const json::JsonValue& value, std::string_view key) {
  const json::JsonValue* member = value.find(key);
  return member == nullptr ? nullptr : member->as_string();
}

std::optional<backend::ModKind> kind_named(std::string_view name) {
  auto kind = backend::mod_kind_from_name(name);
  if (!kind) return std::nullopt;
  return *kind;
}

// A kind name, or an object with one key naming the kind.
std::optional<backend::ModKind> read_kind(const json::JsonValue* member) {
  if (member == nullptr) return std::nullopt;
  if (const auto* text = member->as_string()) return kind_named(*text);
  if (const auto* object = member->as_object(); object != nullptr && object->size() == 1) {
    return kind_named(object->begin()->key);
  }
  return std::nullopt;
}

}  // namespace

std::expected<DemoPackageSummary, backend::AppError> demo_package_summary(std::string_view manifest_bytes,
                                                                          std::string_view fallback_name) {
  auto parsed = json::parse(manifest_bytes);
  if (!parsed) {
    return std::unexpected(backend::AppError{backend::ErrorCode::ArchiveInvalid,
                                             fmt::format("quorvel.json isn't valid JSON: {}",
                                                         backend::app_error_from_json(parsed.error()).message),
                                             std::nullopt});
  }
  auto issues = backend::check_manifest_fields(*parsed);
  std::erase_if(issues, [](const backend::PackageIssue& issue) {
    return issue.severity != core_types::IssueSeverity::Error || issue.path == "/id";
  });
  if (!issues.empty()) {
    return std::unexpected(backend::AppError{backend::ErrorCode::ArchiveInvalid,
                                             fmt::format("quorvel.json {}: {}", issues.front().path, issues.front().message),
                                             backend::field_errors_to_json(issues)});
  }
  DemoPackageSummary summary;
  if (const auto* id = text_member(*parsed, "id"); id != nullptr && backend::split_mod_ref(*id)) summary.id = *id;
  const auto* name = text_member(*parsed, "name");
  summary.name = name != nullptr ? *name : std::string(fallback_name);
  const auto* version = text_member(*parsed, "version");
  summary.version = version != nullptr ? *version : "1.0.0";
  summary.kind = read_kind(parsed->find("kind")).value_or(backend::ModKind::AssetPack);
  return summary;
}

}  // namespace qv::demo
