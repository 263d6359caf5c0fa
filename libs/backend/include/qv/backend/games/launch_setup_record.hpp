#pragma once
// How one game install will be started, as the page receives it (LaunchSetup): the chosen launch
// method, its program, what blocks a start, whether the build starts without a method, the
// launcher folder and a newer copy of the method awaiting review. The core's record reaches it
// through its JSON value and this record's reader (`reshape_launch_setup`).
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/backend/shared/app_error.hpp"
#include "qv/backend/games/launch_method_json.hpp"
#include "qv/core/games/launch_setup.hpp"
#include "qv/game/launch_types.hpp"
#include "qv/platform/json/record.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::backend {

// What blocks a start, as the page knows it. The core declares the same eleven names with
// methodRequired first (game::LaunchIssueCode); only the names travel between the two, so each
// side keeps its own order and the reshape maps them by name.
enum class LaunchIssueCode : std::uint8_t {
  NativePrerequisiteMissing,
  MethodRequired,
  BuildUnsupported,
  ProgramMissing,
  ProgramNotFound,
  ProgramInvalid,
  ProgramRunning,
  GameExeMissing,
  DefinitionInvalid,
  Revoked,
  CheckFailed,
};

struct LaunchIssue {
  LaunchIssueCode code = LaunchIssueCode::CheckFailed;
  std::string message;
  friend bool operator==(const LaunchIssue&, const LaunchIssue&) = default;
};

struct LaunchSetup {
  std::string install_id;
  std::optional<LaunchMethod> method;
  std::optional<std::string> program;
  std::vector<LaunchIssue> issues;
  bool ready = false;
  bool direct_launch = true;
  std::optional<std::string> launcher_root;
  std::optional<LaunchMethod> update;
  friend bool operator==(const LaunchSetup&, const LaunchSetup&) = default;
};

// The core's record under the page's keys, "method" and "update" as launch method values.
json::JsonValue launch_setup_value(const core::LaunchSetup& setup);
std::expected<LaunchSetup, AppError> reshape_launch_setup(const core::LaunchSetup& setup);

}  // namespace qv::backend

template <>
struct qv::json::Vocabulary<qv::backend::LaunchIssueCode> {
  static constexpr std::array<std::string_view, 11> names{
      "nativePrerequisiteMissing", "methodRequired", "buildUnsupported",  "programMissing", "programNotFound", "programInvalid",
      "programRunning",            "gameExeMissing", "definitionInvalid", "revoked",        "checkFailed"};
};

template <>
struct qv::json::Record<qv::backend::LaunchIssue> {
  using R = qv::backend::LaunchIssue;
  static constexpr std::string_view name = "LaunchIssue";
  static constexpr auto fields = std::tuple{
      json::field("code", &R::code),
      json::field("message", &R::message),
  };
};

template <>
struct qv::json::Record<qv::backend::LaunchSetup> {
  using R = qv::backend::LaunchSetup;
  static constexpr std::string_view name = "LaunchSetup";
  static constexpr auto fields = std::tuple{
      json::field("installId", &R::install_id),
      json::field("method", &R::method, json::optional_key, qv::backend::read_optional_launch_method),
      json::field("program", &R::program, json::optional_key),
      json::field("issues", &R::issues),
      json::field("ready", &R::ready),
      json::field("directLaunch", &R::direct_launch),
      json::field("launcherRoot", &R::launcher_root, json::optional_key),
      json::field("update", &R::update, json::optional_key, qv::backend::read_optional_launch_method),
  };
};
