#include "qv/backend/real_backend/real_backend.hpp"
#include "qv/backend/shared/value_writers.hpp"

// The studio's version operations: test-installing a package, publishing a package as a version
// with resumable uploads of it and its extra files, pausing, resuming and cancelling a version's
// uploads, reading a version's review pipeline, and editing, yanking and trimming a version. File
// and upload-manager work runs on the blocking pool; requests to the web API run in the calling
// task, one at a time. Upload and download addresses never reach a log line or an error text from
// here: only ids, paths and the client's own error texts do.
#include <fmt/format.h>


#include "qv/backend/install/install_jobs.hpp"
#include "qv/backend/jobs/job_started.hpp"
#include "qv/backend/real_backend/backend_step.hpp"
#include "qv/backend/studio/studio_checks.hpp"
#include "qv/backend/studio/studio_project_pages.hpp"
#include "qv/backend/studio/studio_publish_steps.hpp"
#include "qv/backend/studio/studio_version_edits.hpp"
#include "qv/backend/studio/version_status_watcher.hpp"
#include "qv/core/games/game_installs.hpp"
#include "qv/core/library/lookups.hpp"
#include "qv/net/client/net_error.hpp"
#include "qv/net/client/platform_client.hpp"
#include "qv/net/client/reply_decoders.hpp"
#include "qv/net/uploads/upload_manager.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::backend {

namespace {

namespace fs = std::filesystem;

// What the version operations take from the wired services, copied so that they outlive nothing.
struct StudioWeb {
  net::ApiClient client;
  std::shared_ptr<net::UploadManager> uploads;
};

std::expected<StudioWeb, AppError> studio_web(const RealBackend& backend) {
  auto wired = backend.services();
  if (!wired) return std::unexpected(std::move(wired.error()));
  const WiredServices& w = wired->get();
  if (!w.platform || !w.uploads) {
    return std::unexpected(AppError{ErrorCode::Internal, "The web API client is not running.", std::nullopt});
  }
  return StudioWeb{w.platform->client(), w.uploads};
}

std::unexpected<AppError> studio_refusal(std::string message) {
  return std::unexpected(AppError{ErrorCode::Validation, std::move(message), std::nullopt});
}

bool names_regular_file(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  return !ec && fs::is_regular_file(status);
}

std::unexpected<AppError> package_not_found(std::string_view path) {
  return std::unexpected(AppError{ErrorCode::NotFound, fmt::format("Package not found: {}", path), std::nullopt});
}

// The one file removal of a version; a file that is already gone (404) counts as removed.
asio::awaitable<std::expected<void, AppError>> delete_version_file(net::ApiClient client, std::string version_id,
                                                                   std::string file_id) {
  auto version = studio_id_segment(version_id, "version");
  if (!version) co_return std::unexpected(std::move(version.error()));
  auto file = studio_id_segment(file_id, "file");
  if (!file) co_return std::unexpected(std::move(file.error()));
  auto sending = client.send("DELETE", fmt::format("/v1/versions/{}/files/{}", *version, *file), true);
  auto answer = co_await std::move(sending);
  if (answer) co_return std::expected<void, AppError>{};
  if (const auto* api = answer.error().get_if<net::net_error::Api>(); api != nullptr && api->status == 404) {
    co_return std::expected<void, AppError>{};
  }
  co_return std::unexpected(studio_net_failure(std::move(answer.error())));
}

// The service refused the new version because one of that number exists already.
bool is_version_exists(const net::NetError& error) {
  const auto* api = error.get_if<net::net_error::Api>();
  return api != nullptr && api->problem && api->problem->code == "version-exists";
}

struct PublishTarget {
  std::string version_id;
  json::Object update;
};

// Reuse of an existing draft of the package's version number: its replaced and unfinished extra
// files removed, its local uploads forgotten, the changelog and channel to be set again.
asio::awaitable<std::expected<PublishTarget, AppError>> reuse_version_draft(StudioWeb web, std::string project_id,
                                                                          std::optional<std::string> package_version,
                                                                          std::vector<std::string> new_names,
                                                                          std::string changelog, ReleaseChannel channel,
                                                                          net::NetError refusal) {
  if (!package_version) co_return std::unexpected(studio_net_failure(std::move(refusal)));
  auto listing = fetch_project_versions(web.client, project_id);
  auto versions = co_await std::move(listing);
  if (!versions) co_return std::unexpected(std::move(versions.error()));
  const VersionDraft* draft = nullptr;
  for (const auto& version : *versions) {
    if (version.version == *package_version &&
        (version.status == VersionState::draft || version.status == VersionState::changes_requested)) {
      draft = &version;
      break;
    }
  }
  if (draft == nullptr) co_return std::unexpected(studio_net_failure(std::move(refusal)));
  auto doomed = check_extra_file_limit(draft->files, new_names);
  if (!doomed) co_return std::unexpected(std::move(doomed.error()));
  const std::string draft_id = draft->id;
  web.uploads->discard_version(draft_id);
  for (const auto& file_id : *doomed) {
    auto removal = delete_version_file(web.client, draft_id, file_id);
    auto removed = co_await std::move(removal);
    if (!removed) co_return std::unexpected(std::move(removed.error()));
  }
  json::Object update;
  update.insert_or_assign("changelogMd", json::JsonValue(std::move(changelog)));
  update.insert_or_assign("channel", release_channel_to_json(channel));
  co_return PublishTarget{draft_id, std::move(update)};
}

}  // namespace

