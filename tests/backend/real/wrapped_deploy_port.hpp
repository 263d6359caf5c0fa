// A deploy port over the real engine whose findings a test can add to.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "qv/core/deploy_port.hpp"

namespace qv::backend::jobtest {

// The real deploy engine with extra preflight issues and leftover files of the test's choice.
class WrappedDeployPort final : public core::DeployPort {
 public:
  explicit WrappedDeployPort(std::shared_ptr<core::DeployPort> inner) : inner_(std::move(inner)) {}
  std::shared_ptr<core::DeployJob> begin_job(const core::GameInstallRecord& install) override {
    return inner_->begin_job(install);
  }
  std::vector<core::DeployIssue> preflight(const core::CorePlan& plan, const core::GameInstallRecord& install) override {
    auto out = inner_->preflight(plan, install);
    out.insert(out.end(), extra_preflight.begin(), extra_preflight.end());
    return out;
  }
  core::CoreResult<std::vector<core::DeployTarget>> existing_originals(
      const core::GameInstallRecord& install, const std::map<core::TargetRoot, std::filesystem::path>& roots,
      const std::vector<core::DeployTarget>& targets) override {
    return inner_->existing_originals(install, roots, targets);
  }
  core::CoreResult<core::DeployedState> apply(const core::CorePlan& plan, const core::GameInstallRecord& install,
                                              const core::ProgressFn& progress, const core::CancelToken& cancel) override {
    return inner_->apply(plan, install, progress, cancel);
  }
  core::CoreResult<core::RecoveryOutcome> recover(const core::GameInstallRecord& install) override {
    return inner_->recover(install);
  }
  core::CoreResult<core::DeployedState> deployed_files(const core::GameInstallRecord& install) override {
    return inner_->deployed_files(install);
  }
  core::CoreResult<std::vector<core::DriftFinding>> drift(const core::GameInstallRecord& install) override {
    return inner_->drift(install);
  }
  core::CoreResult<std::vector<core::DeployTarget>> unexpected_files(const core::GameInstallRecord& install) override {
    return inner_->unexpected_files(install);
  }
  core::CoreResult<std::vector<core::DeployTarget>> undeployed_leftovers(const core::GameInstallRecord& install) override {
    auto found = inner_->undeployed_leftovers(install);
    if (found) found->insert(found->end(), leftovers.begin(), leftovers.end());
    return found;
  }
  std::vector<core::DeployIssue> extra_preflight;
  std::vector<core::DeployTarget> leftovers;

 private:
  std::shared_ptr<core::DeployPort> inner_;
};

}  // namespace qv::backend::jobtest
