#include "qv/commands/settings/maintenance_commands.hpp"

#include <filesystem>
#include <system_error>

#include "qv/backend/backend_records.hpp"
#include "qv/backend/shared/app_error_conversions.hpp"
#include "qv/commands/command_replies.hpp"
#include "qv/commands/desktop/path_rules.hpp"
#include "qv/core_types/common/paths.hpp"
#include "qv/core_types/common/ui_json.hpp"
#include "qv/manifest/writers/json_text_sink.hpp"
#include "qv/platform/log.hpp"
#include "qv/platform/system/private_files.hpp"

namespace qv::commands {

namespace {

using MaintenanceOutcome = std::expected<CommandResult, ArgsError>;

constexpr std::string_view kMaintenanceCommandsLog = "qv_app::commands::maintenance";

std::string_view recovery_reason_text(backend::RecoveryReason reason) {
  switch (reason) {
    case backend::RecoveryReason::damaged: return "damaged";
    case backend::RecoveryReason::too_new: return "tooNew";
    case backend::RecoveryReason::unavailable: return "unavailable";
    case backend::RecoveryReason::unsafe_data_folder: return "unsafeDataFolder";
  }
  return "unavailable";
}

asio::awaitable<MaintenanceOutcome> caches_clear_body(backend::BackendHandle backend, CommandInput) {
  auto call = backend->caches_clear();
  auto freed = co_await std::move(call);
  co_return reply_with(std::move(freed), [](std::uint64_t bytes) { return json::Object{{"freedBytes", bytes}}; });
}

asio::awaitable<MaintenanceOutcome> data_dir_move_body(backend::BackendHandle backend, CommandInput in) {
  auto path = in.args.required<std::string>("path");
  if (!path) co_return std::unexpected(std::move(path.error()));
  auto folder = check_picked_folder(*path);
  if (!folder) co_return CommandResult(std::unexpected(std::move(folder.error())));
  auto call = backend->data_dir_move(core_types::path_to_string_lossy(*folder));
  auto started = co_await std::move(call);
  co_return reply_with(std::move(started), backend::JobStarted::serialize);
}

asio::awaitable<MaintenanceOutcome> library_health_body(backend::BackendHandle backend, CommandInput) {
  auto call = backend->library_health();
  auto health = co_await std::move(call);
  co_return reply_with(std::move(health), library_health_to_json);
}

asio::awaitable<MaintenanceOutcome> library_reset_body(backend::BackendHandle backend, std::function<void()> restart,
                                                       CommandInput) {
  auto call = backend->library_reset();
  auto reset = co_await std::move(call);
  if (!reset) co_return CommandResult(std::unexpected(std::move(reset.error())));
  platform::log_warn(kMaintenanceCommandsLog, "library reset by the user; restarting");
  if (restart) restart();
  co_return reply_null({});
}

MaintenanceOutcome logs_open_body(const std::filesystem::path& logs, const UriLauncher& open_uri) {
  if (const auto ec = platform::create_private_folders(logs)) {
    return CommandResult(std::unexpected(backend::app_error_from_io(ec)));
  }
  if (auto opened = open_folder_in_shell(logs, open_uri); !opened) {
    return CommandResult(std::unexpected(opener_error("Couldn't open the logs folder", opened.error())));
  }
  return CommandResult(ReplyValue(json::JsonValue(nullptr)));
}

}  // namespace

std::string library_health_to_json(const backend::LibraryHealth& health) {
  std::string out;
  manifest::JsonTextObject o(out);
  struct Visitor {
    manifest::JsonTextObject& o;
    void operator()(const backend::LibraryHealthOk&) const { manifest::manifest_json_write_string_field(o, "mode", "ok"); }
    void operator()(const backend::LibraryHealthRestored& r) const {
      manifest::manifest_json_write_string_field(o, "mode", "restored");
      manifest::manifest_json_write_nullable_field(o, "backupAt", r.backup_at);
    }
    void operator()(const backend::LibraryHealthRecovery& r) const {
      manifest::manifest_json_write_string_field(o, "mode", "recovery");
      manifest::manifest_json_write_string_field(o, "reason", recovery_reason_text(r.reason));
      manifest::manifest_json_write_string_field(o, "message", r.message);
      manifest::manifest_json_write_u32_field(o, "journals", r.journals);
    }
  };
  std::visit(Visitor{o}, health.mode);
  o.close();
  return out;
}

void add_maintenance_commands(CommandTable& table, AppState& state, MaintenanceShell shell) {
  table.add_async("caches_clear", [&state](CommandInput in) { return caches_clear_body(state.backend(), std::move(in)); });
  table.add_async("data_dir_move", [&state](CommandInput in) { return data_dir_move_body(state.backend(), std::move(in)); });
  table.add_async("library_health", [&state](CommandInput in) { return library_health_body(state.backend(), std::move(in)); });
  table.add_async("library_reset", [&state, restart = shell.restart](CommandInput in) {
    return library_reset_body(state.backend(), restart, std::move(in));
  });
  table.add("logs_open", [&state, open_uri = std::move(shell.open_uri)](const CommandInput&) {
    return logs_open_body(state.config().logs_dir, open_uri);
  });
}

}  // namespace qv::commands
