#pragma once
// Bringing the active definition up to date with the web service.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "qv/gsd/error.hpp"
#include "qv/gsd/service.hpp"

namespace qv::gsd {

// Why a refresh kept the last-known-good definition.
struct RefreshFailure {
  enum class Kind : std::uint8_t { Offline, Status, Rejected };
  Kind kind = Kind::Rejected;
  std::uint16_t status = 0;  // for Status
  bool operator==(const RefreshFailure&) const = default;
  std::string debug() const;  // "Offline", "Status(404)", "Rejected"
};

struct RefreshOutcome {
  struct Unchanged {
    std::uint64_t revision = 0;
    bool operator==(const Unchanged&) const = default;
  };
  struct Updated {
    std::optional<std::uint64_t> from;
    std::uint64_t to = 0;
    bool operator==(const Updated&) const = default;
  };
  struct KeptLastKnownGood {
    std::uint64_t revision = 0;
    std::string error;
    RefreshFailure failure;
    bool operator==(const KeptLastKnownGood&) const = default;
  };
  struct AppTooOld {
    std::optional<std::uint64_t> revision;
    std::uint64_t offered = 0;
    std::string min_app_version;
    bool operator==(const AppTooOld&) const = default;
  };
  std::variant<Unchanged, Updated, KeptLastKnownGood, AppTooOld> value;
  bool operator==(const RefreshOutcome&) const = default;
  std::string debug() const;
};

struct GsdChange {
  std::optional<std::uint64_t> previous_revision;
  std::uint64_t revision = 0;
  bool changed = false;
  bool operator==(const GsdChange&) const = default;
  // "GsdChange { previous_revision: Some(5), revision: 6, changed: true }"
  std::string debug() const;
};

// The class of a refresh failure: transport, 429 and 5xx are Offline; other statuses Status;
// everything else Rejected.
RefreshFailure classify_refresh_failure(const GsdError& error);

// Fetches, verifies and activates a newer revision of the service's game and channel. A failure
// while a definition is active becomes KeptLastKnownGood; without one the error is the answer.
// Blocks while the web service answers; no lock is held meanwhile.
GsdResult<RefreshOutcome> refresh_gsd(GsdService& service, const std::optional<std::string>& access_token);

// The port's view of a refresh answer.
core_types::CoreResult<GsdChange> refresh_answer_to_change(const GsdResult<RefreshOutcome>& answer);

}  // namespace qv::gsd
