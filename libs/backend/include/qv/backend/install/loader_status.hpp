#pragma once
// The mod loaders of the current game install as the mods page shows them: one record per loader
// with its presence ("ok", "missing", "unsupported", "notInstalled"). The page's record has the
// core's members; it is read back from the core's rows written as JSON, so that a row that no
// longer fits is caught here.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/backend/shared/app_error.hpp"
#include "qv/backend/shared/record_part_readers.hpp"
#include "qv/core/deploy/loader_list.hpp"
#include "qv/platform/json/reader.hpp"
#include "qv/platform/json/record.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::backend {

// The state of one loader as the page reads it. It converts to and from its values, so that it
// reads, compares and switches like an enumeration.
class LoaderPresence {
 public:
  enum Value : std::uint8_t { Ok, Missing, Unsupported, NotInstalled };
  static constexpr std::array<std::string_view, 4> names{"ok", "missing", "unsupported", "notInstalled"};

  constexpr LoaderPresence() noexcept = default;
  constexpr LoaderPresence(Value value) noexcept : value_(value) {}  // NOLINT: converts by design
  constexpr operator Value() const noexcept { return value_; }       // NOLINT: converts by design

  [[nodiscard]] constexpr std::string_view text() const noexcept { return names[value_]; }

  // Exactly one of the four texts, or an object with one of them as its only key and null as its
  // value; a text outside the four is refused with a message that lists them.
  static json::Result<LoaderPresence> deserialize(const json::JsonValue& value);
  // The seventh element of a loader given as an array of its values, read with deserialize (the
  // record reader has already told whether the array ended there).
  static json::Status next_element(json::Reader& element, LoaderPresence& out);

 private:
  Value value_ = NotInstalled;
};

// One loader as the page receives it; members in the order of its JSON text.
struct LoaderStatus {
  std::string id;  // after "loader:"
  std::string name;
  std::optional<std::string> ref;
  std::optional<std::string> installed_version;
  bool enabled = false;
  std::optional<std::string> supported_range;
  LoaderPresence status;
  std::optional<std::string> update_available;
  std::vector<std::string> required_by;  // "owner/slug", by owner then slug
  bool unmanaged = false;
  friend bool operator==(const LoaderStatus&, const LoaderStatus&) = default;
};

// The core's rows in their order, or INTERNAL "unexpected data shape: {}".
std::expected<std::vector<LoaderStatus>, AppError> reshape_loader_statuses(const std::vector<core::LoaderEntry>& rows);

// The answer of loaders_list: an array of objects with the ten members in order, absent texts null.
std::string loader_statuses_to_json(const std::vector<LoaderStatus>& rows);

}  // namespace qv::backend

template <>
struct qv::json::Record<qv::backend::LoaderStatus> {
  using R = qv::backend::LoaderStatus;
  static constexpr std::string_view name = "LoaderStatus";
  static constexpr auto fields = std::tuple{
      json::field("id", &R::id),
      json::field("name", &R::name),
      json::field("ref", &R::ref, json::optional_key),
      json::field("installedVersion", &R::installed_version, json::optional_key),
      json::field("enabled", &R::enabled, json::required),
      json::field("supportedRange", &R::supported_range, json::optional_key),
      json::field("status", &R::status, json::required, qv::backend::read_by_deserialize<qv::backend::LoaderPresence>,
                  &qv::backend::LoaderPresence::next_element),
      json::field("updateAvailable", &R::update_available, json::optional_key),
      json::field("requiredBy", &R::required_by, json::required),
      json::field("unmanaged", &R::unmanaged, json::required),
  };
};
