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
    // In the record's own order: "target", "winner", "losers".
    list.emplace_back(json::Object::in_given_order({{"target", conflict.target.to_string()},
                                                    {"winner", conflict.winner.to_string()},
                                                    {"losers", std::move(losers)}}));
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
