#pragma once
// The check of the game folder against the last deploy: ok exactly when nothing changed.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qv/core_types/deploy/deploy_port.hpp"

namespace qv::backend {

// "missing", "modified", "unexpected".
enum class DeployChangeKind : std::uint8_t { modified, missing, unexpected };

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

std::string_view deploy_change_kind_name(DeployChangeKind kind);

// The drifted files (a file gone or its source gone: missing; changed: modified), then the
// unexpected files, each as "{root}:/{path}"; sorted by the bytes of the path, keeping that order
// among equal paths, with a change equal in path and kind to the one before it dropped.
DeployVerifyReport deploy_verify_report(const std::vector<core_types::DriftFinding>& drifted,
                                        const std::vector<core_types::DeployTarget>& unexpected);

}  // namespace qv::backend
