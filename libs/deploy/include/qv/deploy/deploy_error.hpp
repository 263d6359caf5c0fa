#pragma once
// The one error type of the deploy engine. Each variant carries what its sentence needs.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "qv/deploy/fs.hpp"

namespace qv::core_types {
class CoreError;
struct DeployIssue;
}  // namespace qv::core_types

namespace qv::deploy {

struct DeployError {
  enum class Kind {
    Io,
    Locked,
    NoSpace,
    GameFolderMissing,
    JournalOfOtherInstall,
    OutsideRoots,
    UnknownRoot,
    InvalidTarget,
    Interrupted,
    StalePlan,
    AnotherInstance,
    JournalUnreadable,
    VerifyFailed,
    Cancelled,
    GameRunning,
    SimulatedCrash,
    UnsafeStagingRoot,
  };

  Kind kind = Kind::Io;
  Path path;                         // Io, Locked, NoSpace, GameFolderMissing, OutsideRoots, VerifyFailed;
                                     // JournalOfOtherInstall: the journal's root
  Path other_path;                   // JournalOfOtherInstall: the install's root; OutsideRoots: the link
                                     // on the way, where one led there
  std::string context;               // Io: the step; UnknownRoot: root; InvalidTarget: text; JournalUnreadable: detail;
                                     // UnsafeStagingRoot: the whole sentence
  IoError source;                    // Io
  std::vector<std::string> holders;  // Locked
  std::uint64_t needed = 0;          // NoSpace

  static DeployError of(Kind k) {
    DeployError e;
    e.kind = k;
    return e;
  }
  // A step that failed because a link stood on the way (IoError::link) is refused as a path
  // outside the roots, naming that link.
  static DeployError io(Path path, std::string context, IoError source);
  static DeployError locked(Path path, std::vector<std::string> holders);
  static DeployError no_space(Path path, std::uint64_t needed);
  static DeployError game_folder_missing(Path game_root);
  static DeployError journal_of_other_install(Path journal_root, Path install_root);
  static DeployError outside_roots(Path target);
  // `target` is reached only through the link `link`, which is not followed.
  static DeployError outside_roots_via(Path target, Path link);
  static DeployError unknown_root(std::string root);
  static DeployError invalid_target(std::string text);
  static DeployError interrupted() { return of(Kind::Interrupted); }
  static DeployError stale_plan() { return of(Kind::StalePlan); }
  static DeployError another_instance() { return of(Kind::AnotherInstance); }
  static DeployError journal_unreadable(std::string detail);
  static DeployError verify_failed(Path target);
  static DeployError cancelled() { return of(Kind::Cancelled); }
  static DeployError game_running() { return of(Kind::GameRunning); }
  static DeployError simulated_crash() { return of(Kind::SimulatedCrash); }
  static DeployError unsafe_staging_root(std::string sentence);

  // The sentence shown to the user.
  std::string to_text() const;
  // The core's error for this failure: the one form in which it leaves the deploy interface.
  core_types::CoreError to_core_error() const;
  // The preflight issue for this failure.
  core_types::DeployIssue to_issue() const;
};

template <class T>
using DeployResult = std::expected<T, DeployError>;

}  // namespace qv::deploy
