#include "qv/manifest/validation/dependency_entry.hpp"

#include <fmt/format.h>

#include "qv/manifest/validation/validate_checks.hpp"

namespace qv::manifest {

DependencyEntry check_dependency_entry(IssueList& issues, const json::Object& entry, std::string_view pointer,
                                       const RefParts* own_id, std::string_view noun) {
  DependencyEntry result;
  if (!entry.contains("id")) report_missing_field(issues, pointer, "id");
  if (const std::string* text = get_optional_string(issues, entry, pointer, "id")) {
    auto id = parse_dependency_id(*text);
    if (!id) {
      push_error(issues, "package_id.invalid", child_pointer(pointer, "id"), id.error().message);
    } else {
      if (id->kind == DependencyKind::Mod && own_id && id->mod == *own_id)
        push_error(issues, "self_reference", child_pointer(pointer, "id"),
                   fmt::format("a package can't list itself as a {}", noun));
      result.id = std::move(*id);
    }
  }
  if (!entry.contains("version")) report_missing_field(issues, pointer, "version");
  if (const std::string* text = get_optional_string(issues, entry, pointer, "version")) {
    auto range = parse_version_range(*text);
    if (!range) {
      push_error(issues, "range.invalid", child_pointer(pointer, "version"), range.error().message);
    } else {
      result.version = std::move(*range);
    }
  }
  return result;
}

}  // namespace qv::manifest
