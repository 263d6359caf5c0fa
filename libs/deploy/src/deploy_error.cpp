#include "qv/deploy/deploy_error.hpp"

#include <fmt/format.h>

#include "qv/deploy/text.hpp"

namespace qv::deploy {

DeployError DeployError::io(Path path, std::string context, IoError source) {
  if (!source.link.empty()) return outside_roots(Path(std::move(source.link)));
  return Io{std::move(path), std::move(context), std::move(source)};
}

namespace {

struct Sentence {
  std::string operator()(const DeployError::Io& e) const {
    return fmt::format("{} failed for {}: {}", e.context, path_text(e.path), e.source.message());
  }
  std::string operator()(const DeployError::Locked& e) const {
    std::string suffix;
    if (!e.holders.empty()) {
      std::string joined;
      for (std::size_t i = 0; i < e.holders.size(); ++i) joined += (i ? ", " : "") + e.holders[i];
      suffix = " (" + joined + ")";
    }
    return fmt::format("{} is locked by another program{}", path_text(e.path), suffix);
  }
  std::string operator()(const DeployError::NoSpace& e) const {
    return fmt::format("not enough disk space writing {} ({} more bytes needed)", path_text(e.path), e.needed);
  }
  std::string operator()(const DeployError::GameFolderMissing& e) const {
    return fmt::format("game folder not found: {} (moved or uninstalled?)", path_text(e.path));
  }
  std::string operator()(const DeployError::JournalOfOtherInstall& e) const {
    return fmt::format("deployment journal belongs to {}, not {}; re-detect the game", path_text(e.journal_root),
                       path_text(e.install_root));
  }
  std::string operator()(const DeployError::OutsideRoots& e) const {
    return fmt::format("target {} is outside the game's known roots", path_text(e.path));
  }
  std::string operator()(const DeployError::UnknownRoot& e) const { return fmt::format("unknown root `{}`", e.root); }
  std::string operator()(const DeployError::InvalidTarget& e) const {
    return fmt::format("invalid target path `{}`", e.path);
  }
  std::string operator()(const DeployError::Interrupted&) const {
    return "a previous deploy was interrupted; recovery must run first";
  }
  std::string operator()(const DeployError::StalePlan&) const {
    return "the plan was computed against an older deployment; plan again";
  }
  std::string operator()(const DeployError::AnotherInstance&) const {
    return "another Quorvel instance is using this game folder";
  }
  std::string operator()(const DeployError::JournalUnreadable& e) const {
    return fmt::format("deployment journal is unreadable: {}", e.detail);
  }
  std::string operator()(const DeployError::VerifyFailed& e) const {
    return fmt::format("post-deploy verification failed for {}", path_text(e.path));
  }
  std::string operator()(const DeployError::Cancelled&) const { return "deploy cancelled"; }
  std::string operator()(const DeployError::GameRunning&) const {
    return "the game is running; close it before changing deployed mods";
  }
  std::string operator()(const DeployError::SimulatedCrash&) const { return "simulated crash (fault injection)"; }
  std::string operator()(const DeployError::UnsafeStagingRoot& e) const { return e.sentence; }
};

}  // namespace

std::string DeployError::to_text() const { return std::visit(Sentence{}, value); }

}  // namespace qv::deploy