AsyncResult<JobStarted> RealBackend::studio_test_install(std::string package_path) {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  const std::string trimmed(platform::trim(package_path));
  if (!names_regular_file(trimmed)) co_return package_not_found(trimmed);
  // The job looks the install up again when it runs; this only refuses a library without one.
  auto lookup = run_backend_step(shared_from_this(), [](const RealBackend& self) -> std::expected<void, AppError> {
    auto wired = self.services();
    if (!wired) return std::unexpected(std::move(wired.error()));
    auto install = core::current_game_install(*wired->get().ports.repo);
    if (!install) return std::unexpected(AppError::from_core_error(std::move(install.error())));
    return {};
  });
  auto found = co_await std::move(lookup);
  if (!found) co_return std::unexpected(std::move(found.error()));
  co_return JobStarted{start_install_job(shared_from_this(), fs::path(trimmed))};
}

namespace {

// One of the upload manager's actions on a single upload: pause, resume or cancel.
using UploadControlAction = core_types::CoreResult<void> (net::UploadManager::*)(const std::string&);

// The routine behind the three upload commands, on the blocking pool (the manager's lock blocks
// and resume and cancel write the upload's row): the action on every upload of the version that
// `upload_id` belongs to, in id order, also after a failure. One success is enough; when every
// action failed, the given upload's own failure is the answer, else the first one. An id the
// manager doesn't hold is acted on alone, so its not-found error is the answer.
std::expected<void, AppError> control_version_uploads(const RealBackend& backend, const std::string& upload_id,
                                                      UploadControlAction action) {
  auto web = studio_web(backend);
  if (!web) return std::unexpected(std::move(web.error()));
  net::UploadManager& manager = *web->uploads;
  const std::vector<std::string> group = manager.ids_for_version(upload_id);
  if (group.empty()) {
    auto acted = (manager.*action)(upload_id);
    if (!acted) return std::unexpected(AppError::from_core_error(std::move(acted.error())));
    return {};
  }
  std::optional<core_types::CoreError> own_failure;
  std::optional<core_types::CoreError> first_failure;
  bool any_succeeded = false;
  for (const auto& id : group) {
    auto acted = (manager.*action)(id);
    if (acted) {
      any_succeeded = true;
    } else if (id == upload_id) {
      own_failure = std::move(acted.error());
    } else if (!first_failure) {
      first_failure = std::move(acted.error());
    }
  }
  if (any_succeeded) return {};
  return std::unexpected(AppError::from_core_error(own_failure ? std::move(*own_failure) : std::move(*first_failure)));
}

AsyncResult<void> run_upload_control(std::shared_ptr<RealBackend> backend, std::string upload_id, UploadControlAction action) {
  if (auto guard = backend->require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  auto step = run_backend_step(std::move(backend), [upload_id = std::move(upload_id), action](const RealBackend& self) {
    return control_version_uploads(self, upload_id, action);
  });
  co_return co_await std::move(step);
}

}  // namespace

AsyncResult<void> RealBackend::studio_upload_pause(std::string upload_id) {
  return run_upload_control(shared_from_this(), std::move(upload_id), &net::UploadManager::pause);
}

AsyncResult<void> RealBackend::studio_upload_resume(std::string upload_id) {
  return run_upload_control(shared_from_this(), std::move(upload_id), &net::UploadManager::resume);
}

AsyncResult<void> RealBackend::studio_upload_cancel(std::string upload_id) {
  return run_upload_control(shared_from_this(), std::move(upload_id), &net::UploadManager::cancel);
}

AsyncResult<VersionStatus> RealBackend::studio_version_status(std::string version_id) {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  auto web = studio_web(*this);
  if (!web) co_return std::unexpected(std::move(web.error()));
  auto segment = studio_id_segment(version_id, "version");
  if (!segment) co_return std::unexpected(std::move(segment.error()));
  auto reading = web->client.get_json(fmt::format("/v1/versions/{}/status", *segment), true);
  auto reply = co_await std::move(reading);
  if (!reply) co_return std::unexpected(studio_net_failure(std::move(reply.error())));
  co_return reshape_version_status(*reply);
}

AsyncResult<void> RealBackend::studio_version_yank(std::string version_id, std::string reason) {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  const std::string_view trimmed = platform::trim(reason);
  const std::size_t chars = platform::count_scalars(trimmed);
  if (chars < kMinYankReasonChars || chars > kMaxYankReasonChars) {
    co_return studio_refusal("Give a reason between 3 and 500 characters.");
  }
  auto web = studio_web(*this);
  if (!web) co_return std::unexpected(std::move(web.error()));
  auto segment = studio_id_segment(version_id, "version");
  if (!segment) co_return std::unexpected(std::move(segment.error()));
  json::Object body;
  body.insert_or_assign("reason", json::JsonValue(std::string(trimmed)));
  auto sending = web->client.send_json("POST", fmt::format("/v1/versions/{}/yank", *segment), json::JsonValue(std::move(body)), true);
  auto reply = co_await std::move(sending);
  if (!reply) co_return std::unexpected(studio_net_failure(std::move(reply.error())));
  co_return std::expected<void, AppError>{};
}

AsyncResult<void> RealBackend::studio_version_file_remove(std::string version_id, std::string file_id) {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  auto web = studio_web(*this);
  if (!web) co_return std::unexpected(std::move(web.error()));
  auto removal = delete_version_file(web->client, std::move(version_id), std::move(file_id));
  co_return co_await std::move(removal);
}

AsyncResult<StudioVersion> RealBackend::studio_version_update(std::string version_id, std::optional<std::string> changelog,
                                                              std::optional<std::string> game_builds) {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  json::Object body;
  if (changelog) {
    if (auto length = check_changelog_length(*changelog); !length) co_return std::unexpected(std::move(length.error()));
    body.insert_or_assign("changelogMd", json::JsonValue(*changelog));
  }
  std::optional<GameBuildList> builds;
  if (game_builds) {
    auto parsed = parse_game_builds(*game_builds);
    if (!parsed) co_return std::unexpected(std::move(parsed.error()));
    builds = std::move(*parsed);
  }
  auto web = studio_web(*this);
  if (!web) co_return std::unexpected(std::move(web.error()));
  auto segment = studio_id_segment(version_id, "version");
  if (!segment) co_return std::unexpected(std::move(segment.error()));
  const std::string path = fmt::format("/v1/versions/{}", *segment);
  if (builds) {
    std::vector<BuildEntry> current;
    auto reading = web->client.send("GET", path, true);
    auto reply = co_await std::move(reading);
    std::expected<VersionBuilds, net::NetError> listed =
        reply ? net::decode_record_body<VersionBuilds>(*reply) : std::unexpected(std::move(reply.error()));
    if (listed) {
      current = std::move(listed->builds);
    } else {
      // Names the version as given, as the version edit's own rule has it; the program's list of log
      // records names the game in this place.
      log_real_studio_798(fmt::format("current builds of {} unavailable: {}", version_id, listed.error().message()));
    }
    auto added = check_version_builds_change(*builds, current);
    if (!added) co_return std::unexpected(std::move(added.error()));
    if (!added->empty()) {
      json::Array list;
      for (auto& text : *added) list.emplace_back(std::move(text));
      body.insert_or_assign("addBuilds", json::JsonValue(std::move(list)));
    }
  }
  auto sending = web->client.send_with_body("PATCH", path, json::JsonValue(std::move(body)), true);
  auto answer = co_await std::move(sending);
  if (!answer) co_return std::unexpected(studio_net_failure(std::move(answer.error())));
  auto draft = net::decode_record_body<VersionDraft>(*answer);
  if (!draft) co_return std::unexpected(studio_net_failure(std::move(draft.error())));
  co_return version_draft_view(std::move(*draft));
}

namespace {

// One publish as the command hands it over: the checked package and extra-file paths.
struct PublishRequest {
  std::string project_id;
  std::string package_path;
  std::string changelog;
  ReleaseChannel channel;
  std::optional<std::string> game_builds;
  std::vector<std::string> extra_files;
};

// The publish itself, once the guard has passed and the web services are at hand: the local
// checks and hashes, the version created (or its draft reused), the builds added, one upload per
// file registered, and the watcher of the version started.
AsyncResult<UploadState> studio_publish_body(std::shared_ptr<RealBackend> backend, StudioWeb web, PublishRequest request) {
  auto builds = parse_game_builds(request.game_builds.value_or(std::string()));
  if (!builds) co_return std::unexpected(std::move(builds.error()));
  if (!names_regular_file(request.package_path)) co_return package_not_found(request.package_path);
  auto project = studio_id_segment(request.project_id, "project");
  if (!project) co_return std::unexpected(std::move(project.error()));

  auto checking = run_backend_step(backend, [package = fs::path(request.package_path), extra_paths = request.extra_files](
                                                const RealBackend&) { return package_check_step(package, extra_paths); });
  auto inputs = co_await std::move(checking);
  if (!inputs) co_return std::unexpected(std::move(inputs.error()));
  const std::vector<std::string> add_builds = select_version_builds(*builds, inputs->package.builds);

  json::Object create;
  create.insert_or_assign("channel", release_channel_to_json(request.channel));
  create.insert_or_assign("changelogMd", json::JsonValue(request.changelog));
  if (inputs->package.version) create.insert_or_assign("version", json::JsonValue(*inputs->package.version));
  auto posting = web.client.send_json("POST", fmt::format("/v1/projects/{}/versions", *project), json::JsonValue(std::move(create)), true);
  auto created = co_await std::move(posting);

  PublishTarget target;
  if (created) {
    const json::JsonValue* id = created->is_object() ? created->find("id") : nullptr;
    if (id == nullptr || !id->is_string()) {
      co_return std::unexpected(AppError{ErrorCode::Internal, "the platform returned a version without an id", std::nullopt});
    }
    target.version_id = *id->as_string();
  } else if (is_version_exists(created.error())) {
    std::vector<std::string> names;
    for (const auto& extra : inputs->extra_files) names.push_back(extra_file_name(extra.path));
    auto reuse = reuse_version_draft(web, request.project_id, inputs->package.version, std::move(names), request.changelog,
                                     request.channel, std::move(created.error()));
    auto reused = co_await std::move(reuse);
    if (!reused) co_return std::unexpected(std::move(reused.error()));
    target = std::move(*reused);
  } else {
    co_return std::unexpected(studio_net_failure(std::move(created.error())));
  }

  if (!add_builds.empty()) {
    json::Array list;
    for (const auto& text : add_builds) list.emplace_back(text);
    target.update.insert_or_assign("addBuilds", json::JsonValue(std::move(list)));
  }
  auto version = studio_id_segment(target.version_id, "version");
  if (!version) co_return std::unexpected(std::move(version.error()));
  if (!target.update.empty()) {
    auto patching = web.client.send_json("PATCH", fmt::format("/v1/versions/{}", *version), json::JsonValue(std::move(target.update)), true);
    auto patched = co_await std::move(patching);
    if (!patched) co_return std::unexpected(studio_net_failure(std::move(patched.error())));
  }

  auto registering = run_backend_step(
      backend, [uploads = web.uploads, draft = PublishDraft{request.project_id, target.version_id},
                package = request.package_path, hashes = inputs->package.hashes,
                extras = std::move(inputs->extra_files)](const RealBackend&) mutable {
        return upload_start_step(std::move(extras), std::move(draft), std::move(package), std::move(hashes),
                                 std::move(uploads));
      });
  auto state = co_await std::move(registering);
  if (!state) co_return std::unexpected(std::move(state.error()));

  // The blocking steps above ran on the runtime (without one they answer INTERNAL), so it is there.
  spawn_upload_task(backend->runtime()->executor(), target.version_id, web.client,
                    page_version_status_emitter(backend->events()));
  co_return std::move(*state);
}

}  // namespace

AsyncResult<UploadState> RealBackend::studio_publish(std::string project_id, std::string package_path, std::string changelog,
                                                     ReleaseChannel channel, std::optional<std::string> game_builds,
                                                     std::optional<std::vector<std::string>> extra_files) {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  auto web = studio_web(*this);
  if (!web) co_return std::unexpected(std::move(web.error()));
  auto publishing = studio_publish_body(
      shared_from_this(), std::move(*web),
      PublishRequest{std::move(project_id), std::move(package_path), std::move(changelog), channel, std::move(game_builds),
                     extra_files.value_or(std::vector<std::string>{})});
  co_return co_await std::move(publishing);
}

}  // namespace qv::backend
