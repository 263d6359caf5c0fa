#pragma once
// One call of a command by the page, and the reply that goes back to it.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <asio/awaitable.hpp>

#include "qv/backend/shared/app_error.hpp"
#include "qv/commands/access/call_scopes.hpp"
#include "qv/platform/json/record.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::commands {

// What the page sent: a JSON value (an object for every call of our interface) or raw bytes.
using CallArgs = std::variant<json::JsonValue, std::vector<std::uint8_t>>;

// A command's answer: a JSON value, or the JSON text a reply writer wrote with the record's
// members in their declared order (a value always writes its object members sorted).
struct ReplyValue {
  json::JsonValue value;
  std::optional<std::string> text;  // when set, the answer as written; `value` is then unused

  ReplyValue() = default;
  ReplyValue(json::JsonValue v) : value(std::move(v)) {}  // NOLINT: a value is a reply
  static ReplyValue of_text(std::string json_text) {
    ReplyValue reply;
    reply.text = std::move(json_text);
    return reply;
  }
  // The answer as compact JSON text.
  std::string to_text() const;
};

// The reply: ok with the result, or not ok with the error as the page receives it (the error
// record's JSON object, or a text for failures outside the command body).
struct CommandReply {
  bool ok = true;
  json::JsonValue value;
  std::optional<std::string> text;  // an ok answer's JSON text as written, instead of `value`

  static CommandReply success(json::JsonValue v) { return {true, std::move(v), std::nullopt}; }
  static CommandReply success(ReplyValue v) { return {true, std::move(v.value), std::move(v.text)}; }
  static CommandReply failure(const backend::AppError& e) { return {false, backend::app_error_to_json(e), std::nullopt}; }
  static CommandReply failure_text(std::string text) { return {false, json::JsonValue(std::move(text)), std::nullopt}; }

  // The value or error as compact JSON text, as the page receives it.
  std::string json_text() const;
  // The whole message for the page: {"ok":true,"value":...} or {"ok":false,"error":...}.
  std::string message_text() const;
};

using ReplySink = std::function<void(CommandReply)>;

// What the window commands ask of the calling window.
enum class WindowRequest : std::uint8_t { minimize, maximize, unmaximize, hide };

// The window a call came from, for the window commands. The shell's implementation moves the work
// to the window's own thread, so these may be called from any thread.
class CallerWindow {
 public:
  // Nothing once the window took the request, or the shell's text when it is gone.
  using RequestDone = std::function<void(std::expected<void, std::string>)>;
  using MaximizedAnswer = std::function<void(std::expected<bool, std::string>)>;

  virtual ~CallerWindow() = default;
  // Hands the request to the window's thread, which answers `done` as soon as the window took it
  // (not once the desktop changed it). A request that cannot be delivered drops `done` uncalled.
  virtual void request(WindowRequest request, RequestDone done) = 0;
  // Asks the window on its own thread whether it is maximised; dropped uncalled as above.
  virtual void ask_maximized(MaximizedAnswer answer) = 0;
  // For the shell's own window commands, which run on the window's thread.
  virtual void toggle_maximize() = 0;
  virtual bool is_maximized() = 0;
  virtual void start_dragging() = 0;
  // The window's title as shown by the desktop.
  virtual std::string title() = 0;
  // Opens the web inspector, or closes it when it is open.
  virtual void toggle_devtools() = 0;
};

struct CommandCall {
  std::string name;
  CallArgs args;
  ReplySink reply;
  std::shared_ptr<CallerWindow> window;  // may be null (tests, calls without a window)
  CallScopes scopes{};                    // set by the access gate from the grants the call met
};

// An argument that cannot be read; the call is answered with this text and the body stops.
struct ArgsError {
  std::string text;
};

// The shell's refusal of a command that acts on the calling window when the calling page belongs
// to none: "Command {} needs a window".
ArgsError needs_window(std::string_view command);

// Reads a command's arguments by key, with the texts the page sees on failure:
//   invalid args `{key}` for command `{command}`: {reason}
// A missing key is answered in the same form, "command {} missing required key {}" as its reason,
// as the dispatcher's rule has it (also for install_execute's "planId"); some commands speak of
// the bare missing-key text as their answer, which is this reason.
class ArgReader {
 public:
  ArgReader(std::string_view command, const CallArgs& args) : command_(command), args_(args) {}

  template <class T>
  std::expected<T, ArgsError> required(std::string_view key) const {
    auto value = lookup(key);
    if (!value) return std::unexpected(value.error());
    if (!*value) return std::unexpected(invalid(key, "command " + command_ + " missing required key " + std::string(key)));
    return convert<T>(key, **value);
  }

  // Read by the argument's own reader, json::Result<T>(const json::JsonValue&); its refusal is the
  // reason of the argument error.
  template <class T, class Read>
  std::expected<T, ArgsError> required(std::string_view key, Read&& read) const {
    auto value = lookup(key);
    if (!value) return std::unexpected(value.error());
    if (!*value) return std::unexpected(invalid(key, "command " + command_ + " missing required key " + std::string(key)));
    auto got = std::forward<Read>(read)(**value);
    if (!got) return std::unexpected(invalid(key, got.error().message));
    return std::move(*got);
  }

  // Absent or null: nothing.
  template <class T>
  std::expected<std::optional<T>, ArgsError> optional(std::string_view key) const {
    auto value = lookup(key);
    if (!value) return std::unexpected(value.error());
    if (!*value || (*value)->is_null()) return std::optional<T>{};
    auto read = convert<T>(key, **value);
    if (!read) return std::unexpected(read.error());
    return std::optional<T>(std::move(*read));
  }

  const std::string& command() const { return command_; }

 private:
  // The value under the key (null included): nothing when absent; an error for a bytes payload.
  std::expected<const json::JsonValue*, ArgsError> lookup(std::string_view key) const;
  ArgsError invalid(std::string_view key, std::string_view reason) const;

  template <class T>
  std::expected<T, ArgsError> convert(std::string_view key, const json::JsonValue& value) const {
    auto read = json::from_value<T>(value);
    if (!read) return std::unexpected(invalid(key, read.error().message));
    return std::move(*read);
  }

  std::string command_;
  const CallArgs& args_;
};

// What a command body gets: its arguments, the calling window and the scopes it may read.
struct CommandInput {
  ArgReader args;
  std::shared_ptr<CallerWindow> window;
  CallScopes scopes{};
};

using CommandResult = std::expected<ReplyValue, backend::AppError>;
using CommandBody = std::function<std::expected<CommandResult, ArgsError>(const CommandInput&)>;
// A body that awaits the backend. It runs as a coroutine on the dispatcher's executor; the call,
// its arguments and the calling window live until it ends.
using AsyncCommandBody = std::function<asio::awaitable<std::expected<CommandResult, ArgsError>>(CommandInput)>;

}  // namespace qv::commands
