#pragma once
// The enumerations of the page's game-install records: where an install came from (GameStore),
// how far its build was identified (BuildStatus) and how mod files are placed into its game
// folder (DeployMethodPreference). Each is a small class over its values, so that it carries its
// JSON readers; it converts to and from its values like an enumeration. Each reads exactly its
// lower-case texts, as a string or as an object whose only member is the text with null, and
// refuses any other text with a message that lists its texts in order.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "qv/core_types/library/library_enums.hpp"
#include "qv/platform/json/reader.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::backend {

class GameStore {
 public:
  enum Value : std::uint8_t { Steam, Epic, Rockstar, Manual };
  static constexpr std::array<std::string_view, 4> names{"steam", "epic", "rockstar", "manual"};

  constexpr GameStore() noexcept = default;
  constexpr GameStore(Value value) noexcept : value_(value) {}  // NOLINT: converts by design
  constexpr operator Value() const noexcept { return value_; }  // NOLINT: converts by design

  [[nodiscard]] constexpr std::string_view text() const noexcept { return names[value_]; }

  static json::Result<GameStore> deserialize(const json::JsonValue& value);
  // The value of a record's "store" member, as JSON text.
  void write_field(std::string& out) const;
  // The core's store, by its text, as the "store" member of a record's JSON value.
  static void field_to_value(core_types::InstallStore store, json::Object& out);

 private:
  Value value_ = Manual;
};

class BuildStatus {
 public:
  enum Value : std::uint8_t { Known, Unknown, Prerelease };
  static constexpr std::array<std::string_view, 3> names{"known", "unknown", "prerelease"};

  constexpr BuildStatus() noexcept = default;
  constexpr BuildStatus(Value value) noexcept : value_(value) {}  // NOLINT: converts by design
  constexpr operator Value() const noexcept { return value_; }    // NOLINT: converts by design

  [[nodiscard]] constexpr std::string_view text() const noexcept { return names[value_]; }

  static json::Result<BuildStatus> deserialize(const json::JsonValue& value);

 private:
  Value value_ = Unknown;
};

class DeployMethodPreference {
 public:
  enum Value : std::uint8_t { Auto, Hardlink, Copy, Symlink };
  static constexpr std::array<std::string_view, 4> names{"auto", "hardlink", "copy", "symlink"};

  constexpr DeployMethodPreference() noexcept = default;
  constexpr DeployMethodPreference(Value value) noexcept : value_(value) {}  // NOLINT: converts by design
  constexpr operator Value() const noexcept { return value_; }               // NOLINT: converts by design

  [[nodiscard]] constexpr std::string_view text() const noexcept { return names[value_]; }

  // A record's "deployMethod" member.
  static json::Result<DeployMethodPreference> deserialize(const json::JsonValue& value);
  // The "method" argument of the command that changes an install's deploy method.
  static json::Result<DeployMethodPreference> from_argument(const json::JsonValue& value);

 private:
  Value value_ = Auto;
};

}  // namespace qv::backend
