#pragma once
// Where "quorvel://" links come in: the command line of the first start, the links the running
// program is told of, and the command line of a second start that the single-instance socket
// hands over. Each link is parsed; refused ones are logged and dropped, sign-in callbacks go to the
// backend, and every other link is reported to the backend when it came from the web site and then
// queued for the page or emitted at once. A link brings the window forward.
#include <asio/any_io_executor.hpp>

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qv/backend/shared/operation_choices.hpp"
#include "qv/commands/app_state.hpp"
#include "qv/commands/desktop/deep_link.hpp"
#include "qv/commands/ui_events.hpp"
#include "qv/shell_core/plugin_settings.hpp"

namespace qv::commands {

inline constexpr std::string_view kDeepLinkPrefix = "quorvel://";
struct DeepLinkIntake {
  AppState* state = nullptr;  // none: links are logged and the window comes forward, nothing more
  UiEvents events{nullptr};
  std::function<void()> focus_main_window;
  asio::any_io_executor executor;  // where the sign-in and web hand-off tasks run
};

// Every argument that begins with "quorvel://" (byte for byte, case-sensitive), in order.
std::vector<std::string> find_start_link(std::span<const std::string> args);

// The start links: find_start_link over the arguments, then the link the program holds from its
// command line (if any), with consecutive duplicates removed.
std::vector<std::string> collect_start_links(std::span<const std::string> args,
                                             const std::optional<std::string>& current_link);

// The hand-off kind of a link, none for a studio link.
std::optional<backend::HandoffKind> handoff_kind(const DeepLink& link);

// Parses and routes one link text.
void handle_deep_link_text(const DeepLinkIntake& intake, std::string_view text);

// The listener of "deep-link://new-url" (event_name::new_deep_link_urls): a payload that is not a JSON array of URL texts is ignored.
void on_deep_link_urls(const DeepLinkIntake& intake, std::string_view payload);

// A second start's command line (the program path first). Only exactly one argument after the
// path that is a link of a configured scheme is taken: it is sent to the page as
// "deep-link://new-url" and handled by on_deep_link_urls, and its URL text is returned, for the
// program's current link. The window comes forward in every case.
std::optional<std::string> on_second_instance(const DeepLinkIntake& intake, std::span<const std::string> args,
                                              const shell_core::DeepLinkSettings& settings);

}  // namespace qv::commands
