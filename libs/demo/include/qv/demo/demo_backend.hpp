#pragma once
// The demo backend: a handle to one shared record holding the demo state behind its one lock, the
// event sink, the automatic-deploy state and the pacing of every simulated delay. `create` builds
// the state once from the built-in data set and the fixed seed; it emits nothing and starts no
// task.
//
// Locks: the state lock is held only for short stretches that never wait and never emit; a holder
// that throws releases it (RAII) and later takers see the state as it was left. The automatic-
// deploy lock is always taken after the state lock.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "qv/backend/ui_event_sink.hpp"
#include "qv/demo/demo_catalog.hpp"
#include "qv/demo/demo_state.hpp"

namespace qv::demo {

// How the demo starts signed in, from "QUORVEL_DEMO_AUTH".
enum class DemoAuthMode : std::uint8_t { SignedOut, SignedIn, NewUser };

// Exactly "signedIn" or "newUser" (case-sensitive, not trimmed); anything else, or none, signs out.
DemoAuthMode parse_demo_auth_flag(std::optional<std::string_view> value);
DemoAuthMode read_demo_auth_flag();

// The demo's personas: the demo creator (handle "qorvstudio", roles creator and tester), or the
// new player (no handle, no display name, no roles).
core::AuthUser demo_auth_user(bool new_player);

// The debounce state of the automatic deploy after library changes. Its mutex is always taken
// after the state lock when both are held.
class DemoAutoDeployState {
 public:
  // A handle on the running-guards counter; the deploy job that holds it releases it at its end.
  class Guard {
   public:
    explicit Guard(std::shared_ptr<std::atomic<std::uint32_t>> counter) : counter_(std::move(counter)) {}
    Guard(Guard&&) noexcept = default;
    Guard& operator=(Guard&&) noexcept = default;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() {
      if (counter_) counter_->fetch_sub(1);
    }

   private:
    std::shared_ptr<std::atomic<std::uint32_t>> counter_;
  };

  // Counts one library change; the new latest generation.
  std::uint64_t note_change();
  // A guard when `generation` is still the latest, not yet handled and no guard runs.
  std::optional<Guard> take_if_latest(std::uint64_t generation);
  // A guard taken without any test (deploy, play with mods, the end of a game run).
  Guard take();
  void set_pending_after_game(bool pending);

  std::uint64_t latest() const;
  std::uint64_t handled() const;
  bool pending_after_game() const;
  std::uint32_t running_guards() const { return guards_->load(); }

 private:
  mutable std::mutex mutex_;
  std::uint64_t latest_ = 0;
  std::uint64_t handled_ = 0;
  bool pending_after_game_ = false;
  std::shared_ptr<std::atomic<std::uint32_t>> guards_ = std::make_shared<std::atomic<std::uint32_t>>(0);
};

struct DemoShared {
  std::filesystem::path data_dir;
  std::shared_ptr<backend::UiEventSink> events;  // may be empty: nothing is emitted
  DemoAutoDeployState auto_deploy;
  double delay_scale = 1.0;  // at least 0.0001
  std::mutex mutex;
  DemoState state;
  std::atomic<bool> background_started{false};
};

// Exclusive access to the demo state while it lives.
class DemoStateLock {
 public:
  DemoStateLock(std::mutex& mutex, DemoState& state) : lock_(mutex), state_(&state) {}
  DemoState* operator->() const { return state_; }
  DemoState& operator*() const { return *state_; }

 private:
  std::unique_lock<std::mutex> lock_;
  DemoState* state_;
};

class DemoBackend {
 public:
  // The demo backend over the built-in catalogue at the size "QUORVEL_DEMO_LIBRARY_SIZE" asks for.
  // Fails (INTERNAL) only when the built-in data set does not read, a defect of the build.
  static std::expected<DemoBackend, AppError> create(std::shared_ptr<backend::UiEventSink> events,
                                                     std::filesystem::path data_dir, double delay_scale,
                                                     DemoAuthMode mode);
  // The same over a catalogue already built.
  static DemoBackend from_catalog(DemoCatalog catalog, std::shared_ptr<backend::UiEventSink> events,
                                  std::filesystem::path data_dir, double delay_scale, DemoAuthMode mode);

  DemoStateLock lock_state() const { return {shared_->mutex, shared_->state}; }
  const std::shared_ptr<DemoShared>& shared() const { return shared_; }
  std::weak_ptr<DemoShared> weak() const { return shared_; }

  // Replaces the sign-in state, counts the change and emits "auth://state" after the unlock.
  backend::AuthState set_auth_state(backend::AuthState state) const;
  // A pending sign-in ends: signedIn with the persona when it has a handle, needsProfile when not.
  // Any other state is left alone and nothing is emitted.
  void complete_sign_in() const;
  // The signed-in user, or OFFLINE / NOT_SIGNED_IN. Takes the lock itself.
  std::expected<core::AuthUser, AppError> require_online_user() const;
  // The signed-in user with the creator or admin role, or the errors above, or PERMISSION_DENIED.
  std::expected<core::AuthUser, AppError> require_creator() const;

  // A simulated delay: milliseconds × the delay scale, never shorter than 1 ms.
  std::chrono::nanoseconds scaled_delay(std::uint64_t milliseconds) const;

  // The reference and the record of a mod installed from a local file; both take the lock
  // themselves, so the caller must not hold it. The record is not put into the library.
  std::string free_local_ref(std::string_view slug) const;
  DemoMod add_local_mod(std::string ref, std::string name, std::string version, backend::ModKind kind,
                        std::uint64_t size_bytes, std::uint32_t files_count) const;

 private:
  explicit DemoBackend(std::shared_ptr<DemoShared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<DemoShared> shared_;
};

// The scaled duration of a delay: at least 1 ms, also for a scale that is not a number.
std::chrono::nanoseconds scaled_demo_delay(double delay_scale, std::uint64_t milliseconds);

// One seeded notification, `hours` old at construction; a read one was read an hour after it came.
backend::PlatformNotification make_demo_notification(std::string id, std::string type, std::string title,
                                                     std::string body, std::optional<std::string> href,
                                                     std::int32_t hours, bool read);

}  // namespace qv::demo
