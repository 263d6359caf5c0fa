#include "qv/core_types/deploy/file_conflicts.hpp"

#include "qv/core_types/common/ui_json.hpp"

namespace qv::core_types {

std::optional<FileConflict> next_file_conflict(FileConflictWalk& walk) {
  while (walk.at != walk.end) {
    const auto& [target, owners] = *walk.at++;
    if (owners.size() < 2) continue;
    return FileConflict{target, owners.back(), {owners.begin(), owners.end() - 1}};
  }
  return std::nullopt;
}

std::vector<FileConflict> collect_file_conflicts(const TargetOwners& owners) {
  std::vector<FileConflict> out;
  FileConflictWalk walk(owners);
  while (auto conflict = next_file_conflict(walk)) out.push_back(std::move(*conflict));
  return out;
}

void write_file_conflict_texts(std::string_view target, std::string_view winner, std::span<const std::string> losers,
                               std::string& out) {
  JsonTextObject object(out);
  manifest::manifest_json_write_string_field(object, "target", target);
  manifest::manifest_json_write_string_field(object, "winner", winner);
  manifest::manifest_json_write_string_list_field(object, "losers", losers);
  object.close();
}

}  // namespace qv::core_types
