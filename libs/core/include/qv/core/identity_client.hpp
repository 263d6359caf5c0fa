#pragma once
// The sign-in client of the identity service. The core declares what it calls of it; the application
// wiring hands it an implementation.

namespace qv::core {

class IdentityClient {
 public:
  virtual ~IdentityClient() = default;
};

}  // namespace qv::core
