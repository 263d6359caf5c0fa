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
  CoreResult<gsd::model::Gsd> definition_for(std::string_view game) const override {
    asked_game = std::string(game);
    if (failure) return std::unexpected(*failure);
    return view;
  }
  std::optional<bool> direct_launch_after_failure(std::string_view, std::span<const std::uint32_t> build) const override {
    asked_build.assign(build.begin(), build.end());
    return failure_direct_launch;
  }
  asio::awaitable<CoreResult<gsd::GsdChange>> refresh() override {
    co_return std::unexpected(CoreError::internal("not in tests"));
  }
  CoreResult<gsd::EvaluatedRoots> evaluate_install(const gsd::model::Gsd& v,
                                                   const gsd::InstallLocation& install) const override {
    evaluated = v;
    auto roots = gsd::evaluate_roots(v, install, folders);
    if (!roots) return std::unexpected(gsd::gsd_error_to_core(roots.error()));
    return *roots;
  }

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
  std::vector<DeployIssue> preflight(const CorePlan&, const GameInstallRecord&) override { return {}; }
  CoreResult<std::vector<DeployTarget>> existing_originals(const GameInstallRecord&,
                                                           const std::map<TargetRoot, std::filesystem::path>& roots,
                                                           const std::vector<DeployTarget>& targets) override {
    asked_roots = roots;
    asked_targets = targets;
    if (existing_failure) return std::unexpected(*existing_failure);
    std::vector<DeployTarget> out;
    for (const auto& t : targets) {
      for (const auto& e : existing) {
        if (e == t) out.push_back(t);
      }
    }
    return out;
  }
  CoreResult<DeployedState> apply(const CorePlan&, const GameInstallRecord&, const ProgressFn&,
                                  const CancelToken&) override {
    return std::unexpected(CoreError::internal("not in tests"));
  }
  CoreResult<RecoveryOutcome> recover(const GameInstallRecord&) override { return RecoveryOutcome{}; }
  CoreResult<DeployedState> deployed_files(const GameInstallRecord& install,
                                           StagedSources = StagedSources::read) override {
    if (deployed_failure) return std::unexpected(*deployed_failure);
    if (unreadable.contains(install.id)) return std::unexpected(CoreError::internal("journal unreadable"));
    if (auto it = deployed_by_install.find(install.id); it != deployed_by_install.end()) return it->second;
    return deployed;
  }
  CoreResult<std::vector<DriftFinding>> drift(const GameInstallRecord&) override { return drifted; }
  CoreResult<std::vector<DeployTarget>> unexpected_files(const GameInstallRecord&) override {
    return std::vector<DeployTarget>{};
  }
  CoreResult<std::vector<DeployTarget>> undeployed_leftovers(const GameInstallRecord&) override {
    return std::vector<DeployTarget>{};
  }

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
