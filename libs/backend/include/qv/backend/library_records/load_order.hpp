#pragma once
// The load order of a profile as the page shows it: its entries in load order and the issues the
// load-order rules found. The core's record reaches it through a JSON value read back here, so a
// position or a count that the page's record cannot hold is INTERNAL "unexpected data shape: {}".
#include <string>
#include <vector>

#include "qv/backend/library_records/load_order_entry.hpp"
#include "qv/backend/shared/issue_severity_json.hpp"
#include "qv/core/load_order/load_order_contradictions.hpp"
#include "qv/core_types/common/error.hpp"
#include "qv/platform/json/reader.hpp"
#include "qv/platform/json/record.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::backend {

// An issue of the load order: its weight, its text as the core wrote it, and the mods it is about
// as "owner/slug", each the same text as that mod's entry's "ref".
struct LoadOrderIssue {
  core_types::IssueSeverity severity = core_types::IssueSeverity::Error;
  std::string message;
  std::vector<std::string> refs;
  friend bool operator==(const LoadOrderIssue&, const LoadOrderIssue&) = default;
};

struct LoadOrder {
  std::string profile_id;
  std::vector<LoadOrderEntry> entries;
  std::vector<LoadOrderIssue> issues;
  friend bool operator==(const LoadOrder&, const LoadOrder&) = default;
};

// The core's issues as a JSON array value: "severity" ("warning" for the core's warning level,
// "error" otherwise), "message" and "refs", in the core's order.
json::JsonValue order_issues_to_value(const std::vector<core::LoadOrderIssue>& issues);
// A JSON array value of issues, each an object (or an array of its three members) with every
// member required and given once; the first element that fails fails the list.
json::Result<std::vector<LoadOrderIssue>> read_order_issue_value(const json::JsonValue& value);

// The members of the load order as its reader takes them from a JSON value: each entry with
// LoadOrderEntry::deserialize, the issues with read_order_issue_value.
json::Status read_load_order_entries_member(json::Reader& reader, std::vector<LoadOrderEntry>& out);
json::Status read_load_order_issues_member(json::Reader& reader, std::vector<LoadOrderIssue>& out);

}  // namespace qv::backend

template <>
struct qv::json::Record<qv::backend::LoadOrderIssue> {
  using R = qv::backend::LoadOrderIssue;
  static constexpr std::string_view name = "LoadOrderIssue";
  static constexpr auto fields = std::tuple{
      json::field("severity", &R::severity),
      json::field("message", &R::message),
      json::field("refs", &R::refs),
  };
};

template <>
struct qv::json::Record<qv::backend::LoadOrder> {
  using R = qv::backend::LoadOrder;
  static constexpr std::string_view name = "LoadOrder";
  static constexpr auto fields = std::tuple{
      json::field("profileId", &R::profile_id),
      json::field("entries", &R::entries, json::required, qv::backend::read_load_order_entries_member),
      json::field("issues", &R::issues, json::required, qv::backend::read_load_order_issues_member),
  };
};
