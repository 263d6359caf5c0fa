#pragma once
// The web API's error body: the problem-details members and the API's own code, request id and
// field errors.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/net/client/field_readers.hpp"

namespace qv::net {

struct ProblemDetails {
  std::string type;  // empty when absent
  std::string title;
  std::uint16_t status = 0;  // as the service states it; the answer's own status is what counts
  std::optional<std::string> detail;
  std::optional<std::string> instance;
  std::optional<std::string> code;
  std::optional<std::string> request_id;
  std::optional<std::vector<FieldError>> errors;
  bool operator==(const ProblemDetails&) const = default;
};

// The whole body as problem details (only whitespace may follow).
json::Result<ProblemDetails> read_problem_details(std::string_view body);

// An integer from 0 to 65535 (outside: invalid value, expected u16).
json::Status read_u16(json::Reader& r, std::uint16_t& out);

}  // namespace qv::net

template <>
struct qv::json::Record<qv::net::ProblemDetails> {
  using R = qv::net::ProblemDetails;
  static constexpr std::string_view name = "ProblemDetails";
  static constexpr auto fields = std::tuple{
      json::field("type", &R::type, json::optional_key),
      json::field("title", &R::title),
      json::field("status", &R::status, json::required, qv::net::read_u16),
      json::field("detail", &R::detail, json::or_default, qv::net::read_optional_string),
      json::field("instance", &R::instance, json::or_default, qv::net::read_optional_string),
      json::field("code", &R::code, json::or_default, qv::net::read_optional_string),
      json::field("requestId", &R::request_id, json::or_default, qv::net::read_optional_string),
      json::field("errors", &R::errors, json::or_default, qv::net::read_field_error_list),
  };
};
