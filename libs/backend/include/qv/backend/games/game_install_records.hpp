#pragma once
// The game installs as the page sees them: a registered install (GameInstall), a game folder that
// detection found (DetectedInstall), whether an install's game runs (GameState) and the
// answer of the library-folder check (StagingCheck), with their compact JSON texts.
//
// The core describes an install with a 64-bit definition revision; the page's record holds 32
// bits. The core's record reaches the page's through its JSON value and the page's reader
// (`reshape_game_install`), so a value the page's record cannot hold is INTERNAL
// "unexpected data shape: {}" instead of a wrong number.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/backend/games/game_install_enums.hpp"
#include "qv/backend/library/staging_check.hpp"
#include "qv/backend/shared/app_error.hpp"
#include "qv/backend/shared/record_part_readers.hpp"
#include "qv/core/games/game_installs.hpp"
#include "qv/core_types/library/library_enums.hpp"
#include "qv/platform/json/record.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::backend {

// The build identified in a game folder: its dotted version (none when no version was
// identified) and how far it was identified.
struct GameBuildState {
  std::optional<std::string> version;
  BuildStatus status;

  // "status" required, "version" missing or null for none, other keys skipped.
  static json::Result<GameBuildState> deserialize(const json::JsonValue& value);
  // {"version":<string or null>,"status":...}
  void serialize(std::string& out) const;
  // The core's build as the "build" member of a record's JSON value (game_build_to_json).
  static void field_to_value(const core_types::GameBuildState& build, json::Object& out);
  friend bool operator==(const GameBuildState&, const GameBuildState&) = default;
};

// A registered install; members in the order of its JSON text.
struct GameInstall {
  std::string id;
  GameStore store;
  std::string root;
  GameBuildState build;
  DeployMethodPreference deploy_method;
  bool active = false;
  bool ready = false;
  bool running = false;
  std::optional<std::uint32_t> gsd_revision;       // written as null when absent
  std::optional<std::string> previous_build;       // left out when absent
  std::optional<std::string> launch_method;        // left out when absent
  std::string staging_root;                        // "" when the key is missing
  std::optional<bool> staging_same_volume;         // left out when undetermined

  // Keys matched exactly, others skipped, a repeated key refused; "id" to "running" required;
  // "gsdRevision" (a whole number up to 4294967295), "previousBuild", "launchMethod" and
  // "stagingSameVolume" missing or null for none; "stagingRoot" "" when missing.
  static json::Result<GameInstall> deserialize(const json::JsonValue& value);
  // Compact JSON text, members in order: "gsdRevision" a number or null, the other absent
  // members left out.
  void write_json(std::string& out) const;
  friend bool operator==(const GameInstall&, const GameInstall&) = default;
};

// A game folder found on this computer.
struct DetectedInstall {
  GameStore store;
  std::string root;
  GameBuildState build;
  bool already_added = false;

  // {"store","root","build","alreadyAdded"}, without whitespace.
  void write_json(std::string& out) const;
  friend bool operator==(const DetectedInstall&, const DetectedInstall&) = default;
};

// Whether the game of an install runs, with the install's build: the answer of play and the
// payload of "game://state".
struct GameState {
  std::string install_id;
  bool running = false;
  GameBuildState build;
  friend bool operator==(const GameState&, const GameState&) = default;
};

// The core's view of an install, or of a detected folder, as a JSON value under the page's keys:
// "previousBuild", "launchMethod" and "stagingSameVolume" left out when absent, "gsdRevision" null.
// These are the records' `to_value` (GameInstallView::to_value): free functions here, since the
// records are the core's and their writers (GameStore::field_to_value, game_build_to_json) are
// this library's, which the core cannot call.
json::JsonValue to_value(const core::GameInstallView& view);
json::JsonValue to_value(const core::DetectedInstall& view);

