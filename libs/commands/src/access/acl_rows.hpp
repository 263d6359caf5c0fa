#pragma once
// The rows that acl_gen writes from the permission tables; read only by the catalogue code.
#include <cstddef>
#include <span>
#include <string_view>

namespace qv::commands::acl_rows {

struct PermissionRow {
  std::string_view manifest;
  std::string_view identifier;
  std::string_view allowed;  // command names, separated by spaces
  std::string_view denied;
  bool has_scope_allowed;
  std::string_view scope_allowed;  // JSON texts, one per line
};

struct GroupRow {
  std::string_view manifest;
  std::string_view identifier;
  bool is_default;
  std::string_view members;  // separated by spaces
};

struct GrantRow {
  std::string_view key;
  std::string_view window;
  std::size_t count;
};

std::span<const std::string_view> manifest_keys();
std::span<const PermissionRow> permissions();
std::span<const GroupRow> groups();
std::span<const GrantRow> grants();

}  // namespace qv::commands::acl_rows
