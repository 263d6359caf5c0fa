#pragma once
// Reading the body of a successful answer: as one JSON value or as a declared record. A body that
// does not read is NetError::UnexpectedResponse with the answer's address and the reader's
// message ("{} at line {} column {}").
#include <expected>
#include <string_view>
#include <vector>

#include "qv/net/client/net_error.hpp"
#include "qv/platform/http/http_client.hpp"
#include "qv/platform/json/record.hpp"

namespace qv::net {

std::expected<json::JsonValue, NetError> decode_json_body(const platform::http::Response& response);

// A record that has a reader of its own from JSON text (`static json::Result<T>
// T::deserialize(std::string_view)`) is read by it; any other by its declared mapping.
template <class T>
std::expected<T, NetError> decode_record_body(const platform::http::Response& response) {
  auto record = [&] {
    if constexpr (requires { static_cast<json::Result<T> (*)(std::string_view)>(&T::deserialize); }) {
      return T::deserialize(response.body);
    } else {
      return json::from_text<T>(response.body);
    }
  }();
  if (!record) return std::unexpected(NetError::unexpected_response(response.url, record.error().to_string()));
  return std::move(*record);
}

// An answer that lists records: {"items": [...]}, other keys skipped ("items" required, once).
template <class T>
struct Items {
  std::vector<T> items;
};

template <class T>
std::expected<std::vector<T>, NetError> decode_items_body(const platform::http::Response& response) {
  auto listed = decode_record_body<Items<T>>(response);
  if (!listed) return std::unexpected(std::move(listed.error()));
  return std::move(listed->items);
}

}  // namespace qv::net

template <class T>
struct qv::json::Record<qv::net::Items<T>> {
  static constexpr std::string_view name = "Items";
  static constexpr auto fields = std::tuple{json::field("items", &qv::net::Items<T>::items)};
};
