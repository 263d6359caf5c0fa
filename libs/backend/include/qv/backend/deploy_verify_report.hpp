#pragma once
// The check of the game folder against the last deploy: ok exactly when nothing changed.
#include <cstdint>
#include <string>
#include <vector>

namespace qv::backend {

// "missing", "modified", "unexpected".
enum class DeployChangeKind : std::uint8_t { missing, modified, unexpected };

struct DeployChange {
  std::string path;
  DeployChangeKind kind = DeployChangeKind::missing;
  friend bool operator==(const DeployChange&, const DeployChange&) = default;
};

struct DeployVerifyReport {
  bool ok = true;
  std::vector<DeployChange> changed;
  friend bool operator==(const DeployVerifyReport&, const DeployVerifyReport&) = default;
};

}  // namespace qv::backend
