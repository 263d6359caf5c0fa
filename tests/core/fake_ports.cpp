// The definition and deploy port fakes' bodies, compiled once instead of in every test file that
// includes them.
#include "fake_ports.hpp"

#include <expected>

namespace qv::core::test {

CoreResult<gsd::model::Gsd> FakeGsdPort::definition_for(std::string_view game) const {
  asked_game = std::string(game);
  if (failure) return std::unexpected(*failure);
  return view;
}
std::optional<bool> FakeGsdPort::direct_launch_after_failure(std::string_view, std::span<const std::uint32_t> build) const {
  asked_build.assign(build.begin(), build.end());
  return failure_direct_launch;
}
asio::awaitable<CoreResult<gsd::GsdChange>> FakeGsdPort::refresh() {
  co_return std::unexpected(CoreError::internal("not in tests"));
}
CoreResult<gsd::EvaluatedRoots> FakeGsdPort::evaluate_install(const gsd::model::Gsd& v,
                                                              const gsd::InstallLocation& install) const {
  evaluated = v;
  auto roots = gsd::evaluate_roots(v, install, folders);
  if (!roots) return std::unexpected(gsd::gsd_error_to_core(roots.error()));
  return *roots;
}

std::vector<DeployIssue> FakeDeployPort::preflight(const CorePlan&, const GameInstallRecord&) { return {}; }
CoreResult<std::vector<DeployTarget>> FakeDeployPort::existing_originals(
    const GameInstallRecord&, const std::map<TargetRoot, std::filesystem::path>& roots,
    const std::vector<DeployTarget>& targets) {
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
CoreResult<DeployedState> FakeDeployPort::apply(const CorePlan&, const GameInstallRecord&, const ProgressFn&,
                                                const CancelToken&) {
  return std::unexpected(CoreError::internal("not in tests"));
}
CoreResult<RecoveryOutcome> FakeDeployPort::recover(const GameInstallRecord&) { return RecoveryOutcome{}; }
CoreResult<DeployedState> FakeDeployPort::deployed_files(const GameInstallRecord& install) {
  if (deployed_failure) return std::unexpected(*deployed_failure);
  if (unreadable.contains(install.id)) return std::unexpected(CoreError::internal("journal unreadable"));
  if (auto it = deployed_by_install.find(install.id); it != deployed_by_install.end()) return it->second;
  return deployed;
}
CoreResult<std::vector<DriftFinding>> FakeDeployPort::drift(const GameInstallRecord&) { return drifted; }
CoreResult<std::vector<DeployTarget>> FakeDeployPort::unexpected_files(const GameInstallRecord&) {
  return std::vector<DeployTarget>{};
}
CoreResult<std::vector<DeployTarget>> FakeDeployPort::undeployed_leftovers(const GameInstallRecord&) {
  return std::vector<DeployTarget>{};
}

}  // namespace qv::core::test
