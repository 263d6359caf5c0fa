#include "qv/commands/library/library_commands.hpp"

#include <fmt/format.h>

#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "qv/backend/library/library_steps.hpp"
#include "qv/backend/library_records/file_conflicts.hpp"
#include "qv/backend/library_records/library_answers.hpp"
#include "qv/backend/library_records/mod_options.hpp"
#include "qv/backend/library_records/mods_query.hpp"
#include "qv/commands/command_replies.hpp"
#include "qv/commands/reply_writers.hpp"
#include "qv/commands/value_readers.hpp"
#include "qv/core_types/common/ui_json.hpp"
#include "qv/manifest/writers/json_text_sink.hpp"

namespace qv::commands {

namespace {

using Outcome = std::expected<CommandResult, ArgsError>;
using Body = asio::awaitable<Outcome>;

// Argument readers return early from the bodies with the shell's argument error.
#define QV_LIBRARY_ARG(name, ...)                                          \
  auto name##_read = (__VA_ARGS__);                                 \
  if (!name##_read) co_return std::unexpected(name##_read.error()); \
  auto name = std::move(*name##_read)

Body mods_list_body(backend::BackendHandle backend, CommandInput in) {
  // An object or an array; null and every other value are refused.
  QV_LIBRARY_ARG(query, in.args.required<backend::ModsQuery>("query"));
  auto call = backend->mods_list(std::move(query));
  auto list = co_await std::move(call);
  co_return reply_with(std::move(list), backend::write_mods_list_answer);
}

Body mod_get_body(backend::BackendHandle backend, CommandInput in) {
  QV_LIBRARY_ARG(mod_ref, in.args.required<std::string>("modRef"));
  auto call = backend->mod_get(std::move(mod_ref));
  auto detail = co_await std::move(call);
  co_return reply_with(std::move(detail), backend::write_mod_detail_answer);
}

Body library_status_body(backend::BackendHandle backend, CommandInput in) {
  QV_LIBRARY_ARG(refs, in.args.required<std::vector<std::string>>("refs"));
  auto call = backend->library_status(std::move(refs));
  auto statuses = co_await std::move(call);
  co_return reply_with(std::move(statuses), backend::write_library_status_answer);
}

Body mods_set_enabled_body(backend::BackendHandle backend, CommandInput in) {
  QV_LIBRARY_ARG(refs, in.args.required<std::vector<std::string>>("refs"));
  QV_LIBRARY_ARG(enabled, in.args.required<bool>("enabled"));
  QV_LIBRARY_ARG(profile_id, in.args.optional<std::string>("profileId"));
  auto call = backend->mods_set_enabled(std::move(refs), enabled, std::move(profile_id));
  auto done = co_await std::move(call);
  co_return reply_null(std::move(done));
}

Body mods_uninstall_body(backend::BackendHandle backend, CommandInput in) {
  QV_LIBRARY_ARG(refs, in.args.required<std::vector<std::string>>("refs"));
  auto call = backend->mods_uninstall(std::move(refs));
  auto done = co_await std::move(call);
  co_return reply_null(std::move(done));
}

Body mod_pin_body(backend::BackendHandle backend, CommandInput in) {
  QV_LIBRARY_ARG(mod_ref, in.args.required<std::string>("modRef"));
  QV_LIBRARY_ARG(version, in.args.optional<std::string>("version"));
  auto call = backend->mod_pin(std::move(mod_ref), std::move(version));
  auto done = co_await std::move(call);
  co_return reply_null(std::move(done));
}

Body mod_set_options_body(backend::BackendHandle backend, CommandInput in) {
  QV_LIBRARY_ARG(mod_ref, in.args.required<std::string>("modRef"));
  // "values": option id to a toggle, a choice or a list of choices; a bad value refuses the call.
  QV_LIBRARY_ARG(values, in.args.required<backend::OptionValues>("values", backend::read_option_values_from_json));
  auto call = backend->mod_set_options(std::move(mod_ref), std::move(values));
  auto done = co_await std::move(call);
  co_return reply_null(std::move(done));
}

Body mod_set_update_policy_body(backend::BackendHandle backend, CommandInput in) {
  QV_LIBRARY_ARG(mod_ref, in.args.required<std::string>("modRef"));
  QV_LIBRARY_ARG(policy, in.args.required<backend::UpdatePolicy>("policy", read_variant_argument<backend::UpdatePolicy>));
  auto call = backend->mod_set_update_policy(std::move(mod_ref), policy);
  auto done = co_await std::move(call);
  co_return reply_null(std::move(done));
}

Body mod_open_folder_body(backend::BackendHandle backend, UriLauncher open_uri, CommandInput in) {
  QV_LIBRARY_ARG(mod_ref, in.args.required<std::string>("modRef"));
  auto call = backend->mod_open_folder(std::move(mod_ref));
  auto folder = co_await std::move(call);
  if (!folder) co_return CommandResult(std::unexpected(std::move(folder.error())));
  // A folder only (never a file's default application): the opener checks it again on disk. The
  // path goes over as its bytes, not as UTF-8 text with U+FFFD for what is not UTF-8: a Linux name
  // may hold any bytes, and the replaced text would name no folder.
  auto opened = open_folder_in_shell(std::filesystem::path(*folder), open_uri);
  if (!opened) co_return CommandResult(std::unexpected(opener_error("Couldn't open the folder", opened.error())));
  co_return CommandResult(ReplyValue(json::JsonValue(nullptr)));
}

Body mod_compat_report_body(backend::BackendHandle backend, CommandInput in) {
  QV_LIBRARY_ARG(mod_ref, in.args.required<std::string>("modRef"));
  QV_LIBRARY_ARG(works, in.args.required<bool>("works"));
  auto call = backend->mod_compat_report(std::move(mod_ref), works);
  auto tally = co_await std::move(call);
  co_return reply_with(std::move(tally), backend::write_compat_tally_answer);
}

Body mods_enable_check_body(backend::BackendHandle backend, CommandInput in) {
  QV_LIBRARY_ARG(refs, in.args.required<std::vector<std::string>>("refs"));
  auto call = backend->mods_enable_check(std::move(refs));
  auto result = co_await std::move(call);
  co_return reply_with(std::move(result), enable_check_to_json);
}

Body load_order_get_body(backend::BackendHandle backend, CommandInput in) {
  QV_LIBRARY_ARG(profile_id, in.args.optional<std::string>("profileId"));
  auto call = backend->load_order_get(std::move(profile_id));
  auto order = co_await std::move(call);
  co_return reply_with(std::move(order), load_order_to_json);
}

Body load_order_move_body(backend::BackendHandle backend, CommandInput in) {
  QV_LIBRARY_ARG(mod_ref, in.args.required<std::string>("modRef"));
  QV_LIBRARY_ARG(position, in.args.required<std::uint32_t>("position"));
  auto call = backend->load_order_move(std::move(mod_ref), position);
  auto order = co_await std::move(call);
  co_return reply_with(std::move(order), load_order_to_json);
}

Body load_order_auto_sort_body(backend::BackendHandle backend, CommandInput) {
  auto call = backend->load_order_auto_sort();
  auto order = co_await std::move(call);
  co_return reply_with(std::move(order), load_order_to_json);
}

Body load_order_set_locked_body(backend::BackendHandle backend, CommandInput in) {
  QV_LIBRARY_ARG(mod_ref, in.args.required<std::string>("modRef"));
  QV_LIBRARY_ARG(locked, in.args.required<bool>("locked"));
  auto call = backend->load_order_set_locked(std::move(mod_ref), locked);
  auto order = co_await std::move(call);
  co_return reply_with(std::move(order), load_order_to_json);
}

Body conflicts_get_body(backend::BackendHandle backend, CommandInput in) {
  QV_LIBRARY_ARG(profile_id, in.args.optional<std::string>("profileId"));
  auto call = backend->conflicts_get(std::move(profile_id));
  auto conflicts = co_await std::move(call);
  co_return reply_with(std::move(conflicts), [](const std::vector<backend::FileConflict>& list) {
    std::string out;
    backend::write_file_conflicts(list, out);
    return out;
  });
}

#undef QV_LIBRARY_ARG

using BodyFn = Body (*)(backend::BackendHandle, CommandInput);

}  // namespace

std::string enable_check_to_json(const backend::EnableCheckResult& result) {
  std::string out = R"({"conflicts":)";
  core_types::ui_json_write_list(result.conflicts, out, [](const backend::EnableConflict& conflict, std::string& text) {
    manifest::JsonTextObject object(text);
    manifest::manifest_json_write_string_field(object, "ref", conflict.ref);
    manifest::manifest_json_write_string_field(object, "with", conflict.with);
    manifest::manifest_json_write_string_field(object, "withName", conflict.with_name);
    manifest::manifest_json_write_string_field(object, "reason", conflict.reason);
    object.close();
  });
  out += '}';
  return out;
}

void add_library_commands(CommandTable& table, AppState& state, UriLauncher open_uri) {
  const std::pair<const char*, BodyFn> bodies[] = {
      {"mods_list", mods_list_body},
      {"mod_get", mod_get_body},
      {"library_status", library_status_body},
      {"mods_set_enabled", mods_set_enabled_body},
      {"mods_uninstall", mods_uninstall_body},
      {"mod_pin", mod_pin_body},
      {"mod_set_options", mod_set_options_body},
      {"mod_set_update_policy", mod_set_update_policy_body},
      {"mod_compat_report", mod_compat_report_body},
      {"mods_enable_check", mods_enable_check_body},
      {"load_order_get", load_order_get_body},
      {"load_order_move", load_order_move_body},
      {"load_order_auto_sort", load_order_auto_sort_body},
      {"load_order_set_locked", load_order_set_locked_body},
      {"conflicts_get", conflicts_get_body},
  };
  for (const auto& [name, body] : bodies) {
    // The backend handle is copied into the call before anything is awaited.
    table.add_async(name, [&state, body](CommandInput in) { return body(state.backend(), std::move(in)); });
  }
  table.add_async("mod_open_folder", [&state, open_uri = std::move(open_uri)](CommandInput in) {
    return mod_open_folder_body(state.backend(), open_uri, std::move(in));
  });
}

}  // namespace qv::commands
