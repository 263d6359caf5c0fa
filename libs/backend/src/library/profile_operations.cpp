#include "qv/backend/real_backend/real_backend.hpp"

// The profile operations of the real backend: list, create, rename, switch and delete the
// profiles of the current game install, and its share codes. Every operation passes the account
// guard, then does its library work on the blocking pool.
#include <exception>
#include <optional>
#include <utility>

#include "qv/backend/library_records/imported_profile.hpp"
#include "qv/backend/real_backend/library_work.hpp"
#include "qv/core/library/lookups.hpp"
#include "qv/core/load_order/profiles.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::backend {

namespace {


// Runs `work` over the open library (checked again there) on the runtime's blocking pool and
// resumes the caller with the answer.
template <class T, class Work>
asio::awaitable<std::expected<T, AppError>> run_profile_work(std::shared_ptr<RealBackend> backend, Work work) {
  return run_library_work<T>(std::move(backend), std::move(work));
}

template <class T>
std::expected<T, AppError> mapped(core_types::CoreResult<T> result) {
  if (!result) return std::unexpected(AppError::from_core_error(std::move(result.error())));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

// Keeps the core's events until the work's transaction committed.
class HeldCoreEvents final : public core::CoreEventSink {
 public:
  void forward_core_event(core::CoreEvent event) override { events.push_back(std::move(event)); }
  std::vector<core::CoreEvent> events;
};

// Runs `body` with ports bound to one library write transaction, so that its checks and its save
// see the same library and no other writer comes between them. The body's events are sent after
// the commit; a failed body leaves the library as it was and sends nothing.
template <class T, class Body>
core_types::CoreResult<T> in_write_transaction(const core::CorePorts& ports, Body body) {
  auto held = std::make_shared<HeldCoreEvents>();
  std::optional<T> out;
  auto done = ports.repo->transaction([&](core_types::LibraryRepo& tx) -> core_types::CoreResult<void> {
    core::CorePorts bound = ports;
    bound.repo = std::shared_ptr<core_types::LibraryRepo>(std::shared_ptr<core_types::LibraryRepo>(), &tx);
    bound.events = held;
    auto result = body(std::as_const(bound));
    if (!result) return std::unexpected(std::move(result.error()));
    out = std::move(*result);
    return {};
  });
  if (!done) return std::unexpected(std::move(done.error()));
  for (auto& event : held->events) ports.events->forward_core_event(std::move(event));
  return std::move(*out);
}

}  // namespace

AsyncResult<std::vector<Profile>> RealBackend::profiles_list() {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  auto work = run_profile_work<std::vector<Profile>>(
      shared_from_this(), [](const WiredServices& wired) -> std::expected<std::vector<Profile>, AppError> {
        auto install = mapped(core::current_game_install(*wired.ports.repo));
        if (!install) return std::unexpected(std::move(install.error()));
        auto stored = mapped(wired.ports.repo->list_profiles(install->id));
        if (!stored) return std::unexpected(std::move(stored.error()));
        std::vector<core_types::ProfileSummary> summaries;
        summaries.reserve(stored->size());
        for (const auto& profile : *stored) summaries.push_back(core_types::profile_view(profile));
        return reshape_profiles(summaries);
      });
  auto listed = co_await std::move(work);
  // No game install yet: nothing to list.
  if (!listed && listed.error().code == ErrorCode::GameNotFound) co_return std::vector<Profile>{};
  co_return listed;
}

AsyncResult<Profile> RealBackend::profiles_create(std::string name, std::optional<std::string> copy_from) {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  auto work = run_profile_work<Profile>(
      shared_from_this(),
      [name = std::move(name), copy_from = std::move(copy_from)](
          const WiredServices& wired) -> std::expected<Profile, AppError> {
        auto install = mapped(core::current_game_install(*wired.ports.repo));
        if (!install) return std::unexpected(std::move(install.error()));
        // The name check, the first-profile decision and the save in one write transaction: two
        // creations at once cannot both take a name or both become active.
        auto created = mapped(in_write_transaction<core_types::StoredProfile>(
            wired.ports, [&](const core::CorePorts& ports) { return core::create_profile(ports, install->id, name, copy_from); }));
        if (!created) return std::unexpected(std::move(created.error()));
        return reshape_profile(core_types::profile_view(*created));
      });
  auto created = co_await std::move(work);
  co_return created;
}

AsyncResult<Profile> RealBackend::profiles_rename(std::string id, std::string name) {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  auto work = run_profile_work<Profile>(
      shared_from_this(),
      [id = std::move(id), name = std::move(name)](const WiredServices& wired) -> std::expected<Profile, AppError> {
        // The name check and the save in one write transaction: two renames at once cannot give two
        // profiles of the install one name.
        auto renamed = mapped(in_write_transaction<core_types::StoredProfile>(
            wired.ports, [&](const core::CorePorts& ports) { return core::rename_profile(ports, id, name); }));
        if (!renamed) return std::unexpected(std::move(renamed.error()));
        return reshape_profile(core_types::profile_view(*renamed));
      });
  auto renamed = co_await std::move(work);
  co_return renamed;
}

AsyncResult<void> RealBackend::profiles_delete(std::string id) {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  auto work = run_profile_work<void>(shared_from_this(), [id = std::move(id)](const WiredServices& wired) {
    return mapped(core::delete_profile(wired.ports, id));
  });
  auto deleted = co_await std::move(work);
  co_return deleted;
}

AsyncResult<Profile> RealBackend::profiles_switch(std::string id) {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  auto work = run_profile_work<Profile>(
      shared_from_this(), [id = std::move(id)](const WiredServices& wired) -> std::expected<Profile, AppError> {
        auto active = mapped(core::switch_profile(wired.ports, id));
        if (!active) return std::unexpected(std::move(active.error()));
        return reshape_profile(core_types::profile_view(*active));
      });
  auto switched = co_await std::move(work);
  if (switched) schedule_auto_deploy();
  co_return switched;
}

AsyncResult<std::string> RealBackend::profiles_export(std::string id) {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  auto work = run_profile_work<std::string>(shared_from_this(), [id = std::move(id)](const WiredServices& wired) {
    return mapped(core::encode_profile_code(wired.ports, id));
  });
  auto code = co_await std::move(work);
  co_return code;
}

AsyncResult<ImportedProfile> RealBackend::profiles_import(std::string code) {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  auto work = run_profile_work<ImportedProfile>(
      shared_from_this(), [code = std::move(code)](const WiredServices& wired) -> std::expected<ImportedProfile, AppError> {
        auto install = mapped(core::current_game_install(*wired.ports.repo));
        if (!install) return std::unexpected(std::move(install.error()));
        const std::string_view text = platform::trim(code);
        // The name search, the reads of installed versions and the save are separate library calls.
        auto imported = mapped(core::decode_profile_code(wired.ports, install->id, text));
        if (!imported) return std::unexpected(std::move(imported.error()));
        auto profile = reshape_profile(core_types::profile_view(imported->profile));
        if (!profile) return std::unexpected(std::move(profile.error()));
        auto missing = reshape_missing_mods(imported->missing);
        if (!missing) return std::unexpected(std::move(missing.error()));
        return ImportedProfile{std::move(*profile), std::move(*missing)};
      });
  auto imported = co_await std::move(work);
  co_return imported;
}

}  // namespace qv::backend
