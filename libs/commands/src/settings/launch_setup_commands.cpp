#include "qv/commands/settings/launch_setup_commands.hpp"

#include <utility>

#include "qv/backend/backend.hpp"
#include "qv/backend/games/launch_change.hpp"
#include "qv/backend/games/launch_method_json.hpp"
#include "qv/commands/command_replies.hpp"
#include "qv/commands/desktop/path_rules.hpp"
#include "qv/commands/reply_writers.hpp"
#include "qv/game/larp_config.hpp"
#include "qv/manifest/options/option_values_json.hpp"
#include "qv/platform/json/record.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::commands {

namespace {

// A key whose null means something of its own: absent leaves the member empty, null sets it to
// an empty inner value, a text sets the text.
json::Status read_text_or_null(json::Reader& r, std::optional<std::optional<std::string>>& out) {
  auto null = r.read_null();
  if (!null) return std::unexpected(std::move(null.error()));
  if (*null) {
    out.emplace(std::nullopt);
    return {};
  }
  auto text = r.read_string();
  if (!text) return std::unexpected(std::move(text.error()));
  out.emplace(std::move(*text));
  return {};
}

// null counts as no options at all.
json::Status read_launch_options(json::Reader& r, std::optional<manifest::OptionValues>& out) {
  auto null = r.read_null();
  if (!null) return std::unexpected(std::move(null.error()));
  if (*null) {
    out.reset();
    return {};
  }
  manifest::OptionValues values;
  if (auto read = manifest::read_option_values(r, values); !read) return read;
  out = std::move(values);
  return {};
}

}  // namespace

}  // namespace qv::commands

// The change of launch_setup_set: an object (other keys ignored) or an array of up to four values
// in this order, values left out at the end taking their absent meaning. `method` and `program`:
// absent keeps, null removes, a text sets; `options` null counts as absent.
template <>
struct qv::json::Record<qv::backend::LaunchChange> {
  using R = qv::backend::LaunchChange;
  static constexpr std::string_view name = "LaunchChange";
  static constexpr auto fields = std::tuple{
      json::field("method", &R::method, json::or_default, qv::commands::read_text_or_null),
      json::field("program", &R::program, json::or_default, qv::commands::read_text_or_null),
      json::field("options", &R::options, json::or_default, qv::commands::read_launch_options),
      json::field("confirmed", &R::confirmed, json::or_default),
  };
};

template <>
struct qv::json::Vocabulary<qv::game::LarpConfigFile> {
  static constexpr std::array<std::string_view, 3> names{"options", "settings", "controls"};
};

// The change of larp_config_save: all three keys, and no other (a key the page misspelt must not
// pass as an empty change).
template <>
struct qv::json::Record<qv::game::Change> {
  using R = qv::game::Change;
  static constexpr std::string_view name = "Change";
  static constexpr auto fields = std::tuple{
      json::field("file", &R::file),
      json::field("revision", &R::revision),
      json::field("values", &R::values),
  };
  static constexpr json::Unknown unknown = json::Unknown::refuse;
};

