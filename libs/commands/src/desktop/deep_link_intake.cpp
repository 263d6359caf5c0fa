#include "qv/commands/desktop/deep_link_intake.hpp"

#include <fmt/format.h>

#include "qv/backend/backend.hpp"
#include "qv/commands/desktop/deep_link_delivery.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/http/url.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/json/write.hpp"
#include "qv/platform/log.hpp"

namespace qv::commands {

namespace {

constexpr std::string_view kDeepLinkIntakeLog = "qv_app::deeplink";

void focus(const DeepLinkIntake& intake) {
  if (intake.focus_main_window) intake.focus_main_window();
}

asio::awaitable<void> handle_auth_deep_link(backend::BackendHandle backend, std::string code, std::string state) {
  // The call is made apart from the await, so that no temporary lives across the suspension.
  auto call = backend->auth_complete_link(std::move(code), std::move(state));
  auto result = co_await std::move(call);
  if (!result) {
    const auto& error = result.error();
    platform::log_warn(kDeepLinkIntakeLog, "auth deep link rejected",
                       {{"error", backend::app_error_text(error)}});
  }
}

asio::awaitable<void> report_web_handoff(backend::BackendHandle backend, backend::HandoffKind kind) {
  co_await backend->web_handoff(kind);
}

std::optional<LinkSource> link_source(const DeepLink& link) {
  return std::visit(
      [](const auto& l) -> std::optional<LinkSource> {
        if constexpr (requires { l.src; }) return l.src;
        else return std::nullopt;
      },
      link.link);
}

}  // namespace

std::vector<std::string> find_start_link(std::span<const std::string> args) {
  std::vector<std::string> out;
  for (const auto& arg : args) {
    if (arg.starts_with(kDeepLinkPrefix)) out.push_back(arg);
  }
  return out;
}

std::vector<std::string> collect_start_links(std::span<const std::string> args,
                                             const std::optional<std::string>& current_link) {
  std::vector<std::string> links = find_start_link(args);
  if (current_link) links.push_back(*current_link);
  std::vector<std::string> out;
  for (auto& link : links) {
    if (out.empty() || out.back() != link) out.push_back(std::move(link));
  }
  return out;
}

std::optional<backend::HandoffKind> handoff_kind(const DeepLink& link) {
  using backend::HandoffKind;
  switch (link.link.index()) {
    case 0: return HandoffKind::mod;
    case 1: return HandoffKind::user;
    case 2: return HandoffKind::install;
    case 3: return HandoffKind::collection;
    default: return std::nullopt;
  }
}

void handle_deep_link_text(const DeepLinkIntake& intake, std::string_view text) {
  auto parsed = parse_deep_link(text);
  if (!parsed) {
    platform::log_warn(kDeepLinkIntakeLog, "ignored invalid deep link", {{"error", describe_link_error(parsed.error())}});
    return;
  }
  if (auto* auth = std::get_if<AuthCallback>(&*parsed)) {
    // The callback's code and state are secrets: never logged.
    focus(intake);
    if (intake.state != nullptr && intake.executor) {
      platform::spawn_detached(intake.executor, "sign-in link",
                               handle_auth_deep_link(intake.state->backend(), auth->code, auth->state));
    }
    return;
  }
  const auto& link = std::get<DeepLink>(*parsed);
  platform::log_info(kDeepLinkIntakeLog, "deep link received", {{"kind", fmt::format("Discriminant({})", link.ordinal())}});
  focus(intake);
  if (intake.state == nullptr) return;
  if (link_source(link) == LinkSource::web && intake.executor) {
    if (auto kind = handoff_kind(link)) {
      platform::spawn_detached(intake.executor, "web hand-off", report_web_handoff(intake.state->backend(), *kind));
    }
  }
  deliver_deep_link(*intake.state, intake.events, link);
}

void on_deep_link_urls(const DeepLinkIntake& intake, std::string_view payload) {
  auto value = json::parse(payload);
  if (!value) return;
  const json::Array* list = value->as_array();
  if (list == nullptr) return;
  std::vector<std::string> urls;
  for (const auto& item : *list) {
    const std::string* text = item.as_string();
    if (text == nullptr) return;
    auto url = platform::Url::parse(*text);
    if (!url) return;
    // The link as the URL reads, not as it was typed.
    urls.push_back(url->href());
  }
  for (const auto& url : urls) handle_deep_link_text(intake, url);
}

std::optional<std::string> on_second_instance(const DeepLinkIntake& intake, std::span<const std::string> args,
                                              const shell_core::DeepLinkSettings& settings) {
  // Only the deep-link rule sees a second start's arguments: nothing else of them is used.
  std::optional<std::string> link = shell_core::deep_link_from_command_line(args, settings);
  if (link) {
    // As the deep-link plug-in does: the new link goes out as its event, which the page may hear
    // too, and the event's listener here handles it.
    intake.events.emit_new_deep_link_urls({*link});
    json::Array payload;
    payload.emplace_back(*link);
    on_deep_link_urls(intake, json::to_compact(json::JsonValue(std::move(payload))));
  }
  focus(intake);
  return link;
}

}  // namespace qv::commands
