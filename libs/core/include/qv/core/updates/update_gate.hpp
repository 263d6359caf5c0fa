#pragma once
// The lowest app version that may still change mods, as the program's update feed announces it
// with a release, and the stored gate that each check of the feed updates.
#include <optional>
#include <string_view>
#include <variant>

#include "qv/platform/json/value.hpp"
#include "qv/platform/semver.hpp"

namespace qv::core {

// What a release of the feed says about older versions.
struct UpdateNotice {
  std::optional<platform::Version> min_supported;
  bool critical = false;
  bool forced = false;
  friend bool operator==(const UpdateNotice&, const UpdateNotice&) = default;
};

// Reads the notice of a release: "minSupportedVersion", "min_supported_version", "minSupported"
// (the first that holds a version text; blanks trimmed, one leading "v" removed), "critical" and
// "forced" (booleans, else false). Never fails.
UpdateNotice parse_update_notice(const json::JsonValue& release);

// The notice's minimum; else the release itself when the notice is forced; else none.
std::optional<platform::Version> effective_min_supported(const platform::Version& release, const UpdateNotice& notice);

// What one check of the feed asks of the gate. Also called the gate change where the program's
// update check stores it (clear, set, raise, keep): one type, declared here below both users.
namespace gate_update {
struct Clear {};  // no minimum applies any more
struct Replace {  // the gate takes the release's effective minimum
  platform::Version release;
  UpdateNotice notice;
};
struct Raise {  // the gate takes the release's effective minimum when it is higher
  platform::Version release;
  UpdateNotice notice;
};
struct Keep {};  // the check gave nothing usable
}  // namespace gate_update
// What one program update check does to the gate minimum (`GateChange` to the shell's update
// check and its gate).
using GateUpdate = std::variant<gate_update::Clear, gate_update::Replace, gate_update::Raise, gate_update::Keep>;

// The update check's choice: no version text gives Clear for mode 0, else Keep; a version text
// (trimmed, every leading "v" removed) that is no semantic version gives Keep; a version gives
// Raise for mode 2, else Replace, with the release's notice.
GateUpdate choose_gate_update(const json::JsonValue& release, std::optional<std::string_view> version_text, int mode);

// The stored gate ("minSupported" of "app-update.json"); absent: no gate.
struct UpdateGateState {
  std::optional<platform::Version> min_supported;

  // Applies one check's update; true exactly when the minimum changed (presence or version,
  // build metadata included).
  bool raise_min_supported(const GateUpdate& update);

  friend bool operator==(const UpdateGateState&, const UpdateGateState&) = default;
};

}  // namespace qv::core
