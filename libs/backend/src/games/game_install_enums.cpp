#include "qv/backend/games/game_install_enums.hpp"

#include <cstddef>
#include <string>
#include <utility>

#include "qv/backend/shared/record_part_readers.hpp"
#include "qv/platform/json/write.hpp"

namespace qv::backend {

json::Result<GameStore> GameStore::deserialize(const json::JsonValue& value) { return read_named<GameStore>(value); }

void GameStore::write_field(std::string& out) const { json::write_string(text(), out); }

void GameStore::field_to_value(core_types::InstallStore store, json::Object& out) {
  out.insert_or_assign("store", std::string(names[static_cast<std::size_t>(store)]));
}

json::Result<BuildStatus> BuildStatus::deserialize(const json::JsonValue& value) { return read_named<BuildStatus>(value); }

json::Result<DeployMethodPreference> DeployMethodPreference::deserialize(const json::JsonValue& value) {
  return read_named<DeployMethodPreference>(value);
}

json::Result<DeployMethodPreference> DeployMethodPreference::from_argument(const json::JsonValue& value) {
  // The page sends the same two forms as a record carries.
  return read_named<DeployMethodPreference>(value);
}

}  // namespace qv::backend
