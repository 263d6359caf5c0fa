#pragma once
// The records of a resumable upload: one acknowledged part, the reply that starts an upload and
// the status of the uploaded version while the service processes it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qv/net/client/field_readers.hpp"

#include "qv/platform/json/record.hpp"

namespace qv::net {

struct UploadPart {
  std::uint32_t n = 0;  // the part's number
  std::string etag;     // the service's tag of the stored part, unchanged
  bool operator==(const UploadPart&) const = default;
};

// The reply to POST "/v1/versions/{id}/uploads".
struct UploadStartResponse {
  std::string upload_id;
  std::uint64_t part_size = 0;
  std::uint32_t part_count = 0;
  std::vector<UploadPart> received_parts;
  bool operator==(const UploadStartResponse&) const = default;
};

// The answer to GET "/v1/versions/{id}/status" as the upload flow reads it: "id" and "status"
// required; "review" (null gives none) held whole for its note. Its other members are skipped.
// The status of a version as the service answers it. Only "status" and "review" decide anything;
// the other members are read (so that one given twice fails, and the positional form keeps its
// places) and not looked at.
struct VersionStatus {
  std::string id;
  std::string status;
  std::optional<json::JsonValue> steps;
  std::optional<json::JsonValue> validation;
  std::optional<json::JsonValue> scan;
  std::optional<json::JsonValue> review;
  std::optional<json::JsonValue> version;
  bool operator==(const VersionStatus&) const = default;
};

// An array of UploadPart; null and other values fail with invalid type, expected "a sequence".
json::Status read_upload_part_list(json::Reader& r, std::vector<UploadPart>& out);

// {"n":<number>,"etag":"<tag>"}
void write_upload_part(const UploadPart& part, std::string& out);

}  // namespace qv::net

template <>
struct qv::json::Record<qv::net::UploadPart> {
  using R = qv::net::UploadPart;
  static constexpr std::string_view name = "UploadPart";
  // An acknowledged part is one JSON object, nothing else, as the part's record has it; the client's
  // general rule that a record may also come as an array of its values gives way to it here.
  static constexpr bool array_form = false;
  static constexpr auto fields = std::tuple{json::field("n", &R::n), json::field("etag", &R::etag)};
};

template <>
struct qv::json::Record<qv::net::UploadStartResponse> {
  using R = qv::net::UploadStartResponse;
  static constexpr std::string_view name = "UploadStartResponse";
  static constexpr auto fields = std::tuple{
      json::field("uploadId", &R::upload_id),
      json::field("partSize", &R::part_size),
      json::field("partCount", &R::part_count),
      json::field("receivedParts", &R::received_parts, json::or_default, qv::net::read_upload_part_list),
  };
};

template <>
struct qv::json::Record<qv::net::VersionStatus> {
  using R = qv::net::VersionStatus;
  static constexpr std::string_view name = "VersionStatus";
  static constexpr auto fields = std::tuple{
      json::field("id", &R::id),
      json::field("status", &R::status),
      json::field("steps", &R::steps, json::or_default, qv::net::read_optional_json_value),
      json::field("validation", &R::validation, json::or_default, qv::net::read_optional_json_value),
      json::field("scan", &R::scan, json::or_default, qv::net::read_optional_json_value),
      json::field("review", &R::review, json::or_default, qv::net::read_optional_json_value),
      json::field("version", &R::version, json::or_default, qv::net::read_optional_json_value),
  };
};
