#pragma once
// A file target that several mods of a profile provide, as the UI receives it: the target as
// "{root}:/{path}", the mod whose file is deployed, and the others. The core's conflicts become a
// JSON value here and are read back into these records (an element is an object by key or an
// array of exactly three values).

#include <string>
#include <vector>

#include "qv/core_types/deploy/file_conflicts.hpp"
#include "qv/platform/json/record.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::backend {

struct FileConflict {
  std::string target;
  std::string winner;               // "owner/slug"
  std::vector<std::string> losers;  // "owner/slug", in the core's order

  // A JSON array of one object per conflict, members "target", "winner", "losers".
  static json::JsonValue to_value_list(const std::vector<core_types::FileConflict>& conflicts);
  // A JSON array of conflicts; the first element that fails fails the list.
  static json::Result<std::vector<FileConflict>> deserialize(const json::JsonValue& value);

  friend bool operator==(const FileConflict&, const FileConflict&) = default;
};

// "conflicts" of an object under construction: the conflicts as FileConflict::to_value_list
// writes them.
void put_conflicts_field(json::Object& object, const std::vector<core_types::FileConflict>& conflicts);

// Compact "[…]"; "[]" when empty.
void write_file_conflicts(const std::vector<FileConflict>& conflicts, std::string& out);

}  // namespace qv::backend

template <>
struct qv::json::Record<qv::backend::FileConflict> {
  using R = qv::backend::FileConflict;
  static constexpr std::string_view name = "FileConflict";
  static constexpr auto fields = std::tuple{
      json::field("target", &R::target),
      json::field("winner", &R::winner),
      json::field("losers", &R::losers),
  };
};
