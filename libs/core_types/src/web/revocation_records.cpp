#include "qv/core_types/web/revocation_records.hpp"

#include <algorithm>

#include "qv/core_types/common/stored_values.hpp"
#include "qv/core_types/common/ui_json.hpp"
#include "qv/manifest/manifest_reader.hpp"
#include "qv/platform/json/record.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::core_types {

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// A severity is a string; its text itself never fails. The stored list and the stored notices
// write it as a string and read it as one, so the one-member object form other names take is not
// read here.
json::Status read_severity(json::Reader& r, RevocationSeverity& out) {
  auto held = r.read_value();
  if (!held) return std::unexpected(held.error());
  const std::string* name = held->as_string();
  if (name == nullptr) return std::unexpected(r.here(json::invalid_type(json::found_text(*held), "a string")));
  out = revocation_severity_from_name(*name);
  return {};
}

// A withdrawal, when its key stands, is a string (null is no text).
json::Status read_withdrawal(json::Reader& r, std::optional<std::string>& out) {
  std::string text;
  if (auto st = json::read(r, text); !st) return st;
  out = std::move(text);
  return {};
}

template <class T>
std::expected<T, json::Error> read_from_value(const json::JsonValue& value) {
  return json::from_value<T>(value);
}

}  // namespace
}  // namespace qv::core_types

// The stored list is read as the stored form of the revocation list is laid down: "list" and its
// items are objects (no array form), all three keys of "list" stand ("keyId" included), a severity
// is a string and a withdrawal, when its key stands, a string. The looser reading that the record
// descriptions allow (array forms, an absent key id as the empty text, a severity as an object, a
// null withdrawal) would accept values that rule refuses, so it is not taken.
template <>
struct qv::json::Record<qv::core_types::Revocation> {
  using R = qv::core_types::Revocation;
  static constexpr std::string_view name = "Revocation";
  static constexpr auto fields = std::tuple{
      json::field("fileSha256", &R::file_sha256),
      json::field("versionId", &R::version_id),
      json::field("reason", &R::reason),
      json::field("severity", &R::severity, json::required, qv::core_types::read_severity),
      json::field("createdAt", &R::created_at),
      json::field("withdrawnAt", &R::withdrawn_at, json::or_default, qv::core_types::read_withdrawal),
  };
  static constexpr bool array_form = false;
};

template <>
struct qv::json::Record<qv::core_types::RevocationList> {
  using R = qv::core_types::RevocationList;
  static constexpr std::string_view name = "RevocationList";
  static constexpr auto fields = std::tuple{
      json::field("generatedAt", &R::generated_at),
      json::field("items", &R::items),
      json::field("keyId", &R::key_id),
  };
  static constexpr bool array_form = false;
};

template <>
struct qv::json::Record<qv::core_types::StoredRevocations> {
  using R = qv::core_types::StoredRevocations;
  static constexpr std::string_view name = "StoredRevocations";
  static constexpr auto fields = std::tuple{
      json::field("list", &R::list),
      json::field("etag", &R::etag, json::optional_key),
      json::field("checkedAt", &R::checked_at, json::required, qv::core_types::read_date_time),
  };
  static constexpr bool array_form = false;
};

template <>
struct qv::json::Record<qv::core_types::ReinstatedNotice> {
  using R = qv::core_types::ReinstatedNotice;
  static constexpr std::string_view name = "ReinstatedNotice";
  static constexpr auto fields = std::tuple{
      json::field("install", &R::install),
      json::field("ref", &R::ref, json::required, qv::manifest::read_mod_reference),
      json::field("versionId", &R::version_id),
      json::field("reason", &R::reason),
      json::field("severity", &R::severity, json::required, qv::core_types::read_severity),
      json::field("revokedAt", &R::revoked_at),
      json::field("withdrawnAt", &R::withdrawn_at),
  };
};

