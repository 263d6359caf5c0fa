#include "qv/commands/studio/studio_version_commands.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qv/backend/backend.hpp"
#include "qv/backend/studio/creator_project.hpp"
#include "qv/backend/jobs/job_started.hpp"
#include "qv/backend/studio/studio_package_build.hpp"
#include "qv/backend/studio/studio_record_writers.hpp"
#include "qv/backend/studio/studio_version_edits.hpp"
#include "qv/backend/real_backend/run_blocking.hpp"
#include "qv/commands/program/app_update_gate.hpp"
#include "qv/commands/command_replies.hpp"
#include "qv/commands/desktop/path_rules.hpp"
#include "qv/commands/reply_writers.hpp"
#include "qv/commands/value_readers.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::commands {

namespace {

using backend::BackendHandle;
using VersionBodyResult = std::expected<CommandResult, ArgsError>;
using VersionBody = asio::awaitable<VersionBodyResult>;

// Argument readers return early from the bodies with the shell's argument error.
#define QV_VERSION_ARG(name, ...)                                   \
  auto name##_read = (__VA_ARGS__);                                \
  if (!name##_read) co_return std::unexpected(name##_read.error()); \
  auto name = std::move(*name##_read)

CommandResult version_command_refused(backend::AppError error) { return CommandResult(std::unexpected(std::move(error))); }

std::filesystem::path studio_builds_folder_of(const AppState& state) { return backend::studio_build_folder(state.config().data_dir); }

VersionBody studio_package_inspect_body(const AppState* state, platform::Runtime* runtime, CommandInput in) {
  QV_VERSION_ARG(path, in.args.required<std::string>("path"));
  auto checked = check_picked_built_package(path, studio_builds_folder_of(*state));
  if (!checked) co_return version_command_refused(std::move(checked.error()));
  auto inspecting = backend::run_blocking(
      *runtime, [package = std::move(*checked)] { return backend::inspect_package_file(package); });
  auto inspected = co_await std::move(inspecting);
  co_return reply_with(std::move(inspected), package_build_to_json);
}

VersionBody studio_test_install_body(BackendHandle backend, const AppState* state, CommandInput in) {
  QV_VERSION_ARG(path, in.args.required<std::string>("packagePath"));
  if (auto gate = require_supported_app_version(*state); !gate) co_return version_command_refused(std::move(gate.error()));
  auto checked = check_picked_built_package(path, studio_builds_folder_of(*state));
  if (!checked) co_return version_command_refused(std::move(checked.error()));
  auto call = backend->studio_test_install(checked->string());
  auto job = co_await std::move(call);
  co_return reply_with(std::move(job), backend::JobStarted::serialize);
}

// The command's own part of a publish: its arguments and the picked paths. The publish's work is
// the backend's studio_publish_body.
VersionBody studio_publish_command_body(BackendHandle backend, const AppState* state, CommandInput in) {
  QV_VERSION_ARG(project_id, in.args.required<std::string>("projectId"));
  QV_VERSION_ARG(package_path, in.args.required<std::string>("packagePath"));
  QV_VERSION_ARG(changelog, in.args.required<std::string>("changelog"));
  QV_VERSION_ARG(channel, in.args.required<backend::ReleaseChannel>("channel", read_variant_argument<backend::ReleaseChannel>));
  QV_VERSION_ARG(game_builds, in.args.optional<std::string>("gameBuilds"));
  QV_VERSION_ARG(extra_files, in.args.optional<std::vector<std::string>>("extraFiles"));
  auto package = check_picked_built_package(package_path, studio_builds_folder_of(*state));
  if (!package) co_return version_command_refused(std::move(package.error()));
  // Every extra file is checked here, in order, before the backend sees any: the first refused
  // one is the answer.
  std::optional<std::vector<std::string>> checked_extras;
  if (extra_files) {
    checked_extras.emplace();
    CheckedExtraFileWalk walk(*extra_files);
    while (auto checked = next_checked_extra_file(walk)) checked_extras->push_back(std::move(*checked));
    if (walk.failure) co_return version_command_refused(std::move(*walk.failure));
  }
  auto call = backend->studio_publish(std::move(project_id), package->string(), std::move(changelog), channel,
                                      std::move(game_builds), std::move(checked_extras));
  auto state_reply = co_await std::move(call);
  co_return reply_with(std::move(state_reply), backend::upload_state_to_json);
}

// Pause, resume and cancel alike: the upload id, the operation, null on success.
using UploadControlOperation = backend::AsyncResult<void> (backend::Backend::*)(std::string);

VersionBody studio_upload_control_body(BackendHandle backend, UploadControlOperation operation, CommandInput in) {
  QV_VERSION_ARG(upload_id, in.args.required<std::string>("uploadId"));
  auto call = ((*backend).*operation)(std::move(upload_id));
  auto done = co_await std::move(call);
  co_return reply_null(std::move(done));
}

VersionBody studio_version_status_body(BackendHandle backend, CommandInput in) {
  QV_VERSION_ARG(version_id, in.args.required<std::string>("versionId"));
  auto call = backend->studio_version_status(std::move(version_id));
  auto status = co_await std::move(call);
  co_return reply_with(std::move(status), backend::version_status_to_json);
}

VersionBody studio_version_update_body(BackendHandle backend, CommandInput in) {
  QV_VERSION_ARG(version_id, in.args.required<std::string>("versionId"));
  QV_VERSION_ARG(changelog, in.args.optional<std::string>("changelog"));
  QV_VERSION_ARG(game_builds, in.args.optional<std::string>("gameBuilds"));
  auto call = backend->studio_version_update(std::move(version_id), std::move(changelog), std::move(game_builds));
  auto version = co_await std::move(call);
  co_return reply_with(std::move(version), [](const backend::StudioVersion& v) {
    std::string out;
    backend::StudioVersion::serialize(v, out);
    return out;
  });
}

VersionBody studio_version_yank_body(BackendHandle backend, CommandInput in) {
  QV_VERSION_ARG(version_id, in.args.required<std::string>("versionId"));
  QV_VERSION_ARG(reason, in.args.required<std::string>("reason"));
  auto call = backend->studio_version_yank(std::move(version_id), std::move(reason));
  auto done = co_await std::move(call);
  co_return reply_null(std::move(done));
}

VersionBody studio_version_file_remove_body(BackendHandle backend, CommandInput in) {
  QV_VERSION_ARG(version_id, in.args.required<std::string>("versionId"));
  QV_VERSION_ARG(file_id, in.args.required<std::string>("fileId"));
  auto call = backend->studio_version_file_remove(std::move(version_id), std::move(file_id));
  auto done = co_await std::move(call);
  co_return reply_null(std::move(done));
}

#undef QV_VERSION_ARG

}  // namespace

void add_studio_version_commands(CommandTable& table, AppState& state, platform::Runtime& runtime) {
  // Each body is a coroutine of its own with its arguments copied into its frame.
  auto add = [&](std::string name, VersionBody (*body)(BackendHandle, CommandInput)) {
    table.add_async(std::move(name), [&state, body](CommandInput in) { return body(state.backend(), std::move(in)); });
  };
  auto add_with_state = [&](std::string name, VersionBody (*body)(BackendHandle, const AppState*, CommandInput)) {
    table.add_async(std::move(name),
                    [&state, body](CommandInput in) { return body(state.backend(), &state, std::move(in)); });
  };
  table.add_async("studio_package_inspect", [&state, &runtime](CommandInput in) {
    return studio_package_inspect_body(&state, &runtime, std::move(in));
  });
  add_with_state("studio_test_install", studio_test_install_body);
  add_with_state("studio_publish", studio_publish_command_body);
  const auto add_upload_control = [&](std::string name, UploadControlOperation operation) {
    table.add_async(std::move(name), [&state, operation](CommandInput in) {
      return studio_upload_control_body(state.backend(), operation, std::move(in));
    });
  };
  add_upload_control("studio_upload_pause", &backend::Backend::studio_upload_pause);
  add_upload_control("studio_upload_resume", &backend::Backend::studio_upload_resume);
  add_upload_control("studio_upload_cancel", &backend::Backend::studio_upload_cancel);
  add("studio_version_status", studio_version_status_body);
  add("studio_version_update", studio_version_update_body);
  add("studio_version_yank", studio_version_yank_body);
  add("studio_version_file_remove", studio_version_file_remove_body);
}

}  // namespace qv::commands
