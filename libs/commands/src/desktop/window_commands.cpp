#include "qv/commands/desktop/window_commands.hpp"

#include <fmt/format.h>

#include "qv/backend/shared/app_error_conversions.hpp"
#include "qv/commands/command_replies.hpp"
#include "qv/commands/desktop/opener.hpp"
#include "qv/commands/desktop/path_rules.hpp"
#include "qv/commands/desktop/picker_rules.hpp"
#include "qv/platform/async/async_one_shot.hpp"
#include "qv/platform/http/url.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::commands {

namespace {

using WindowOutcome = std::expected<CommandResult, ArgsError>;

struct WindowCommandContext {
  AppState& state;
  DesktopShell& shell;
  PickedPaths& picks;
};

backend::AppError window_internal(std::string message) {
  return backend::AppError{backend::ErrorCode::Internal, std::move(message), std::nullopt};
}

backend::AppError link_refusal(std::string_view message) {
  return backend::AppError{backend::ErrorCode::Validation, std::string(message), std::nullopt};
}

// The dialog's answer as the page receives it: null when cancelled (nothing recorded), else the
// picked path's text.
CommandResult accept_choice(const std::optional<DialogChoice>& choice, PickedPaths& picks) {
  auto accepted = accept_picked_path(choice, picks);
  if (!accepted) return std::unexpected(std::move(accepted.error()));
  if (!*accepted) return ReplyValue(json::Value(nullptr));
  return ReplyValue(json::Value(std::move(**accepted)));
}

asio::awaitable<CommandResult> run_dialog(std::shared_ptr<WindowCommandContext> context, DialogRequest request,
                                          std::string_view closed_text) {
  platform::AsyncOneShot<std::optional<DialogChoice>> answered;
  context->shell.show_dialog(std::move(request), answered.sender());
  auto receiving = answered.receive();
  auto answer = co_await std::move(receiving);
  if (!answer) co_return std::unexpected(window_internal(std::string(closed_text)));
  co_return accept_choice(*answer, context->picks);
}

asio::awaitable<WindowOutcome> pick_file_body(std::shared_ptr<WindowCommandContext> context, CommandInput in) {
  auto entries = in.args.required<std::vector<std::string>>("extensions");
  if (!entries) co_return std::unexpected(std::move(entries.error()));
  auto extensions = normalize_extensions(*entries);
  if (!extensions) co_return CommandResult(std::unexpected(std::move(extensions.error())));
  DialogRequest request{DialogKind::open_file, extension_filter(*extensions), std::nullopt};
  auto picking = run_dialog(context, std::move(request), "The file picker closed unexpectedly.");
  co_return co_await std::move(picking);
}

asio::awaitable<WindowOutcome> pick_save_file_body(std::shared_ptr<WindowCommandContext> context, CommandInput in) {
  auto proposed = in.args.required<std::string>("defaultName");
  if (!proposed) co_return std::unexpected(std::move(proposed.error()));
  auto entries = in.args.required<std::vector<std::string>>("extensions");
  if (!entries) co_return std::unexpected(std::move(entries.error()));
  auto name = check_proposed_name(*proposed);
  if (!name) co_return CommandResult(std::unexpected(std::move(name.error())));
  auto extensions = normalize_extensions(*entries);
  if (!extensions) co_return CommandResult(std::unexpected(std::move(extensions.error())));
  DialogRequest request{DialogKind::save_file, extension_filter(*extensions), std::move(*name)};
  auto picking = run_dialog(context, std::move(request), "The save dialog closed unexpectedly.");
  co_return co_await std::move(picking);
}

asio::awaitable<WindowOutcome> pick_folder_body(std::shared_ptr<WindowCommandContext> context, CommandInput) {
  DialogRequest request{DialogKind::folder, std::nullopt, std::nullopt};
  auto picking = run_dialog(context, std::move(request), "The folder picker closed unexpectedly.");
  co_return co_await std::move(picking);
}

// The link as the URL parser serialises it, only for http, https and mailto and at most 4,096
// bytes as received; never handed over as a path.
std::expected<std::string, backend::AppError> external_link(std::string_view received) {
  auto url = platform::Url::parse(platform::trim(received));
  if (!url) {
    if (url.error() == platform::UrlError::unsupported_scheme) return std::unexpected(link_refusal("Only web links can be opened."));
    return std::unexpected(link_refusal("That isn't a valid link."));
  }
  const std::string& scheme = url->scheme();
  const bool web = scheme == "http" || scheme == "https" || scheme == "mailto";
  if (!web || received.size() > kMaxExternalLinkBytes) return std::unexpected(link_refusal("Only web links can be opened."));
  return url->href();
}

}  // namespace

void add_desktop_window_commands(CommandTable& table, AppState& state, DesktopShell& shell, PickedPaths& picks) {
  auto context = std::make_shared<WindowCommandContext>(state, shell, picks);
  table.add_async("pick_file", [context](CommandInput in) { return pick_file_body(context, std::move(in)); });
  table.add_async("pick_save_file", [context](CommandInput in) { return pick_save_file_body(context, std::move(in)); });
  table.add_async("pick_folder", [context](CommandInput in) { return pick_folder_body(context, std::move(in)); });
  table.add("window_close", [context](const CommandInput&) -> WindowOutcome {
    if (context->state.close_to_tray()) {
      if (auto hidden = context->shell.hide_main_window(); !hidden) {
        return CommandResult(std::unexpected(backend::app_error_from_shell(hidden.error())));
      }
    } else {
      context->shell.request_exit(0);
    }
    return CommandResult(json::Value(nullptr));
  });
  table.add("open_external", [context](const CommandInput& in) -> WindowOutcome {
    auto received = in.args.required<std::string>("url");
    if (!received) return std::unexpected(std::move(received.error()));
    auto link = external_link(*received);
    if (!link) return CommandResult(std::unexpected(std::move(link.error())));
    if (auto opened = context->shell.open_uri(*link); !opened) {
      // The desktop was asked and opened nothing: the page offers the link to be copied.
      return CommandResult(std::unexpected(opener_error("Couldn't open the link", OpenFailure{std::move(opened.error()), true}, *link)));
    }
    return CommandResult(json::Value(nullptr));
  });
}

}  // namespace qv::commands
