// A deploy port over the real engine whose findings a test can add to.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "qv/core_types/deploy/deploy_port.hpp"

namespace qv::backend::jobtest {

// The real deploy engine with extra preflight issues and leftover files of the test's choice, and a
// step the test runs once, on the deploy's thread, when the next preflight is asked for.
class WrappedDeployPort final : public core_types::DeployPort {
 public:
  explicit WrappedDeployPort(std::shared_ptr<core_types::DeployPort> inner) : inner_(std::move(inner)) {}
  std::shared_ptr<core_types::DeployJob> begin_job(const core_types::GameInstallRecord& install) override {
    return inner_->begin_job(install);
  }
  std::vector<core_types::DeployIssue> preflight(const core_types::CorePlan& plan, const core_types::GameInstallRecord& install) override {
    if (auto step = std::exchange(on_next_preflight, nullptr)) step();
    auto out = inner_->preflight(plan, install);
    out.insert(out.end(), extra_preflight.begin(), extra_preflight.end());
    return out;
  }
  core_types::CoreResult<std::vector<core_types::DeployTarget>> existing_originals(
      const core_types::GameInstallRecord& install, const std::map<core_types::TargetRoot, std::filesystem::path>& roots,
      const std::vector<core_types::DeployTarget>& targets) override {
    return inner_->existing_originals(install, roots, targets);
  }
  core_types::CoreResult<core_types::DeployedState> apply(const core_types::CorePlan& plan, const core_types::GameInstallRecord& install,
                                              const core_types::ProgressFn& progress, const core_types::CancelToken& cancel) override {
    return inner_->apply(plan, install, progress, cancel);
  }
  core_types::CoreResult<core_types::DeploySummary> apply_in_brief(std::shared_ptr<core_types::CorePlan> plan,
                                                                  const core_types::GameInstallRecord& install,
                                                                  const core_types::ProgressFn& progress,
                                                                  const core_types::CancelToken& cancel) override {
    return inner_->apply_in_brief(std::move(plan), install, progress, cancel);
  }
  core_types::CoreResult<core_types::RecoveryOutcome> recover(const core_types::GameInstallRecord& install) override {
    return inner_->recover(install);
  }
  core_types::CoreResult<core_types::DeployedState> deployed_files(const core_types::GameInstallRecord& install) override {
    return inner_->deployed_files(install);
  }
  core_types::CoreResult<std::vector<core_types::DriftFinding>> drift(const core_types::GameInstallRecord& install) override {
    return inner_->drift(install);
  }
  core_types::CoreResult<std::vector<core_types::DeployTarget>> unexpected_files(const core_types::GameInstallRecord& install) override {
    return inner_->unexpected_files(install);
  }
  core_types::CoreResult<std::vector<core_types::DeployTarget>> undeployed_leftovers(const core_types::GameInstallRecord& install) override {
    auto found = inner_->undeployed_leftovers(install);
    if (found) found->insert(found->end(), leftovers.begin(), leftovers.end());
    return found;
  }
  std::vector<core_types::DeployIssue> extra_preflight;
  std::vector<core_types::DeployTarget> leftovers;
  std::function<void()> on_next_preflight;

 private:
  std::shared_ptr<core_types::DeployPort> inner_;
};

}  // namespace qv::backend::jobtest
