#include "qv/commands/desktop/window_commands.hpp"

#include <fmt/format.h>

#include "qv/backend/shared/app_error_conversions.hpp"
#include "qv/commands/command_call.hpp"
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
  if (!*accepted) return ReplyValue(json::JsonValue(nullptr));
  return ReplyValue(json::JsonValue(std::move(**accepted)));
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

// The calling window's answer to a request; a window that could not be reached is the shell's
// error, as a refusal is.
asio::awaitable<std::expected<void, backend::AppError>> ask_window(std::shared_ptr<CallerWindow> window,
                                                                   WindowRequest request) {
  platform::AsyncOneShot<std::expected<void, std::string>> taken;
  window->request(request, taken.sender());
  auto receiving = taken.receive();
  auto answer = co_await std::move(receiving);
  if (!answer) co_return std::unexpected(backend::app_error_from_shell("the window did not answer"));
  if (!*answer) co_return std::unexpected(backend::app_error_from_shell(answer->error()));
  co_return std::expected<void, backend::AppError>{};
}

CommandResult null_or(std::expected<void, backend::AppError> done) {
  if (!done) return std::unexpected(std::move(done.error()));
  return json::JsonValue(nullptr);
}

asio::awaitable<WindowOutcome> window_minimize_body(CommandInput in) {
  if (!in.window) co_return std::unexpected(needs_window("window_minimize"));
  auto asking = ask_window(in.window, WindowRequest::minimize);
  co_return null_or(co_await std::move(asking));
}

// Asks first, then sends the opposite request: two quick calls may both see the same state.
asio::awaitable<WindowOutcome> window_toggle_maximize_body(CommandInput in) {
  if (!in.window) co_return std::unexpected(needs_window("window_toggle_maximize"));
  platform::AsyncOneShot<std::expected<bool, std::string>> answered;
  in.window->ask_maximized(answered.sender());
  auto receiving = answered.receive();
  auto maximized = co_await std::move(receiving);
  if (!maximized) co_return CommandResult(std::unexpected(backend::app_error_from_shell("the window did not answer")));
  if (!*maximized) co_return CommandResult(std::unexpected(backend::app_error_from_shell(maximized->error())));
  auto asking = ask_window(in.window, **maximized ? WindowRequest::unmaximize : WindowRequest::maximize);
  co_return null_or(co_await std::move(asking));
}

// With close-to-tray on the calling window is hidden (the tray brings it back); otherwise the
// program ends with exit code 0.
asio::awaitable<WindowOutcome> window_close_body(std::shared_ptr<WindowCommandContext> context, CommandInput in) {
  if (!in.window) co_return std::unexpected(needs_window("window_close"));
  if (!context->state.close_to_tray()) {
    context->shell.request_exit(0);
    co_return CommandResult(json::JsonValue(nullptr));
  }
  auto asking = ask_window(in.window, WindowRequest::hide);
  co_return null_or(co_await std::move(asking));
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
  table.add_async("window_minimize", [](CommandInput in) { return window_minimize_body(std::move(in)); });
  table.add_async("window_toggle_maximize", [](CommandInput in) { return window_toggle_maximize_body(std::move(in)); });
  table.add_async("window_close", [context](CommandInput in) { return window_close_body(context, std::move(in)); });
  table.add("open_external", [context](const CommandInput& in) -> WindowOutcome {
    auto received = in.args.required<std::string>("url");
    if (!received) return std::unexpected(std::move(received.error()));
    auto link = external_link(*received);
    if (!link) return CommandResult(std::unexpected(std::move(link.error())));
    // The folder opener hands over real folders only (a file or link in a folder's place would go
    // to the program the desktop associates with it, which may run it), so a link goes to the
    // desktop's default handler of its scheme, as the Windows shell would pick it.
    if (auto opened = context->shell.open_uri(*link); !opened) {
      return CommandResult(std::unexpected(opener_error("Couldn't open the link", OpenFailure{std::move(opened.error())})));
    }
    return CommandResult(json::JsonValue(nullptr));
  });
}

}  // namespace qv::commands
