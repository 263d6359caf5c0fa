#pragma once
// A catalogue answer of the web service passed through to the page: status, body and, when the
// answer had a readable one, its content type.
#include <cstdint>
#include <optional>
#include <string>

namespace qv::backend {

struct CatalogResponse {
  std::uint16_t status = 0;
  std::string body;
  std::optional<std::string> content_type;
  friend bool operator==(const CatalogResponse&, const CatalogResponse&) = default;
};

}  // namespace qv::backend
