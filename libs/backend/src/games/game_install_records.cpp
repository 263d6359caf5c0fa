#include "qv/backend/games/game_install_records.hpp"

#include <algorithm>
#include <cstddef>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "qv/backend/studio/studio_records.hpp"
#include "qv/backend/shared/value_writers.hpp"
#include "qv/platform/json/write.hpp"

namespace qv::backend {

namespace {

void game_install_key(std::string& out, bool& first, std::string_view key) {
  if (!std::exchange(first, false)) out += ',';
  json::write_string(key, out);
  out += ':';
}

void write_install_flag(bool value, std::string& out) { out += value ? "true" : "false"; }

template <class T>
std::string install_json_list(const std::vector<T>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    items[i].write_json(out);
  }
  out += ']';
  return out;
}

}  // namespace

// The page's enumerations and the core's carry the same texts in the same order.
static_assert(GameStore::names == json::Vocabulary<core_types::InstallStore>::names);
static_assert(DeployMethodPreference::names == json::Vocabulary<core_types::DeployPreference>::names);

json::Result<GameBuildState> GameBuildState::deserialize(const json::JsonValue& value) {
  return json::from_value<GameBuildState>(value);
}

void GameBuildState::field_to_value(const core_types::GameBuildState& build, json::Object& out) {
  out.insert_or_assign("build", game_build_to_json(build));
}

void GameBuildState::serialize(std::string& out) const {
  // The value game_build_to_json makes, written with its members in the record's declared order.
  const json::JsonValue value = game_build_to_json(core_build_state(*this));
  const json::Object& members = *value.as_object();
  std::vector<json::Member> ordered;
  std::apply([&](const auto&... field) { (ordered.push_back({std::string(field.key), *members.find(field.key)}), ...); },
             json::Record<GameBuildState>::fields);
  json::write_compact(json::JsonValue(json::Object::in_given_order(std::move(ordered))), out);
}

json::Result<GameInstall> GameInstall::deserialize(const json::JsonValue& value) { return json::from_value<GameInstall>(value); }

void GameInstall::write_json(std::string& out) const {
  bool first = true;
  out += '{';
  game_install_key(out, first, "id");
  json::write_string(id, out);
  game_install_key(out, first, "store");
  store.write_field(out);
  game_install_key(out, first, "root");
  json::write_string(root, out);
  game_install_key(out, first, "build");
  build.serialize(out);
  game_install_key(out, first, "deployMethod");
  json::write_string(deploy_method.text(), out);
  game_install_key(out, first, "active");
  write_install_flag(active, out);
  game_install_key(out, first, "ready");
  write_install_flag(ready, out);
  game_install_key(out, first, "running");
  write_install_flag(running, out);
  game_install_key(out, first, "gsdRevision");
  if (gsd_revision) {
    json::write_unsigned(*gsd_revision, out);
  } else {
    out += "null";
  }
  if (previous_build) {
    game_install_key(out, first, "previousBuild");
    json::write_string(*previous_build, out);
  }
  if (launch_method) {
    game_install_key(out, first, "launchMethod");
    json::write_string(*launch_method, out);
  }
  game_install_key(out, first, "stagingRoot");
  json::write_string(staging_root, out);
  if (staging_same_volume) {
    game_install_key(out, first, "stagingSameVolume");
    write_install_flag(*staging_same_volume, out);
  }
  out += '}';
}

void DetectedInstall::write_json(std::string& out) const {
  bool first = true;
  out += '{';
  game_install_key(out, first, "store");
  store.write_field(out);
  game_install_key(out, first, "root");
  json::write_string(root, out);
  game_install_key(out, first, "build");
  build.serialize(out);
  game_install_key(out, first, "alreadyAdded");
  write_install_flag(already_added, out);
  out += '}';
}

core_types::DeployPreference core_deploy_preference(DeployMethodPreference method) {
  const auto& names = json::Vocabulary<core_types::DeployPreference>::names;
  const auto named = std::ranges::find(names, method.text());
  return static_cast<core_types::DeployPreference>(named - names.begin());
}

core_types::GameBuildState core_build_state(const GameBuildState& build) {
  // Both enumerations list known, unknown and prerelease in that order.
  return {build.version, static_cast<core_types::BuildStatus>(static_cast<BuildStatus::Value>(build.status))};
}

