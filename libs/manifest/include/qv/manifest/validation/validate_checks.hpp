#pragma once
// The small checks that the manifest validators share. Each appends its findings to the issue list
// and never fails; a member of the wrong kind is reported once and then treated as absent.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "qv/manifest/validation/validate_issue.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::manifest {

// The kind of a value as messages name it: "null", "a boolean", "a number", "a string",
// "an array", "an object".
std::string_view json_kind_name(const json::JsonValue& value);

// "field.type": "expected {}, found {}".
void report_type_mismatch(IssueList& issues, std::string path, std::string_view expected, const json::JsonValue& found);
// "field.required": "`{}` is required", at the member's pointer.
void report_missing_field(IssueList& issues, std::string_view object_pointer, std::string_view key);

// Absent: nothing. Of the wrong kind: a type mismatch at the member's pointer, then nothing.
const std::string* get_optional_string(IssueList& issues, const json::Object& object, std::string_view pointer,
                                       std::string_view key);
std::optional<bool> get_optional_bool(IssueList& issues, const json::Object& object, std::string_view pointer,
                                      std::string_view key);
const json::Array* get_optional_array(IssueList& issues, const json::Object& object, std::string_view pointer,
                                      std::string_view key);

// True when minimum <= count <= maximum; else "array.length" at the array's path and false.
bool check_array_length(IssueList& issues, std::string_view path, std::size_t count, std::size_t minimum,
                        std::size_t maximum, std::string_view noun);

// "url.invalid" unless the text is an absolute https:// URL with a plain host.
void check_https_url(IssueList& issues, std::string_view path, std::string_view text);

// One "field.unknown" warning per member that is neither allowed nor custom ("x-...").
void warn_unlisted_fields(IssueList& issues, const json::Object& object, std::string_view pointer,
                          std::span<const std::string_view> allowed);

// "text.invalid" when the text's length in characters (trimmed for the minimum, whole for the
// maximum) is out of range or it holds control characters (tab and line feed allowed when not
// single-line). At most one issue.
void check_text(IssueList& issues, std::string_view path, std::string_view text, std::size_t minimum,
                std::size_t maximum, std::string_view label, bool single_line);

}  // namespace qv::manifest