namespace qv::commands {

namespace {

using LaunchOutcome = std::expected<CommandResult, ArgsError>;
using LaunchBody = asio::awaitable<LaunchOutcome>;

// Argument readers return early from the bodies with the shell's argument error.
#define QV_LAUNCH_ARG(name, ...)                                    \
  auto name##_read = (__VA_ARGS__);                                 \
  if (!name##_read) co_return std::unexpected(name##_read.error()); \
  auto name = std::move(*name##_read)

CommandResult launch_refused(backend::AppError error) { return std::unexpected(std::move(error)); }

// A program the page names must be a file the user picked; the backend reads the rest of the
// change after its own checks.
std::expected<void, backend::AppError> accept_picked_program(backend::LaunchChange& change) {
  if (!change.program || !*change.program) return {};
  auto accepted = check_picked_launcher_exe(**change.program);
  if (!accepted) return std::unexpected(std::move(accepted.error()));
  *change.program = platform::utf8_lossy(accepted->native());
  return {};
}

LaunchBody launch_methods_list_body(backend::BackendHandle backend, CommandInput in) {
  QV_LAUNCH_ARG(install_id, in.args.required<std::string>("installId"));
  auto call = backend->launch_methods_list(std::move(install_id));
  auto methods = co_await std::move(call);
  co_return reply_with(std::move(methods), launch_methods_to_json);
}

LaunchBody launch_setup_get_body(backend::BackendHandle backend, CommandInput in) {
  QV_LAUNCH_ARG(install_id, in.args.required<std::string>("installId"));
  auto call = backend->launch_setup_get(std::move(install_id));
  auto setup = co_await std::move(call);
  co_return reply_with(std::move(setup), launch_setup_to_json);
}

LaunchBody launch_setup_set_body(backend::BackendHandle backend, CommandInput in) {
  QV_LAUNCH_ARG(install_id, in.args.required<std::string>("installId"));
  QV_LAUNCH_ARG(change, in.args.required<backend::LaunchChange>("change"));
  if (auto picked = accept_picked_program(change); !picked) co_return launch_refused(std::move(picked.error()));
  auto call = backend->launch_setup_set(std::move(install_id), std::move(change));
  auto setup = co_await std::move(call);
  co_return reply_with(std::move(setup), launch_setup_to_json);
}

LaunchBody larp_config_get_body(backend::BackendHandle backend, CommandInput in) {
  QV_LAUNCH_ARG(install_id, in.args.required<std::string>("installId"));
  auto call = backend->larp_config_get(std::move(install_id));
  auto view = co_await std::move(call);
  co_return reply_with(std::move(view), launcher_config_to_json);
}

LaunchBody larp_config_save_body(backend::BackendHandle backend, CommandInput in) {
  QV_LAUNCH_ARG(install_id, in.args.required<std::string>("installId"));
  QV_LAUNCH_ARG(change, in.args.required<game::Change>("change"));
  auto call = backend->larp_config_save(std::move(install_id), std::move(change));
  auto view = co_await std::move(call);
  co_return reply_with(std::move(view), launcher_config_to_json);
}

LaunchBody larp_game_directory_sync_body(backend::BackendHandle backend, CommandInput in) {
  QV_LAUNCH_ARG(install_id, in.args.required<std::string>("installId"));
  QV_LAUNCH_ARG(revision, in.args.required<std::string>("revision"));
  auto call = backend->larp_game_directory_sync(std::move(install_id), std::move(revision));
  auto view = co_await std::move(call);
  co_return reply_with(std::move(view), launcher_config_to_json);
}

LaunchBody larp_folder_open_body(backend::BackendHandle backend, UriLauncher open_uri, CommandInput in) {
  QV_LAUNCH_ARG(install_id, in.args.required<std::string>("installId"));
  QV_LAUNCH_ARG(folder, in.args.required<std::string>("folder"));
  auto call = backend->larp_folder_open(std::move(install_id), std::move(folder));
  auto path = co_await std::move(call);
  if (!path) co_return launch_refused(std::move(path.error()));
  // A folder only, never a file's default application: the opener checks it again on disk. The
  // path goes over as its bytes, not as text with U+FFFD for what is not UTF-8: a Linux name may
  // hold any bytes, and the replaced text would name no folder.
  auto opened = open_folder_in_shell(std::filesystem::path(*path), open_uri);
  if (!opened) co_return launch_refused(opener_error("Couldn't open the LARP folder", opened.error()));
  co_return CommandResult(ReplyValue(json::JsonValue(nullptr)));
}

#undef QV_LAUNCH_ARG

using LaunchBodyFn = LaunchBody (*)(backend::BackendHandle, CommandInput);

}  // namespace

std::string launch_methods_to_json(const std::vector<backend::LaunchMethod>& methods) {
  std::string out = "[";
  for (const auto& method : methods) {
    if (out.size() > 1) out += ',';
    method.write_json(out);
  }
  out += ']';
  return out;
}

void add_launch_setup_commands(CommandTable& table, AppState& state, UriLauncher open_uri) {
  const std::pair<const char*, LaunchBodyFn> bodies[] = {
      {"launch_methods_list", launch_methods_list_body},
      {"launch_setup_get", launch_setup_get_body},
      {"launch_setup_set", launch_setup_set_body},
      {"larp_config_get", larp_config_get_body},
      {"larp_config_save", larp_config_save_body},
      {"larp_game_directory_sync", larp_game_directory_sync_body},
  };
  for (const auto& [name, body] : bodies) {
    // The backend handle is copied into the call before anything is awaited.
    table.add_async(name, [&state, body](CommandInput in) { return body(state.backend(), std::move(in)); });
  }
  table.add_async("larp_folder_open", [&state, open_uri = std::move(open_uri)](CommandInput in) {
    return larp_folder_open_body(state.backend(), open_uri, std::move(in));
  });
}

}  // namespace qv::commands
