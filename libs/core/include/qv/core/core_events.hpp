#pragma once
// What the core tells the application while it works, one event at a time.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "qv/core/session/session_state.hpp"
#include "qv/core_types/library/build_identity.hpp"
#include "qv/core_types/web/upload_progress.hpp"
#include "qv/manifest/versions/mod_ref.hpp"

namespace qv::core {

using namespace qv::core_types;

// A game install was added with its default profile.
struct InstallAdded {
  std::string install_id;
  std::string profile_id;
  bool operator==(const InstallAdded&) const = default;
};

// An install's build or running state as it is now.
struct GameStateChanged {
  std::string install_id;
  BuildIdentity build;
  bool running = false;
  bool operator==(const GameStateChanged&) const = default;
};

// An install's build changed version.
struct BuildChanged {
  std::string install_id;
  BuildIdentity previous;
  BuildIdentity current;
  bool operator==(const BuildChanged&) const = default;
};

// The library of an install changed as a whole (profiles, settings); the profile concerned when
// there is one (none after a deletion).
struct LibraryChanged {
  std::string install_id;
  std::optional<std::string> profile_id;
  bool operator==(const LibraryChanged&) const = default;
};

// Mods of an install changed: their entries, versions, pins or update state. The library service's
// changes (uninstall, enable, options, pin) raise this one, which the library operations' account
// calls `LibraryChanged` with the affected references; here that name stays with the change of an
// install's library as a whole (above).
struct ModsChanged {
  std::string install_id;
  std::vector<manifest::RefParts> mod_refs;
  bool operator==(const ModsChanged&) const = default;
};

// The download queue gained or took over a download; the application sends the current list.
struct DownloadsChanged {
  bool operator==(const DownloadsChanged&) const = default;
};

// The sign-in state changed; the state as it is now.
struct AuthChanged {
  SessionState state;
  bool operator==(const AuthChanged&) const = default;
};

// A newer game support definition was taken into use; the revision now in use.
struct DefinitionUpdated {
  std::uint64_t revision = 0;
  bool operator==(const DefinitionUpdated&) const = default;
};

// A creator-package upload changed (registered, sent bytes, paused, failed, done); the upload as it
// is now.
struct UploadChanged {
  UploadProgress progress;
  bool operator==(const UploadChanged&) const = default;
};

using CoreEvent = std::variant<InstallAdded, GameStateChanged, BuildChanged, LibraryChanged, ModsChanged,
                               DownloadsChanged, AuthChanged, DefinitionUpdated, UploadChanged>;

class CoreEventSink {
 public:
  virtual ~CoreEventSink() = default;
  // The application reacts at once; never fails.
  virtual void forward_core_event(CoreEvent event) = 0;
};

}  // namespace qv::core
