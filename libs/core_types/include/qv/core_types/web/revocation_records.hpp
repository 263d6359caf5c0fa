#pragma once
// The web service's list of revoked package versions as the core keeps it in the library settings
// "revocations.list" and "revocations.reinstated", with the rule that ties a revocation to an
// installed version.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/core_types/common/digest.hpp"
#include "qv/manifest/versions/mod_ref.hpp"
#include "qv/platform/json/error.hpp"
#include "qv/platform/json/value.hpp"
#include "qv/platform/time.hpp"

namespace qv::core_types {

inline constexpr std::string_view kRevocationsListKey = "revocations.list";
inline constexpr std::string_view kRevocationsReinstatedKey = "revocations.reinstated";

// Ordered: low < high < critical.
enum class RevocationSeverity : std::uint8_t { Low, High, Critical };

// "low", "high", "critical".
std::string_view revocation_severity_name(RevocationSeverity severity);
// "low" and "high" are themselves; every other name, empty or unfamiliar ones included, is critical.
RevocationSeverity revocation_severity_from_name(std::string_view name);

struct Revocation {
  std::string file_sha256;  // hexadecimal text as given, letter case kept
  std::string version_id;
  std::string reason;
  RevocationSeverity severity = RevocationSeverity::Critical;
  std::string created_at;                  // kept as given, not parsed
  std::optional<std::string> withdrawn_at;  // set once the service withdrew the revocation

  bool active() const { return !withdrawn_at.has_value(); }
  // The same version id (exact text), or, only for a version with a package SHA-256, that digest
  // equal to `file_sha256` trimmed of white space, ASCII letter case ignored.
  bool matches(std::string_view installed_version_id, const std::optional<Digest>& package_sha256) const;
  bool operator==(const Revocation&) const = default;
};

struct RevocationList {
  std::string generated_at;  // kept as given
  std::vector<Revocation> items;
  std::string key_id;  // the key that signed the list; empty when not given

  // Whether this (fetched) list is older than `stored`: its generatedAt is strictly earlier than
  // the newest createdAt or withdrawnAt of the stored items. Texts that do not read as date-times
  // take no part; a generatedAt that does not read is never older.
  bool predates(const RevocationList& stored) const;
  bool operator==(const RevocationList&) const = default;
};

// The value of the setting "revocations.list".
struct StoredRevocations {
  RevocationList list;
  std::optional<std::string> etag;
  platform::TimePoint checked_at{};
  bool operator==(const StoredRevocations&) const = default;
};

// A revocation of an installed version that the service withdrew.
struct ReinstatedNotice {
  std::string install;
  manifest::RefParts ref;
  std::string version_id;
  std::string reason;
  RevocationSeverity severity = RevocationSeverity::Critical;
  std::string revoked_at;
  std::string withdrawn_at;
  bool operator==(const ReinstatedNotice&) const = default;
};

// Readers from the settings' JSON values; the error is the reader's text.
std::expected<StoredRevocations, json::Error> stored_revocations_from_json_value(const json::JsonValue& value);
// The whole array of "revocations.reinstated"; one element that does not read fails the list.
std::expected<std::vector<ReinstatedNotice>, json::Error> reinstated_notices_from_json_value(const json::JsonValue& value);

// Writers to JSON values. An absent etag is written as null; an absent withdrawnAt leaves its key out.
json::JsonValue revocation_to_json_value(const Revocation& revocation);
json::JsonValue revocation_list_to_json_value(const RevocationList& list);
json::JsonValue stored_revocations_to_json_value(const StoredRevocations& stored);
json::JsonValue reinstated_notice_to_json_value(const ReinstatedNotice& notice);
json::JsonValue reinstated_notices_to_json_value(const std::vector<ReinstatedNotice>& notices);

}  // namespace qv::core_types
