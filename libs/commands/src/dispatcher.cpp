#include "qv/commands/dispatcher.hpp"

#include <fmt/format.h>

#include <exception>
#include <memory>

#include <asio/post.hpp>

#include "qv/core_types/common/error.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/caught_failure.hpp"
#include "qv/platform/json/write.hpp"

namespace qv::commands {

std::expected<const json::JsonValue*, ArgsError> ArgReader::lookup(std::string_view key) const {
  if (std::holds_alternative<std::vector<std::uint8_t>>(args_)) {
    return std::unexpected(invalid(key, fmt::format("command {} expected a value for key {} but the IPC call used a "
                                                    "bytes payload",
                                                    command_, key)));
  }
  // A value that is not an object reads as an object without keys.
  return std::get<json::JsonValue>(args_).find(key);
}

ArgsError ArgReader::invalid(std::string_view key, std::string_view reason) const {
  return {fmt::format("invalid args `{}` for command `{}`: {}", key, command_, reason)};
}

ArgsError needs_window(std::string_view command) { return {fmt::format("Command {} needs a window", command)}; }

std::string ReplyValue::to_text() const { return text ? *text : json::to_compact(value); }

std::string CommandReply::json_text() const { return ok && text ? *text : json::to_compact(value); }

std::string CommandReply::message_text() const {
  return fmt::format(R"({{"ok":{},"{}":{}}})", ok ? "true" : "false", ok ? "value" : "error", json_text());
}

CommandTable& CommandTable::add(std::string name, CommandBody body) {
  bodies_.insert_or_assign(std::move(name), Entry(std::move(body)));
  return *this;
}

CommandTable& CommandTable::add_async(std::string name, AsyncCommandBody body) {
  bodies_.insert_or_assign(std::move(name), Entry(std::move(body)));
  return *this;
}

const CommandTable::Entry* CommandTable::find(std::string_view name) const {
  auto it = bodies_.find(name);
  return it == bodies_.end() ? nullptr : &it->second;
}

namespace {

void send_outcome(const CommandCall& call, std::expected<CommandResult, ArgsError> outcome) {
  if (!outcome) {
    call.reply(CommandReply::failure_text(std::move(outcome.error().text)));
  } else if (!*outcome) {
    call.reply(CommandReply::failure(outcome->error()));
  } else {
    call.reply(CommandReply::success(std::move(**outcome)));
  }
}

void send_internal(const CommandCall& call, std::string_view cause) {
  call.reply(CommandReply::failure(backend::AppError{core_types::ErrorCode::Internal, std::string(cause), std::nullopt}));
}

// A body that throws: reported as a panic of the command, answered INTERNAL with its text.
void send_failed(const CommandCall& call, const std::exception_ptr& failure) {
  send_internal(call, platform::report_caught_failure(fmt::format("the command {}", call.name), failure));
}

}  // namespace

Dispatcher::Dispatcher(CommandTable table, asio::any_io_executor executor)
    : table_(std::move(table)),
      spawn_([executor](std::function<void()> task) { asio::post(executor, std::move(task)); }),
      executor_(std::move(executor)) {}

bool Dispatcher::dispatch_command(CommandCall call) const {
  const CommandTable::Entry* entry = table_.find(call.name);
  if (!entry) return false;
  auto held = std::make_shared<CommandCall>(std::move(call));
  if (const auto* body = std::get_if<CommandBody>(entry)) {
    spawn_([body, held] {
      std::expected<CommandResult, ArgsError> outcome;
      try {
        outcome = (*body)(CommandInput{ArgReader(held->name, held->args), held->window, held->scopes});
      } catch (...) {
        send_failed(*held, std::current_exception());
        return;
      }
      send_outcome(*held, std::move(outcome));
    });
    return true;
  }
  const auto& body = std::get<AsyncCommandBody>(*entry);
  if (!executor_) {
    spawn_([held] { send_internal(*held, "this command needs the program's runtime"); });
    return true;
  }
  platform::spawn(executor_, body(CommandInput{ArgReader(held->name, held->args), held->window, held->scopes}),
                  [held](std::exception_ptr error, std::expected<CommandResult, ArgsError> outcome) {
                   if (error) {
                     send_failed(*held, error);
                     return;
                   }
                   send_outcome(*held, std::move(outcome));
                 });
  return true;
}

void route_page_call(const Dispatcher& dispatcher, const PluginHandler& plugins, CommandCall call) {
  std::string_view name = call.name;
  if (name.starts_with("plugin:")) {
    auto rest = name.substr(7);
    auto bar = rest.find('|');
    if (bar != std::string_view::npos) {
      auto group = std::string(rest.substr(0, bar));
      auto command = std::string(rest.substr(bar + 1));
      if (!plugins || !plugins(group, command, call)) {
        call.reply(CommandReply::failure_text(fmt::format("plugin {} not found", group)));
      }
      return;
    }
  }
  auto reply = call.reply;
  auto sent = call.name;
  if (!dispatcher.dispatch_command(std::move(call))) reply(CommandReply::failure_text(fmt::format("Command {} not found", sent)));
}

}  // namespace qv::commands
