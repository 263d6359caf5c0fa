#include "qv/deploy/port.hpp"
#include "qv/deploy/text.hpp"

namespace qv::deploy {

core::CoreError to_core_error(const DeployError& e) {
  using K = DeployError::Kind;
  switch (e.kind) {
    case K::Io:
      if (is_permission_denied(e.source)) return core::CoreError::permission_denied(e.to_text());
      return core::CoreError::deploy_failed(e.to_text());
    case K::GameFolderMissing:
      return core::CoreError::game_not_found(path_text(e.path));
    case K::JournalOfOtherInstall:
      return core::CoreError::game_not_found(e.to_text());
    case K::Interrupted:
    case K::StalePlan:
    case K::AnotherInstance:
      return core::CoreError::conflict(e.to_text());
    case K::Cancelled:
      return core::CoreError::cancelled();
    case K::GameRunning:
      return core::CoreError::game_running();
    default:
      return core::CoreError::deploy_failed(e.to_text());
  }
}

core::DeployIssue to_issue(const DeployError& e) {
  using K = DeployError::Kind;
  std::uint8_t kind = 4;
  switch (e.kind) {
    case K::GameRunning: kind = 2; break;
    case K::GameFolderMissing: kind = 3; break;
    case K::OutsideRoots:
    case K::InvalidTarget: kind = 8; break;
    case K::Interrupted: kind = 10; break;
    case K::AnotherInstance: kind = 11; break;
    case K::JournalOfOtherInstall:
    case K::StalePlan:
    case K::JournalUnreadable: kind = 12; break;
    case K::UnknownRoot: kind = 13; break;
    default: kind = 4; break;
  }
  core::DeployIssue issue;
  issue.message = e.to_text();
  issue.severity = core::IssueSeverity::Error;
  issue.kind = kind;
  return issue;
}

}  // namespace qv::deploy