namespace qv::core_types {

std::string_view revocation_severity_name(RevocationSeverity severity) {
  switch (severity) {
    case RevocationSeverity::Low:
      return "low";
    case RevocationSeverity::High:
      return "high";
    case RevocationSeverity::Critical:
      break;
  }
  return "critical";
}

RevocationSeverity revocation_severity_from_name(std::string_view name) {
  if (name == "low") return RevocationSeverity::Low;
  if (name == "high") return RevocationSeverity::High;
  return RevocationSeverity::Critical;
}

bool Revocation::matches(std::string_view installed_version_id, const std::optional<Digest>& package_sha256) const {
  if (version_id == installed_version_id) return true;
  if (!package_sha256) return false;
  return equal_ignoring_ascii_case(digest_hex(*package_sha256), platform::trim(file_sha256));
}

bool RevocationList::predates(const RevocationList& stored) const {
  std::optional<platform::TimePoint> latest;
  auto consider = [&](std::string_view text) {
    auto t = platform::parse_rfc3339(platform::trim(text));
    if (t && (!latest || *t > *latest)) latest = *t;
  };
  for (const auto& item : stored.items) {
    consider(item.created_at);
    if (item.withdrawn_at) consider(*item.withdrawn_at);
  }
  if (!latest) return false;
  auto generated = platform::parse_rfc3339(platform::trim(generated_at));
  return generated && *generated < *latest;
}

std::expected<StoredRevocations, json::Error> stored_revocations_from_json_value(const json::JsonValue& value) {
  return read_from_value<StoredRevocations>(value);
}
std::expected<std::vector<ReinstatedNotice>, json::Error> reinstated_notices_from_json_value(const json::JsonValue& value) {
  return read_from_value<std::vector<ReinstatedNotice>>(value);
}


json::JsonValue revocation_to_json_value(const Revocation& revocation) {
  json::Object o;
  o.insert_or_assign("fileSha256", revocation.file_sha256);
  o.insert_or_assign("versionId", revocation.version_id);
  o.insert_or_assign("reason", revocation.reason);
  o.insert_or_assign("severity", revocation_severity_name(revocation.severity));
  o.insert_or_assign("createdAt", revocation.created_at);
  // A revocation in force has no withdrawal time, and no key for one: the stored form of the list
  // leaves the key out, where the record's own description would write null.
  if (revocation.withdrawn_at) o.insert_or_assign("withdrawnAt", *revocation.withdrawn_at);
  return o;
}

json::JsonValue revocation_list_to_json_value(const RevocationList& list) {
  json::Array items;
  items.reserve(list.items.size());
  for (const auto& item : list.items) items.push_back(revocation_to_json_value(item));
  json::Object o;
  o.insert_or_assign("generatedAt", list.generated_at);
  o.insert_or_assign("items", std::move(items));
  o.insert_or_assign("keyId", list.key_id);
  return o;
}

json::JsonValue stored_revocations_to_json_value(const StoredRevocations& stored) {
  json::Object o;
  o.insert_or_assign("list", revocation_list_to_json_value(stored.list));
  put_json_opt_str_field(o, "etag", stored.etag);
  o.insert_or_assign("checkedAt", platform::format_rfc3339_auto(stored.checked_at));
  return o;
}

json::JsonValue reinstated_notice_to_json_value(const ReinstatedNotice& notice) {
  json::Object o;
  o.insert_or_assign("install", notice.install);
  o.insert_or_assign("ref", notice.ref.to_string());
  o.insert_or_assign("versionId", notice.version_id);
  o.insert_or_assign("reason", notice.reason);
  o.insert_or_assign("severity", revocation_severity_name(notice.severity));
  o.insert_or_assign("revokedAt", notice.revoked_at);
  o.insert_or_assign("withdrawnAt", notice.withdrawn_at);
  return o;
}

json::JsonValue reinstated_notices_to_json_value(const std::vector<ReinstatedNotice>& notices) {
  json::Array array;
  array.reserve(notices.size());
  for (const auto& n : notices) array.push_back(reinstated_notice_to_json_value(n));
  return array;
}

}  // namespace qv::core_types
