#include "qv/commands/library/update_commands.hpp"

// Each body reads its arguments, awaits the backend operation of the same name and answers its
// record as compact JSON, members in the record's order.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qv/backend/backend.hpp"
#include "qv/backend/jobs/job_started.hpp"
#include "qv/backend/library_records/auto_update_report.hpp"
#include "qv/backend/library_records/mod_update.hpp"
#include "qv/backend/library_records/revoked_mod.hpp"
#include "qv/commands/command_replies.hpp"
#include "qv/commands/program/app_update_gate.hpp"
#include "qv/core_types/common/ui_json.hpp"
#include "qv/core_types/web/download_item.hpp"
#include "qv/core_types/web/update_records.hpp"

namespace qv::commands {

namespace {

using backend::BackendHandle;
using UpdateOutcome = std::expected<CommandResult, ArgsError>;
using UpdateBody = asio::awaitable<UpdateOutcome>;

std::string mod_updates_json(const std::vector<backend::ModUpdate>& updates) {
  std::string out;
  backend::write_mod_updates_json(updates, out);
  return out;
}

std::string auto_report_json(const std::optional<backend::AutoUpdateReport>& report) {
  if (!report) return "null";
  std::string out;
  report->write_json(out);
  return out;
}

std::string revoked_mods_json(const std::vector<backend::RevokedMod>& rows) {
  std::string out;
  backend::write_revoked_mods_json(rows, out);
  return out;
}

std::string download_items_json(const std::vector<core_types::DownloadItem>& items) {
  std::string out;
  core_types::write_download_items_json(items, out);
  return out;
}

// {"currentVersion","readOnly","minSupportedVersion","gsdRequiresApp"}, the last two null when
// absent.
std::string app_update_status_json(const AppUpdateStatus& status) {
  std::string out;
  core_types::JsonTextObject object(out);
  core_types::write_json_str_field(object, "currentVersion", status.current_version);
  core_types::write_json_bool_field(object, "readOnly", status.read_only);
  core_types::write_json_key(object, "minSupportedVersion");
  core_types::write_json_opt_str(out, status.min_supported_version);
  core_types::write_json_key(object, "gsdRequiresApp");
  core_types::write_json_opt_str(out, status.gsd_requires_app);
  object.close();
  return out;
}

UpdateBody updates_check_body(BackendHandle backend, CommandInput) {
  auto op = backend->updates_check();
  auto checked = co_await std::move(op);
  co_return reply_with(std::move(checked), mod_updates_json);
}

UpdateBody updates_apply_body(AppState& state, BackendHandle backend, CommandInput input) {
  auto refs = input.args.required<std::vector<std::string>>("refs");
  if (!refs) co_return std::unexpected(refs.error());
  auto consent = input.args.optional<bool>("codeConsent");
  if (!consent) co_return std::unexpected(consent.error());
  if (auto supported = require_supported_app_version(state); !supported) {
    co_return CommandResult(std::unexpected(std::move(supported.error())));
  }
  auto op = backend->updates_apply(std::move(*refs), consent->value_or(false));
  auto started = co_await std::move(op);
  co_return reply_with(std::move(started), backend::JobStarted::serialize);
}

UpdateBody mod_rollback_body(AppState& state, BackendHandle backend, CommandInput input) {
  auto mod_ref = input.args.required<std::string>("modRef");
  if (!mod_ref) co_return std::unexpected(mod_ref.error());
  if (auto supported = require_supported_app_version(state); !supported) {
    co_return CommandResult(std::unexpected(std::move(supported.error())));
  }
  auto op = backend->mod_rollback(std::move(*mod_ref));
  auto rolled = co_await std::move(op);
  co_return reply_null(std::move(rolled));
}

UpdateBody updates_auto_report_body(BackendHandle backend, CommandInput) {
  auto op = backend->updates_auto_report();
  auto report = co_await std::move(op);
  co_return reply_with(std::move(report), auto_report_json);
}

UpdateBody revocations_list_body(BackendHandle backend, CommandInput) {
  auto op = backend->revocations_list();
  auto rows = co_await std::move(op);
  co_return reply_with(std::move(rows), revoked_mods_json);
}

UpdateBody revocations_dismiss_body(BackendHandle backend, CommandInput input) {
  auto ids = input.args.required<std::vector<std::string>>("versionIds");
  if (!ids) co_return std::unexpected(ids.error());
  auto op = backend->revocations_dismiss(std::move(*ids));
  auto dismissed = co_await std::move(op);
  co_return reply_null(std::move(dismissed));
}

UpdateBody app_update_status_body(AppState& state, BackendHandle backend, CommandInput) {
  auto op = backend->app_update_status();
  auto gsd_requires_app = co_await std::move(op);
  co_return reply_text(app_update_status_json(read_app_update_status(gate_context(state), gsd_requires_app)));
}

UpdateBody downloads_list_body(BackendHandle backend, CommandInput) {
  auto op = backend->downloads_list();
  auto items = co_await std::move(op);
  co_return reply_with(std::move(items), download_items_json);
}

// download_pause, download_resume and download_cancel: the download's "id", then null.
using DownloadControl = backend::AsyncResult<void> (backend::Backend::*)(std::string);

UpdateBody download_control_body(DownloadControl control, BackendHandle backend, CommandInput input) {
  auto id = input.args.required<std::string>("id");
  if (!id) co_return std::unexpected(id.error());
  auto op = ((*backend).*control)(std::move(*id));
  auto done = co_await std::move(op);
  co_return reply_null(std::move(done));
}

}  // namespace

void add_update_commands(CommandTable& table, AppState& state) {
  using PlainBody = UpdateBody (*)(BackendHandle, CommandInput);
  const std::pair<const char*, PlainBody> plain[] = {
      {"updates_check", updates_check_body},
      {"updates_auto_report", updates_auto_report_body},
      {"revocations_list", revocations_list_body},
      {"revocations_dismiss", revocations_dismiss_body},
      {"downloads_list", downloads_list_body},
  };
  for (const auto& [name, body] : plain) {
    // The backend handle is copied into the call before anything is awaited.
    table.add_async(name, [&state, body](CommandInput input) { return body(state.backend(), std::move(input)); });
  }
  const std::pair<const char*, DownloadControl> controls[] = {
      {"download_pause", &backend::Backend::download_pause},
      {"download_resume", &backend::Backend::download_resume},
      {"download_cancel", &backend::Backend::download_cancel},
  };
  for (const auto& [name, control] : controls) {
    table.add_async(name, [&state, control](CommandInput input) {
      return download_control_body(control, state.backend(), std::move(input));
    });
  }
  using StateBody = UpdateBody (*)(AppState&, BackendHandle, CommandInput);
  const std::pair<const char*, StateBody> with_state[] = {
      {"updates_apply", updates_apply_body},
      {"mod_rollback", mod_rollback_body},
      {"app_update_status", app_update_status_body},
  };
  for (const auto& [name, body] : with_state) {
    table.add_async(name, [&state, body](CommandInput input) { return body(state, state.backend(), std::move(input)); });
  }
}

}  // namespace qv::commands
