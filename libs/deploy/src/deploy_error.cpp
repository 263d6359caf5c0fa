#include "qv/deploy/deploy_error.hpp"

#include <fmt/format.h>

#include "qv/deploy/text.hpp"

namespace qv::deploy {

DeployError DeployError::io(Path path, std::string context, IoError source) {
  if (!source.link.empty()) return outside_roots_via(std::move(path), Path(std::move(source.link)));
  DeployError e = of(Kind::Io);
  e.path = std::move(path);
  e.context = std::move(context);
  e.source = std::move(source);
  return e;
}
DeployError DeployError::locked(Path path, std::vector<std::string> holders) {
  DeployError e = of(Kind::Locked);
  e.path = std::move(path);
  e.holders = std::move(holders);
  return e;
}
DeployError DeployError::no_space(Path path, std::uint64_t needed) {
  DeployError e = of(Kind::NoSpace);
  e.path = std::move(path);
  e.needed = needed;
  return e;
}
DeployError DeployError::game_folder_missing(Path game_root) {
  DeployError e = of(Kind::GameFolderMissing);
  e.path = std::move(game_root);
  return e;
}
DeployError DeployError::journal_of_other_install(Path journal_root, Path install_root) {
  DeployError e = of(Kind::JournalOfOtherInstall);
  e.path = std::move(journal_root);
  e.other_path = std::move(install_root);
  return e;
}
DeployError DeployError::outside_roots(Path target) {
  DeployError e = of(Kind::OutsideRoots);
  e.path = std::move(target);
  return e;
}
DeployError DeployError::outside_roots_via(Path target, Path link) {
  DeployError e = outside_roots(std::move(target));
  e.other_path = std::move(link);
  return e;
}
DeployError DeployError::unknown_root(std::string root) {
  DeployError e = of(Kind::UnknownRoot);
  e.context = std::move(root);
  return e;
}
DeployError DeployError::invalid_target(std::string text) {
  DeployError e = of(Kind::InvalidTarget);
  e.context = std::move(text);
  return e;
}
DeployError DeployError::journal_unreadable(std::string detail) {
  DeployError e = of(Kind::JournalUnreadable);
  e.context = std::move(detail);
  return e;
}
// A staging root that another user could change (it or a folder above it, up to the game folder's
// parent) is refused before anything in it is read or written: its journals and backups decide what
// a deploy deletes and puts back. No other failure says which folder it is and what to do, so this
// one carries the whole sentence; it reaches the core as permission denied.
DeployError DeployError::unsafe_staging_root(std::string sentence) {
  DeployError e = of(Kind::UnsafeStagingRoot);
  e.context = std::move(sentence);
  return e;
}
DeployError DeployError::verify_failed(Path target) {
  DeployError e = of(Kind::VerifyFailed);
  e.path = std::move(target);
  return e;
}

std::string DeployError::to_text() const {
  switch (kind) {
    case Kind::Io:
      return fmt::format("{} failed for {}: {}", context, path_text(path), source.message());
    case Kind::Locked: {
      std::string suffix;
      if (!holders.empty()) {
        std::string joined;
        for (std::size_t i = 0; i < holders.size(); ++i) joined += (i ? ", " : "") + holders[i];
        suffix = " (" + joined + ")";
      }
      return fmt::format("{} is locked by another program{}", path_text(path), suffix);
    }
    case Kind::NoSpace:
      return fmt::format("not enough disk space writing {} ({} more bytes needed)", path_text(path), needed);
    case Kind::GameFolderMissing:
      return fmt::format("game folder not found: {} (moved or uninstalled?)", path_text(path));
    case Kind::JournalOfOtherInstall:
      return fmt::format("deployment journal belongs to {}, not {}; re-detect the game", path_text(path),
                         path_text(other_path));
    case Kind::OutsideRoots:
      // Reached through a link on the way: the sentence names that link, as the checks of a
      // generated file name one, so that the player knows which one to take away.
      return fmt::format("target {} is outside the game's known roots", path_text(other_path.empty() ? path : other_path));
    case Kind::UnknownRoot:
      return fmt::format("unknown root `{}`", context);
    case Kind::InvalidTarget:
      return fmt::format("invalid target path `{}`", context);
    case Kind::Interrupted:
      return "a previous deploy was interrupted; recovery must run first";
    case Kind::StalePlan:
      return "the plan was computed against an older deployment; plan again";
    case Kind::AnotherInstance:
      return "another Quorvel instance is using this game folder";
    case Kind::JournalUnreadable:
      return fmt::format("deployment journal is unreadable: {}", context);
    case Kind::VerifyFailed:
      return fmt::format("post-deploy verification failed for {}", path_text(path));
    case Kind::Cancelled:
      return "deploy cancelled";
    case Kind::GameRunning:
      return "the game is running; close it before changing deployed mods";
    case Kind::SimulatedCrash:
      return "simulated crash (fault injection)";
    case Kind::UnsafeStagingRoot:
      return context;
  }
  return {};
}

}  // namespace qv::deploy
