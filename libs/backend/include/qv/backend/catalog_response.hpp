#pragma once
// A catalogue answer of the web service passed through to the page: status, content type, body.
#include <cstdint>
#include <string>

namespace qv::backend {

struct CatalogResponse {
  std::uint16_t status = 0;
  std::string content_type;
  std::string body;
  friend bool operator==(const CatalogResponse&, const CatalogResponse&) = default;
};

}  // namespace qv::backend
