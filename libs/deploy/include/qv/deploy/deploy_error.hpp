#pragma once
// The one error type of the deploy engine. Each variant carries what its sentence needs.
#include <cstdint>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "qv/deploy/fs.hpp"

namespace qv::core_types {
class CoreError;
struct DeployIssue;
}  // namespace qv::core_types

namespace qv::deploy {

struct DeployError {
  // The variants, in this order; each holds what its sentence needs.
  struct Io {
    Path path;
    std::string context;  // the step that failed
    IoError source;
  };
  struct Locked {
    Path path;
    std::vector<std::string> holders;
  };
  struct NoSpace {
    Path path;
    std::uint64_t needed = 0;  // bytes
  };
  struct GameFolderMissing {
    Path path;  // the install's game root
  };
  struct JournalOfOtherInstall {
    Path journal_root;
    Path install_root;
  };
  struct OutsideRoots {
    Path path;  // a target, or the link on the way to one
  };
  struct UnknownRoot {
    std::string root;
  };
  struct InvalidTarget {
    std::string path;  // the refused relative path or name
  };
  struct Interrupted {};
  struct StalePlan {};
  struct AnotherInstance {};
  struct JournalUnreadable {
    std::string detail;
  };
  struct VerifyFailed {
    Path path;  // a target
  };
  struct Cancelled {};
  struct GameRunning {};
  struct SimulatedCrash {};
  // A staging root that another user could change (it or a folder above it, up to the game
  // folder's parent) is refused before anything in it is read or written: its journals and backups
  // decide what a deploy deletes and puts back. No other failure says which folder it is and what
  // to do, so this one carries the whole sentence; it reaches the core as permission denied.
  struct UnsafeStagingRoot {
    std::string sentence;
  };

  using Value = std::variant<Io, Locked, NoSpace, GameFolderMissing, JournalOfOtherInstall, OutsideRoots, UnknownRoot,
                             InvalidTarget, Interrupted, StalePlan, AnotherInstance, JournalUnreadable, VerifyFailed,
                             Cancelled, GameRunning, SimulatedCrash, UnsafeStagingRoot>;

  // The variant's position, named.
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

  Value value;

  DeployError() = default;
  template <class V>
    requires(!std::is_same_v<std::remove_cvref_t<V>, DeployError> && std::is_constructible_v<Value, V &&>)
  DeployError(V&& v) : value(std::forward<V>(v)) {}

  Kind kind() const { return static_cast<Kind>(value.index()); }
  template <class V>
  V* get_if() {
    return std::get_if<V>(&value);
  }
  template <class V>
  const V* get_if() const {
    return std::get_if<V>(&value);
  }

  // A step that failed because a link stood on the way (IoError::link) is refused as a path
  // outside the roots, naming that link, as the checks of a generated file name one: the player
  // learns which link to take away.
  static DeployError io(Path path, std::string context, IoError source);
  static DeployError locked(Path path, std::vector<std::string> holders) { return Locked{std::move(path), std::move(holders)}; }
  static DeployError no_space(Path path, std::uint64_t needed) { return NoSpace{std::move(path), needed}; }
  static DeployError game_folder_missing(Path game_root) { return GameFolderMissing{std::move(game_root)}; }
  static DeployError journal_of_other_install(Path journal_root, Path install_root) {
    return JournalOfOtherInstall{std::move(journal_root), std::move(install_root)};
  }
  static DeployError outside_roots(Path target) { return OutsideRoots{std::move(target)}; }
  static DeployError unknown_root(std::string root) { return UnknownRoot{std::move(root)}; }
  static DeployError invalid_target(std::string text) { return InvalidTarget{std::move(text)}; }
  static DeployError interrupted() { return Interrupted{}; }
  static DeployError stale_plan() { return StalePlan{}; }
  static DeployError another_instance() { return AnotherInstance{}; }
  static DeployError journal_unreadable(std::string detail) { return JournalUnreadable{std::move(detail)}; }
  static DeployError verify_failed(Path target) { return VerifyFailed{std::move(target)}; }
  static DeployError cancelled() { return Cancelled{}; }
  static DeployError game_running() { return GameRunning{}; }
  static DeployError simulated_crash() { return SimulatedCrash{}; }
  static DeployError unsafe_staging_root(std::string sentence) { return UnsafeStagingRoot{std::move(sentence)}; }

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