// The core's records read back as the page's; one bad element fails the whole list.
std::expected<GameInstall, AppError> reshape_game_install(const core::GameInstallView& view);
std::expected<std::vector<GameInstall>, AppError> reshape_game_installs(const std::vector<core::GameInstallView>& views);
std::expected<std::vector<DetectedInstall>, AppError> reshape_detected_installs(
    const std::vector<core::DetectedInstall>& views);
// The core's game state written as {"installId", "running", "build"} and read back.
std::expected<GameState, AppError> reshape_game_state(const core::GameState& state);

// The core's deploy method preference of the same name.
core_types::DeployPreference core_deploy_preference(DeployMethodPreference method);
// The page's build as the core's, the form game_build_to_json writes.
core_types::GameBuildState core_build_state(const GameBuildState& build);

// Compact JSON texts, members in declared order.
std::string game_installs_to_json(const std::vector<GameInstall>& installs);
std::string detected_installs_to_json(const std::vector<DetectedInstall>& rows);
// {"installId","running","build"}: whether the game of an install runs, as the play command
// answers it.
std::string game_state_to_json(const GameState& state);
// "from", "to", "sameVolume" (left out when undetermined), "sizeBytes", "freeBytes" (left out
// when undetermined), "redeploy".
std::string staging_check_to_json(const StagingCheck& check);

}  // namespace qv::backend

template <>
struct qv::json::Vocabulary<qv::core_types::InstallStore> {
  static constexpr std::array<std::string_view, 4> names{"steam", "epic", "rockstar", "manual"};
};
template <>
struct qv::json::Vocabulary<qv::core_types::DeployPreference> {
  static constexpr std::array<std::string_view, 4> names{"auto", "hardlink", "copy", "symlink"};
};

template <>
struct qv::json::Record<qv::backend::GameBuildState> {
  using R = qv::backend::GameBuildState;
  static constexpr std::string_view name = "GameBuildState";
  static constexpr auto fields = std::tuple{
      json::field("version", &R::version),
      json::field("status", &R::status, json::required, qv::backend::read_by_deserialize<qv::backend::BuildStatus>),
  };
};

template <>
struct qv::json::Record<qv::backend::GameInstall> {
  using R = qv::backend::GameInstall;
  static constexpr std::string_view name = "GameInstall";
  static constexpr auto fields = std::tuple{
      json::field("id", &R::id),
      json::field("store", &R::store, json::required, qv::backend::read_by_deserialize<qv::backend::GameStore>),
      json::field("root", &R::root),
      json::field("build", &R::build, json::required, qv::backend::read_by_deserialize<qv::backend::GameBuildState>),
      json::field("deployMethod", &R::deploy_method, json::required,
                  qv::backend::read_by_deserialize<qv::backend::DeployMethodPreference>),
      json::field("active", &R::active),
      json::field("ready", &R::ready),
      json::field("running", &R::running),
      json::field("gsdRevision", &R::gsd_revision),
      json::field("previousBuild", &R::previous_build),
      json::field("launchMethod", &R::launch_method),
      json::field("stagingRoot", &R::staging_root, json::or_default),
      json::field("stagingSameVolume", &R::staging_same_volume),
  };
};

template <>
struct qv::json::Record<qv::backend::GameState> {
  using R = qv::backend::GameState;
  static constexpr std::string_view name = "GameState";
  static constexpr auto fields = std::tuple{
      json::field("installId", &R::install_id),
      json::field("running", &R::running),
      json::field("build", &R::build, json::required, qv::backend::read_by_deserialize<qv::backend::GameBuildState>),
  };
};

template <>
struct qv::json::Record<qv::backend::DetectedInstall> {
  using R = qv::backend::DetectedInstall;
  static constexpr std::string_view name = "DetectedInstall";
  static constexpr auto fields = std::tuple{
      json::field("store", &R::store, json::required, qv::backend::read_by_deserialize<qv::backend::GameStore>),
      json::field("root", &R::root),
      json::field("build", &R::build, json::required, qv::backend::read_by_deserialize<qv::backend::GameBuildState>),
      json::field("alreadyAdded", &R::already_added),
  };
};
