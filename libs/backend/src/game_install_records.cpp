#include "qv/backend/game_install_records.hpp"

#include "qv/backend/studio_records.hpp"
#include "qv/backend/value_writers.hpp"
#include "qv/platform/json/write.hpp"

namespace qv::backend {

namespace {

void game_install_key(std::string& out, bool& first, std::string_view key) {
  if (!std::exchange(first, false)) out += ',';
  json::write_string(key, out);
  out += ':';
}

void write_install_flag(bool value, std::string& out) { out += value ? "true" : "false"; }

void write_game_install(const GameInstall& install, std::string& out) {
  bool first = true;
  out += '{';
  game_install_key(out, first, "id");
  json::write_string(install.id, out);
  game_install_key(out, first, "store");
  json::write_string(json::name_of(install.store), out);
  game_install_key(out, first, "root");
  json::write_string(install.root, out);
  game_install_key(out, first, "build");
  write_game_build_json(install.build, out);
  game_install_key(out, first, "deployMethod");
  json::write_string(json::name_of(install.deploy_method), out);
  game_install_key(out, first, "active");
  write_install_flag(install.active, out);
  game_install_key(out, first, "ready");
  write_install_flag(install.ready, out);
  game_install_key(out, first, "running");
  write_install_flag(install.running, out);
  game_install_key(out, first, "gsdRevision");
  if (install.gsd_revision) {
    json::write_unsigned(*install.gsd_revision, out);
  } else {
    out += "null";
  }
  if (install.previous_build) {
    game_install_key(out, first, "previousBuild");
    json::write_string(*install.previous_build, out);
  }
  if (install.launch_method) {
    game_install_key(out, first, "launchMethod");
    json::write_string(*install.launch_method, out);
  }
  game_install_key(out, first, "stagingRoot");
  json::write_string(install.staging_root, out);
  if (install.staging_same_volume) {
    game_install_key(out, first, "stagingSameVolume");
    write_install_flag(*install.staging_same_volume, out);
  }
  out += '}';
}

void write_detected_install(const DetectedInstall& row, std::string& out) {
  bool first = true;
  out += '{';
  game_install_key(out, first, "store");
  json::write_string(json::name_of(row.store), out);
  game_install_key(out, first, "root");
  json::write_string(row.root, out);
  game_install_key(out, first, "build");
  write_game_build_json(row.build, out);
  game_install_key(out, first, "alreadyAdded");
  write_install_flag(row.already_added, out);
  out += '}';
}

template <class T, class Write>
std::string install_json_list(const std::vector<T>& items, Write write) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    write(items[i], out);
  }
  out += ']';
  return out;
}

}  // namespace

json::Value game_install_value(const core::GameInstall& view) {
  json::Object o;
  o.insert_or_assign("id", view.id);
  o.insert_or_assign("store", json::name_of(view.store));
  o.insert_or_assign("root", view.root);
  o.insert_or_assign("build", game_build_to_json(view.build));
  o.insert_or_assign("deployMethod", json::name_of(view.deploy_method));
  o.insert_or_assign("active", view.active);
  o.insert_or_assign("ready", view.ready);
  o.insert_or_assign("running", view.running);
  o.insert_or_assign("gsdRevision", view.gsd_revision ? json::Value(*view.gsd_revision) : json::Value(nullptr));
  if (view.previous_build) o.insert_or_assign("previousBuild", *view.previous_build);
  if (view.launch_method) o.insert_or_assign("launchMethod", *view.launch_method);
  o.insert_or_assign("stagingRoot", view.staging_root);
  if (view.staging_same_volume != core::SameVolume::Unknown) {
    o.insert_or_assign("stagingSameVolume", view.staging_same_volume == core::SameVolume::Yes);
  }
  return json::Value(std::move(o));
}

json::Value detected_install_value(const core::DetectedInstall& view) {
  json::Object o;
  o.insert_or_assign("store", json::name_of(view.store));
  o.insert_or_assign("root", view.root);
  o.insert_or_assign("build", game_build_to_json(view.build));
  o.insert_or_assign("alreadyAdded", view.already_added);
  return json::Value(std::move(o));
}

std::expected<GameInstall, AppError> reshape_game_install(const core::GameInstall& view) {
  return reshape<GameInstall>(game_install_value(view));
}

std::expected<std::vector<GameInstall>, AppError> reshape_game_installs(const std::vector<core::GameInstall>& views) {
  json::Array list;
  list.reserve(views.size());
  for (const auto& view : views) list.push_back(game_install_value(view));
  return reshape<std::vector<GameInstall>>(json::Value(std::move(list)));
}

std::expected<std::vector<DetectedInstall>, AppError> reshape_detected_installs(
    const std::vector<core::DetectedInstall>& views) {
  json::Array list;
  list.reserve(views.size());
  for (const auto& view : views) list.push_back(detected_install_value(view));
  return reshape<std::vector<DetectedInstall>>(json::Value(std::move(list)));
}

std::expected<GameState, AppError> reshape_game_state(const core::GameState& state) {
  json::Object o;
  o.insert_or_assign("installId", state.install_id);
  o.insert_or_assign("running", state.running);
  o.insert_or_assign("build", game_build_to_json(state.build));
  return reshape<GameState>(json::Value(std::move(o)));
}

void write_game_build_json(const core_types::GameBuildState& build, std::string& out) {
  out += "{\"version\":";
  if (build.version) {
    json::write_string(*build.version, out);
  } else {
    out += "null";
  }
  out += ",\"status\":";
  json::write_string(json::name_of(build.status), out);
  out += '}';
}

std::string game_install_to_json(const GameInstall& install) {
  std::string out;
  write_game_install(install, out);
  return out;
}

std::string game_installs_to_json(const std::vector<GameInstall>& installs) {
  return install_json_list(installs, write_game_install);
}

std::string detected_installs_to_json(const std::vector<DetectedInstall>& rows) {
  return install_json_list(rows, write_detected_install);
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
  write_game_build_json(state.build, out);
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
