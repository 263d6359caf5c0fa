#pragma once
// The web API client of the platform service. The core declares what it calls of it; the application
// wiring hands it an implementation.

#include <optional>
#include <string>

#include "qv/core/error.hpp"
#include "qv/core/revocation_fetch.hpp"

namespace qv::core {

class PlatformApi {
 public:
  virtual ~PlatformApi() = default;

  // GET "/v1/revocations", with "If-None-Match" when a tag is given. A list is handed back only
  // after its signature passed the check (accept_signed_revocation_list); one that fails is the
  // platform error 502 "bad_signature".
  virtual CoreResult<RevocationFetch> revocations(const std::optional<std::string>& etag) = 0;
};

}  // namespace qv::core
