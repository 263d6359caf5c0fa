#include "qv/commands/value_readers.hpp"

#include "qv/backend/install_plan_json.hpp"
#include "qv/backend/root_mapping.hpp"
#include "qv/core/stored_values.hpp"

namespace qv::commands {
namespace {

json::Status read_mod_references(json::Reader& r, std::vector<manifest::RefParts>& out) {
  out.clear();
  return r.read_sequence("a sequence", [&](json::Reader& e) -> json::Status {
    manifest::RefParts ref;
    if (auto st = core::read_mod_reference(e, ref); !st) return st;
    out.push_back(std::move(ref));
    return {};
  });
}

// The page's form of an issue, read here only.
struct IssueForm {
  std::optional<std::string> code;
  core::IssueSeverity severity = core::IssueSeverity::Error;
  std::string message;
};

}  // namespace
}  // namespace qv::commands

template <>
struct qv::json::Vocabulary<qv::core::LoadOrderIssueSeverity> {
  static constexpr std::array<std::string_view, 2> names{"error", "warning"};
};

template <>
struct qv::json::Record<qv::core::LoadOrderIssue> {
  using R = qv::core::LoadOrderIssue;
  static constexpr std::string_view name = "LoadOrderIssue";
  static constexpr auto fields = std::tuple{
      json::field("severity", &R::severity, json::required),
      json::field("message", &R::message),
      json::field("refs", &R::refs, json::required, qv::commands::read_mod_references),
  };
};

template <>
struct qv::json::Vocabulary<qv::backend::CrashUploadState> {
  static constexpr std::array<std::string_view, 3> names{"pending", "sent", "rejected"};
};

template <>
struct qv::json::Record<qv::core::MissingMod> {
  using R = qv::core::MissingMod;
  static constexpr std::string_view name = "MissingMod";
  static constexpr auto fields = std::tuple{
      json::field("ref", &R::ref, json::required, qv::core::read_mod_reference),
      json::field("version", &R::version, json::required, qv::core::read_semantic_version),
      json::field("enabled", &R::enabled, json::or_default),
      json::field("options", &R::options, json::or_default, qv::core::read_option_values),
  };
};

template <>
struct qv::json::Record<qv::commands::IssueForm> {
  using R = qv::commands::IssueForm;
  static constexpr std::string_view name = "Issue";
  static constexpr auto fields = std::tuple{
      json::field("code", &R::code),
      json::field("severity", &R::severity, json::required),
      json::field("message", &R::message),
  };
};

namespace qv::commands {

json::Result<std::vector<core::MissingMod>> read_missing_mods(const json::Value& value) {
  return json::from_value<std::vector<core::MissingMod>>(value);
}

json::Result<std::vector<core::Issue>> read_issue_value(const json::Value& value) {
  auto forms = json::from_value<std::vector<IssueForm>>(value);
  if (!forms) return std::unexpected(std::move(forms.error()));
  std::vector<core::Issue> out;
  out.reserve(forms->size());
  for (auto& f : *forms) out.push_back(core::Issue{std::move(f.message), f.severity, std::move(f.code)});
  return out;
}

json::Result<std::vector<backend::RefReason>> read_conflict_ref_value(const json::Value& value) {
  return json::from_value<std::vector<backend::RefReason>>(value);
}

json::Result<std::vector<core::LoadOrderIssue>> read_order_issue_value(const json::Value& value) {
  return json::from_value<std::vector<core::LoadOrderIssue>>(value);
}

json::Result<std::vector<archive::RootMapping>> read_root_mappings(const json::Value& value) {
  return backend::read_root_mapping_list(value);
}

json::Result<std::optional<std::vector<std::uint64_t>>> read_analytics_values(const json::Value& value) {
  return json::from_value<std::optional<std::vector<std::uint64_t>>>(value);
}

json::Status read_crash_upload_state(json::Reader& reader, backend::CrashUploadState& out) {
  return json::read(reader, out);
}

json::Result<std::optional<std::vector<core::Issue>>> next_issue_from_values(const json::Array& values,
                                                                             std::size_t& next) {
  if (next >= values.size()) return std::optional<std::vector<core::Issue>>();
  auto issues = read_issue_value(values[next++]);
  if (!issues) return std::unexpected(std::move(issues.error()));
  return std::optional(std::move(*issues));
}

}  // namespace qv::commands
