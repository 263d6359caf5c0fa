#include "qv/backend/library_records/file_conflicts.hpp"

#include "qv/core_types/common/ui_json.hpp"

namespace qv::backend {

json::JsonValue FileConflict::to_value_list(const std::vector<core_types::FileConflict>& conflicts) {
  json::Array list;
  list.reserve(conflicts.size());
  for (const auto& conflict : conflicts) {
    json::Array losers;
    losers.reserve(conflict.losers.size());
    for (const auto& loser : conflict.losers) losers.emplace_back(loser.to_string());
    json::Object o;
    o.insert_or_assign("target", conflict.target.to_string());
    o.insert_or_assign("winner", conflict.winner.to_string());
    o.insert_or_assign("losers", std::move(losers));
    list.emplace_back(std::move(o));
  }
  return list;
}

json::Result<std::vector<FileConflict>> FileConflict::deserialize(const json::JsonValue& value) {
  return json::from_value<std::vector<FileConflict>>(value);
}

void put_conflicts_field(json::Object& object, const std::vector<core_types::FileConflict>& conflicts) {
  object.insert_or_assign("conflicts", FileConflict::to_value_list(conflicts));
}

void write_file_conflicts(const std::vector<FileConflict>& conflicts, std::string& out) {
  core_types::ui_json_write_list(conflicts, out, [](const FileConflict& conflict, std::string& text) {
    core_types::write_file_conflict_texts(conflict.target, conflict.winner, conflict.losers, text);
  });
}

}  // namespace qv::backend
