// Fakes of the definition and deploy ports for the core's tests.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "qv/core_types/deploy/deploy_port.hpp"
#include "qv/gsd/eval.hpp"
#include "qv/gsd/port.hpp"

namespace qv::core::test {

using namespace qv::core_types;

// Answers one view and evaluates it with fixed known folders; remembers what it was asked.
class FakeGsdPort : public gsd::GsdPort {
 public:
  CoreResult<gsd::model::Gsd> definition_for(std::string_view game) const override;
  std::optional<bool> direct_launch_after_failure(std::string_view, std::span<const std::uint32_t> build) const override;
  asio::awaitable<CoreResult<gsd::GsdChange>> refresh() override;
  CoreResult<gsd::EvaluatedRoots> evaluate_install(const gsd::model::Gsd& v,
                                                   const gsd::InstallLocation& install) const override;

  gsd::model::Gsd view;
  platform::KnownFolderSet folders;
  std::optional<CoreError> failure;
  std::optional<bool> failure_direct_launch;  // what a failure says of starting the build on its own
  mutable std::vector<std::uint32_t> asked_build;
  mutable std::string asked_game;
  mutable std::optional<gsd::model::Gsd> evaluated;
};

// A deploy port with a fixed deployment; `existing` lists the targets present in the game folder
// outside the deployment. Every other operation is unused here.
class FakeDeployPort : public DeployPort {
 public:
  std::vector<DeployIssue> preflight(const CorePlan&, const GameInstallRecord&) override;
  CoreResult<std::vector<DeployTarget>> existing_originals(const GameInstallRecord&,
                                                           const std::map<TargetRoot, std::filesystem::path>& roots,
                                                           const std::vector<DeployTarget>& targets) override;
  CoreResult<DeployedState> apply(const CorePlan&, const GameInstallRecord&, const ProgressFn&,
                                  const CancelToken&) override;
  CoreResult<RecoveryOutcome> recover(const GameInstallRecord&) override;
  CoreResult<DeployedState> deployed_files(const GameInstallRecord& install) override;
  CoreResult<std::vector<DriftFinding>> drift(const GameInstallRecord&) override;
  CoreResult<std::vector<DeployTarget>> unexpected_files(const GameInstallRecord&) override;
  CoreResult<std::vector<DeployTarget>> undeployed_leftovers(const GameInstallRecord&) override;

  DeployedState deployed;                                  // of any install not listed below
  std::map<std::string, DeployedState> deployed_by_install;  // by install id
  std::set<std::string> unreadable;                         // installs whose deployment can't be read
  std::vector<DeployTarget> existing;
  std::vector<DriftFinding> drifted;
  std::optional<CoreError> deployed_failure;
  std::optional<CoreError> existing_failure;
  std::map<TargetRoot, std::filesystem::path> asked_roots;
  std::vector<DeployTarget> asked_targets;
};

}  // namespace qv::core::test
