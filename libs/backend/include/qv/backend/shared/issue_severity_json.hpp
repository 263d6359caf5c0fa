#pragma once
// The one reader and the one writer of an issue's severity, "error" or "warning", shared by every
// record that carries issues: the install plan's and the library views' issues, the load order's,
// the studio package check's and the validation issues of a studio version's status. Also the
// texts of a core issue's code.
#include <array>
#include <string_view>

#include "qv/core_types/common/error.hpp"
#include "qv/core_types/deploy/issue_code.hpp"
#include "qv/platform/json/reader.hpp"
#include "qv/platform/json/record.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::manifest {
class JsonTextObject;
}

template <>
struct qv::json::Vocabulary<qv::core_types::IssueSeverity> {
  static constexpr std::array<std::string_view, 2> names{"error", "warning"};
};

template <>
struct qv::json::Vocabulary<qv::core_types::IssueCode> {
  static constexpr auto names = qv::core_types::kIssueCodeTexts;
};

namespace qv::backend {

// The member "severity" with "error" or "warning", into an object of JSON text being written.
void write_severity_field(manifest::JsonTextObject& object, core_types::IssueSeverity severity);

// A severity from a JSON value: "error" or "warning" (or the object whose one member is the name
// holding null); any other name is the reader's unknown-variant error listing the two. A function
// of its own, as the enumeration has no members.
json::Result<core_types::IssueSeverity> issue_severity_from_value(const json::JsonValue& value);
// A studio version's validation issue's "severity", read from the value by issue_severity_from_value.
json::Status read_issue_severity_member(json::Reader& reader, core_types::IssueSeverity& out);

}  // namespace qv::backend