json::JsonValue to_value(const core::GameInstallView& view) {
  json::Object o;
  o.insert_or_assign("id", view.id);
  GameStore::field_to_value(view.store, o);
  o.insert_or_assign("root", view.root);
  GameBuildState::field_to_value(view.build, o);
  o.insert_or_assign("deployMethod", json::name_of(view.deploy_method));
  o.insert_or_assign("active", view.active);
  o.insert_or_assign("ready", view.ready);
  o.insert_or_assign("running", view.running);
  o.insert_or_assign("gsdRevision", view.gsd_revision ? json::JsonValue(*view.gsd_revision) : json::JsonValue(nullptr));
  if (view.previous_build) o.insert_or_assign("previousBuild", *view.previous_build);
  if (view.launch_method) o.insert_or_assign("launchMethod", *view.launch_method);
  o.insert_or_assign("stagingRoot", view.staging_root);
  if (view.staging_same_volume != core::SameVolume::Unknown) {
    o.insert_or_assign("stagingSameVolume", view.staging_same_volume == core::SameVolume::Yes);
  }
  return json::JsonValue(std::move(o));
}

json::JsonValue to_value(const core::DetectedInstall& view) {
  json::Object o;
  GameStore::field_to_value(view.store, o);
  o.insert_or_assign("root", view.root);
  GameBuildState::field_to_value(view.build, o);
  o.insert_or_assign("alreadyAdded", view.already_added);
  return json::JsonValue(std::move(o));
}

std::expected<GameInstall, AppError> reshape_game_install(const core::GameInstallView& view) {
  auto install = GameInstall::deserialize(to_value(view));
  if (!install) return std::unexpected(unexpected_data_shape(install.error()));
  return std::move(*install);
}

std::expected<std::vector<GameInstall>, AppError> reshape_game_installs(const std::vector<core::GameInstallView>& views) {
  json::Array list;
  list.reserve(views.size());
  for (const auto& view : views) list.push_back(to_value(view));
  std::vector<GameInstall> installs;
  installs.reserve(views.size());
  auto read = json::read_value(json::JsonValue(std::move(list)), [&](json::Reader& reader) {
    return reader.read_sequence("a sequence", [&](json::Reader& element) -> json::Status {
      GameInstall install;
      if (auto st = read_by_deserialize(element, install); !st) return st;
      installs.push_back(std::move(install));
      return {};
    });
  });
  if (!read) return std::unexpected(unexpected_data_shape(read.error()));
  return installs;
}

std::expected<std::vector<DetectedInstall>, AppError> reshape_detected_installs(
    const std::vector<core::DetectedInstall>& views) {
  json::Array list;
  list.reserve(views.size());
  for (const auto& view : views) list.push_back(to_value(view));
  return reshape<std::vector<DetectedInstall>>(json::JsonValue(std::move(list)));
}

std::expected<GameState, AppError> reshape_game_state(const core::GameState& state) {
  json::Object o;
  o.insert_or_assign("installId", state.install_id);
  o.insert_or_assign("running", state.running);
  GameBuildState::field_to_value(state.build, o);
  return reshape<GameState>(json::JsonValue(std::move(o)));
}

std::string game_installs_to_json(const std::vector<GameInstall>& installs) {
  return install_json_list(installs);
}

std::string detected_installs_to_json(const std::vector<DetectedInstall>& rows) {
  return install_json_list(rows);
}

std::string game_state_to_json(const GameState& state) {
  std::string out;
  bool first = true;
  out += '{';
  game_install_key(out, first, "installId");
  json::write_string(state.install_id, out);
  game_install_key(out, first, "running");
  write_install_flag(state.running, out);
  game_install_key(out, first, "build");
  state.build.serialize(out);
  out += '}';
  return out;
}

std::string staging_check_to_json(const StagingCheck& check) {
  std::string out;
  bool first = true;
  out += '{';
  game_install_key(out, first, "from");
  json::write_string(check.from, out);
  game_install_key(out, first, "to");
  json::write_string(check.to, out);
  if (check.same_volume) {
    game_install_key(out, first, "sameVolume");
    write_install_flag(*check.same_volume, out);
  }
  game_install_key(out, first, "sizeBytes");
  json::write_unsigned(check.size_bytes, out);
  if (check.free_bytes) {
    game_install_key(out, first, "freeBytes");
    json::write_unsigned(*check.free_bytes, out);
  }
  game_install_key(out, first, "redeploy");
  write_install_flag(check.redeploy, out);
  out += '}';
  return out;
}

}  // namespace qv::backend
