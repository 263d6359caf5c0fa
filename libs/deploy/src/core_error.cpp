#include "qv/deploy/port.hpp"
#include "qv/deploy/text.hpp"

namespace qv::deploy {

core_types::CoreError DeployError::to_core_error() const {
  const DeployError& e = *this;
  using K = DeployError::Kind;
  switch (e.kind()) {
    case K::Io:
      if (is_permission_denied(e.get_if<DeployError::Io>()->source)) return core_types::CoreError::permission_denied(e.to_text());
      return core_types::CoreError::deploy_failed(e.to_text());
    case K::GameFolderMissing:
      return core_types::CoreError::game_not_found(path_text(e.get_if<DeployError::GameFolderMissing>()->path));
    case K::JournalOfOtherInstall:
      return core_types::CoreError::game_not_found(e.to_text());
    case K::Interrupted:
    case K::StalePlan:
    case K::AnotherInstance:
      return core_types::CoreError::conflict(e.to_text());
    case K::Cancelled:
      return core_types::CoreError::cancelled();
    case K::GameRunning:
      return core_types::CoreError::game_running();
    case K::UnsafeStagingRoot:
      return core_types::CoreError::permission_denied(e.get_if<DeployError::UnsafeStagingRoot>()->sentence);
    default:
      return core_types::CoreError::deploy_failed(e.to_text());
  }
}

core_types::DeployIssue DeployError::to_issue() const {
  const DeployError& e = *this;
  using K = DeployError::Kind;
  using C = core_types::IssueCode;
  C kind = C::RootNotWritable;
  switch (e.kind()) {
    case K::GameRunning: kind = C::GameRunning; break;
    case K::GameFolderMissing: kind = C::GameRootMissing; break;
    case K::OutsideRoots:
    case K::InvalidTarget: kind = C::PathEscape; break;
    case K::Interrupted: kind = C::RecoveryPending; break;
    case K::AnotherInstance: kind = C::AnotherInstance; break;
    case K::JournalOfOtherInstall:
    case K::StalePlan:
    case K::JournalUnreadable: kind = C::JournalMismatch; break;
    case K::UnknownRoot: kind = C::RootUndefined; break;
    default: kind = C::RootNotWritable; break;
  }
  core_types::DeployIssue issue;
  issue.message = e.to_text();
  issue.severity = core_types::IssueSeverity::Error;
  issue.kind = kind;
  return issue;
}

}  // namespace qv::deploy
