#pragma once
// The web API client of the platform service. The core declares what it calls of it; the application
// wiring hands it an implementation.

namespace qv::core {

class PlatformApi {
 public:
  virtual ~PlatformApi() = default;
};

}  // namespace qv::core
