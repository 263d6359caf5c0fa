#include "qv/commands/library/install_commands.hpp"

#include <fmt/format.h>

#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "qv/backend/backend.hpp"
#include "qv/backend/jobs/job_started.hpp"
#include "qv/backend/install/install_file_outcome.hpp"
#include "qv/backend/install/loader_status.hpp"
#include "qv/backend/install/root_mapping.hpp"
#include "qv/backend/install/wizard_session.hpp"
#include "qv/backend/library_records/imported_profile.hpp"
#include "qv/commands/program/app_update_gate.hpp"
#include "qv/commands/command_replies.hpp"
#include "qv/platform/json/write.hpp"
#include "qv/commands/desktop/path_rules.hpp"
#include "qv/commands/reply_writers.hpp"
#include "qv/commands/value_readers.hpp"

namespace qv::commands {

namespace {

using InstallBodyResult = std::expected<CommandResult, ArgsError>;
using InstallBody = asio::awaitable<InstallBodyResult>;

// Argument readers return early from the bodies with the shell's argument error.
#define QV_INSTALL_ARG(name, ...)                                   \
  auto name##_read = (__VA_ARGS__);                                 \
  if (!name##_read) co_return std::unexpected(name##_read.error()); \
  auto name = std::move(*name##_read)

CommandResult install_refused(backend::AppError error) { return CommandResult(std::unexpected(std::move(error))); }

// "mods": a list of {"ref", "version", "enabled", "options"} or of the same as arrays.
std::expected<std::vector<backend::MissingMod>, ArgsError> read_mods_arg(const ArgReader& args) {
  auto value = args.required<json::JsonValue>("mods");
  if (!value) return std::unexpected(value.error());
  // The "mods" argument of profile_missing_plan and profile_missing_install.
  auto mods = backend::read_missing_mods(*value);
  if (!mods) {
    return std::unexpected(
        ArgsError{fmt::format("invalid args `mods` for command `{}`: {}", args.command(), mods.error().message)});
  }
  return std::move(*mods);
}

InstallBody install_plan_body(backend::BackendHandle backend, CommandInput in) {
  QV_INSTALL_ARG(mod_ref, in.args.required<std::string>("modRef"));
  QV_INSTALL_ARG(version, in.args.optional<std::string>("version"));
  auto call = backend->install_plan(std::move(mod_ref), std::move(version));
  auto plan = co_await std::move(call);
  co_return reply_with(std::move(plan), install_plan_to_json);
}

InstallBody install_execute_body(backend::BackendHandle backend, const AppState* state, CommandInput in) {
  QV_INSTALL_ARG(plan_id, in.args.required<std::string>("planId"));
  QV_INSTALL_ARG(consent, in.args.required<bool>("codeConsent"));
  if (auto gate = require_supported_app_version(*state); !gate) co_return install_refused(std::move(gate.error()));
  auto call = backend->install_execute(std::move(plan_id), consent);
  auto job = co_await std::move(call);
  co_return reply_with(std::move(job), backend::JobStarted::serialize);
}

InstallBody collection_install_plan_body(backend::BackendHandle backend, CommandInput in) {
  QV_INSTALL_ARG(collection_id, in.args.required<std::string>("collectionId"));
  auto call = backend->collection_install_plan(std::move(collection_id));
  auto plan = co_await std::move(call);
  co_return reply_with(std::move(plan), install_plan_to_json);
}

InstallBody collection_install_body(backend::BackendHandle backend, const AppState* state, CommandInput in) {
  QV_INSTALL_ARG(collection_id, in.args.required<std::string>("collectionId"));
  QV_INSTALL_ARG(plan_id, in.args.optional<std::string>("planId"));
  QV_INSTALL_ARG(consent, in.args.optional<bool>("codeConsent"));
  if (auto gate = require_supported_app_version(*state); !gate) co_return install_refused(std::move(gate.error()));
  // Absent or null consent is no consent.
  auto call = backend->collection_install(std::move(collection_id), std::move(plan_id), consent.value_or(false));
  auto job = co_await std::move(call);
  co_return reply_with(std::move(job), backend::JobStarted::serialize);
}

InstallBody profile_missing_plan_body(backend::BackendHandle backend, CommandInput in) {
  QV_INSTALL_ARG(profile_id, in.args.required<std::string>("profileId"));
  QV_INSTALL_ARG(mods, read_mods_arg(in.args));
  auto call = backend->profile_missing_plan(std::move(profile_id), std::move(mods));
  auto plan = co_await std::move(call);
  co_return reply_with(std::move(plan), install_plan_to_json);
}

InstallBody profile_missing_install_body(backend::BackendHandle backend, const AppState* state, CommandInput in) {
  QV_INSTALL_ARG(profile_id, in.args.required<std::string>("profileId"));
  QV_INSTALL_ARG(mods, read_mods_arg(in.args));
  QV_INSTALL_ARG(plan_id, in.args.required<std::string>("planId"));
  QV_INSTALL_ARG(consent, in.args.required<bool>("codeConsent"));
  if (auto gate = require_supported_app_version(*state); !gate) co_return install_refused(std::move(gate.error()));
  auto call = backend->profile_missing_install(std::move(profile_id), std::move(mods), std::move(plan_id), consent);
  auto job = co_await std::move(call);
  co_return reply_with(std::move(job), backend::JobStarted::serialize);
}

std::string install_file_outcome_to_json(const backend::InstallFileOutcome& outcome) {
  if (const auto* job = std::get_if<backend::JobStarted>(&outcome)) return backend::JobStarted::serialize(*job);
  return backend::wizard_session_to_json(std::get<backend::WizardSession>(outcome));
}

InstallBody install_file_body(backend::BackendHandle backend, const AppState* state, CommandInput in) {
  QV_INSTALL_ARG(path, in.args.required<std::string>("path"));
  auto picked = check_picked_package_file(path);
  if (!picked) co_return install_refused(std::move(picked.error()));
  if (auto gate = require_supported_app_version(*state); !gate) co_return install_refused(std::move(gate.error()));
  auto call = backend->install_file(picked->string());
  auto outcome = co_await std::move(call);
  co_return reply_with(std::move(outcome), install_file_outcome_to_json);
}

InstallBody wizard_commit_body(backend::BackendHandle backend, const AppState* state, CommandInput in) {
  QV_INSTALL_ARG(wizard_id, in.args.required<std::string>("wizardId"));
  QV_INSTALL_ARG(mapping, read_root_mappings(in.args));
  QV_INSTALL_ARG(name, in.args.required<std::string>("name"));
  if (auto gate = require_supported_app_version(*state); !gate) co_return install_refused(std::move(gate.error()));
  auto call = backend->wizard_commit(std::move(wizard_id), std::move(mapping), std::move(name));
  auto job = co_await std::move(call);
  co_return reply_with(std::move(job), backend::JobStarted::serialize);
}

InstallBody loaders_list_body(backend::BackendHandle backend, CommandInput) {
  auto call = backend->loaders_list();
  auto rows = co_await std::move(call);
  co_return reply_with(std::move(rows), backend::loader_statuses_to_json);
}

InstallBody loader_install_body(backend::BackendHandle backend, CommandInput in) {
  QV_INSTALL_ARG(id, in.args.required<std::string>("id"));
  auto call = backend->loader_install(std::move(id));
  auto plan = co_await std::move(call);
  co_return reply_with(std::move(plan), install_plan_to_json);
}

#undef QV_INSTALL_ARG

}  // namespace

void add_install_commands(CommandTable& table, AppState& state) {
  // Each body is a coroutine of its own with its arguments copied into its frame.
  auto add = [&](std::string name, InstallBody (*body)(backend::BackendHandle, CommandInput)) {
    table.add_async(std::move(name), [&state, body](CommandInput input) { return body(state.backend(), std::move(input)); });
  };
  auto add_gated = [&](std::string name, InstallBody (*body)(backend::BackendHandle, const AppState*, CommandInput)) {
    table.add_async(std::move(name),
                    [&state, body](CommandInput input) { return body(state.backend(), &state, std::move(input)); });
  };
  add("install_plan", install_plan_body);
  add_gated("install_execute", install_execute_body);
  add("collection_install_plan", collection_install_plan_body);
  add_gated("collection_install", collection_install_body);
  add("profile_missing_plan", profile_missing_plan_body);
  add_gated("profile_missing_install", profile_missing_install_body);
  add_gated("install_file", install_file_body);
  add_gated("wizard_commit", wizard_commit_body);
  add("loaders_list", loaders_list_body);
  add("loader_install", loader_install_body);
}

}  // namespace qv::commands
