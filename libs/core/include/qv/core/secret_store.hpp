#pragma once
// The credential store of the operating system. The core declares what it calls of it; the application
// wiring hands it an implementation.

namespace qv::core {

class SecretStore {
 public:
  virtual ~SecretStore() = default;
};

}  // namespace qv::core
