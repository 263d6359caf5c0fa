#include "qv/commands/desktop/shell_commands.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <expected>

#include "qv/platform/log.hpp"

namespace qv::commands {
namespace {

// Records the page writes through "plugin:log|log" go under this target, so that the level
// rules of the program's own modules apply to them.
constexpr std::string_view kPageLogTarget = "qv_app::ui";

// Whether `group` is a command group of the shell or of a plug-in ("window" is "core:window", "log"
// is "log"); never the application's own manifest, the umbrella "core" or anything unknown.
bool is_shell_group(const ManifestMap* manifests, std::string_view group) {
  if (manifests == nullptr || group.empty() || group == app_acl_key || group == "core" || group.starts_with("core:")) {
    return false;
  }
  return manifests->contains(fmt::format("core:{}", group)) || manifests->contains(group);
}

std::string invalid_args(std::string_view command, std::string_view key, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

std::optional<platform::LogLevel> page_log_level(std::int64_t level) {
  switch (level) {
    case 1: return platform::LogLevel::trace;
    case 2: return platform::LogLevel::debug;
    case 3: return platform::LogLevel::info;
    case 4: return platform::LogLevel::warn;
    case 5: return platform::LogLevel::error;
    default: return std::nullopt;
  }
}

CommandReply done() { return CommandReply::success(json::JsonValue(nullptr)); }

}  // namespace

bool is_valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
              c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::size_t ShellCommands::listener_count() const {
  std::lock_guard lock(mutex_);
  return listeners_.size();
}

bool ShellCommands::handle(std::string_view group, std::string_view command, CommandCall& call) {
  if (!is_shell_group(options_.manifests, group)) return false;
  const std::string key = fmt::format("plugin:{}|{}", group, command);
  ArgReader args(command, call.args);
  auto refuse = [&](std::string text) { call.reply(CommandReply::failure_text(std::move(text))); };
  auto fail = [&](std::string text) {
    refuse(std::move(text));
    return true;
  };
  auto window = call.window;
  auto needs_window = [&]() {
    if (!window) refuse(commands::needs_window(key).text);
    return window != nullptr;
  };

  if (key == "plugin:window|start_dragging") {
    if (!needs_window()) return true;
    window->start_dragging();
    call.reply(done());
  } else if (key == "plugin:window|is_maximized") {
    if (!needs_window()) return true;
    call.reply(CommandReply::success(json::JsonValue(window->is_maximized())));
  } else if (key == "plugin:window|internal_toggle_maximize") {
    if (!needs_window()) return true;
    window->toggle_maximize();
    call.reply(done());
  } else if (key == "plugin:window|title") {
    if (!needs_window()) return true;
    call.reply(CommandReply::success(json::JsonValue(window->title())));
  } else if (key == "plugin:webview|internal_toggle_devtools") {
    if (!needs_window()) return true;
    window->toggle_devtools();
    call.reply(done());
  } else if (key == "plugin:app|name") {
    call.reply(CommandReply::success(json::JsonValue(options_.facts.name)));
  } else if (key == "plugin:app|version") {
    call.reply(CommandReply::success(json::JsonValue(options_.facts.version)));
  } else if (key == "plugin:app|identifier") {
    call.reply(CommandReply::success(json::JsonValue(options_.facts.identifier)));
  } else if (key == "plugin:app|toolkit_version") {
    call.reply(CommandReply::success(json::JsonValue(options_.facts.toolkit_version)));
  } else if (key == "plugin:deep-link|get_current") {
    auto link = options_.current_deep_link ? options_.current_deep_link() : std::nullopt;
    // A list of the one current link, as the plug-in announces links; null without one.
    call.reply(CommandReply::success(link ? json::JsonValue(json::Array{json::JsonValue(*link)}) : json::JsonValue(nullptr)));
  } else if (key == "plugin:event|listen" || key == "plugin:event|emit") {
    auto event = args.required<std::string>("event");
    if (!event) return fail(std::move(event.error().text));
    if (!is_valid_event_name(*event)) {
      return fail(invalid_args(command, "event", "event names may hold only letters, digits and the characters -, /, : and _"));
    }
    if (command == "emit") {
      auto payload = args.optional<json::JsonValue>("payload");
      if (!payload) return fail(std::move(payload.error().text));
      if (options_.emit) options_.emit(*event, payload->value_or(json::JsonValue(nullptr)));
      call.reply(done());
      return true;
    }
    std::uint64_t id = 0;
    {
      std::lock_guard lock(mutex_);
      id = next_listener_++;
      listeners_.emplace(id, *event);
    }
    call.reply(CommandReply::success(json::JsonValue(id)));
  } else if (key == "plugin:event|unlisten") {
    auto event = args.required<std::string>("event");
    if (!event) return fail(std::move(event.error().text));
    auto id = args.required<std::uint64_t>("eventId");
    if (!id) return fail(std::move(id.error().text));
    {
      // An id that is gone already (or belongs to another event) is no error: unlistening twice
      // changes nothing.
      std::lock_guard lock(mutex_);
      if (auto it = listeners_.find(*id); it != listeners_.end() && it->second == *event) listeners_.erase(it);
    }
    call.reply(done());
  } else if (key == "plugin:log|log") {
    auto level = args.required<std::int64_t>("level");
    if (!level) return fail(std::move(level.error().text));
    auto parsed = page_log_level(*level);
    if (!parsed) return fail(invalid_args(command, "level", "the level is 1 (trace) to 5 (error)"));
    auto message = args.required<std::string>("message");
    if (!message) return fail(std::move(message.error().text));
    auto location = args.optional<std::string>("location");
    if (!location) return fail(std::move(location.error().text));
    if (*location) {
      platform::log(*parsed, kPageLogTarget, *message, {{"location", **location}});
    } else {
      platform::log(*parsed, kPageLogTarget, *message);
    }
    call.reply(done());
  } else {
    refuse(fmt::format("Command {} not found", command));
  }
  return true;
}

}  // namespace qv::commands
