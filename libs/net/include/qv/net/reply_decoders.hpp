#pragma once
// Reading the body of a successful answer: as one JSON value or as a declared record. A body that
// does not read is NetError::UnexpectedResponse with the answer's address and the reader's
// message ("{} at line {} column {}").
#include <expected>

#include "qv/net/net_error.hpp"
#include "qv/platform/http_client.hpp"
#include "qv/platform/json/record.hpp"

namespace qv::net {

std::expected<json::Value, NetError> decode_json_body(const platform::http::Response& response);

template <class T>
std::expected<T, NetError> decode_record_body(const platform::http::Response& response) {
  auto record = json::from_text<T>(response.body);
  if (!record) return std::unexpected(NetError::unexpected_response(response.url, record.error().to_string()));
  return std::move(*record);
}

}  // namespace qv::net
