#include "qv/commands/account/account_commands.hpp"

#include "qv/backend/account/auth_state.hpp"
#include "qv/backend/backend.hpp"
#include "qv/backend/social/catalog_response.hpp"
#include "qv/commands/command_replies.hpp"
#include "qv/commands/reply_writers.hpp"
#include "qv/manifest/writers/json_text_sink.hpp"
#include "qv/platform/json/record.hpp"

// The profile form as the page sends it: an object (any key order, unknown keys ignored) or an
// array of the values in this order; "confirmAge" false when left out, null refused everywhere.
template <>
struct qv::json::Record<qv::core::ProfileSetup> {
  using R = qv::core::ProfileSetup;
  static constexpr std::string_view name = "ProfileSetup";
  static constexpr auto fields = std::tuple{
      json::field("handle", &R::handle),
      json::field("displayName", &R::display_name),
      json::field("showNsfw", &R::show_nsfw),
      json::field("acceptTerms", &R::accept_terms),
      json::field("confirmAge", &R::confirm_age, json::or_default),
  };
};

namespace qv::commands {

namespace {

using backend::AuthState;
using AccountReply = std::expected<CommandResult, ArgsError>;

CommandResult auth_state_reply(std::expected<AuthState, backend::AppError> state) {
  return reply_with(std::move(state), [](const AuthState& s) { return auth_state_to_json(s); });
}

using StateOperation = backend::AsyncResult<AuthState> (backend::Backend::*)();

// The bodies are free coroutines over copies: nothing of the command table is read once they wait.
asio::awaitable<AccountReply> run_state_operation(backend::BackendHandle backend, StateOperation operation) {
  auto call = ((*backend).*operation)();
  auto answer = co_await std::move(call);
  co_return auth_state_reply(std::move(answer));
}

asio::awaitable<AccountReply> run_complete_profile(backend::BackendHandle backend, core::ProfileSetup profile) {
  auto call = backend->auth_complete_profile(std::move(profile));
  auto answer = co_await std::move(call);
  co_return auth_state_reply(std::move(answer));
}

asio::awaitable<AccountReply> run_catalog_get(backend::BackendHandle backend, std::string path) {
  auto call = backend->catalog_get(std::move(path));
  auto answer = co_await std::move(call);
  co_return reply_with(std::move(answer), [](const backend::CatalogResponse& r) { return catalog_response_to_json(r); });
}

asio::awaitable<AccountReply> refuse_args(ArgsError error) { co_return std::unexpected(std::move(error)); }

// No argument; the operation's sign-in state is the reply.
AsyncCommandBody state_command(AppState& state, StateOperation operation) {
  return [&state, operation](CommandInput) { return run_state_operation(state.backend(), operation); };
}

}  // namespace

std::string catalog_response_to_json(const backend::CatalogResponse& response) {
  std::string out;
  manifest::JsonTextObject o(out);
  manifest::manifest_json_write_u32_field(o, "status", response.status);
  manifest::manifest_json_write_string_field(o, "body", response.body);
  manifest::manifest_json_write_optional_field(o, "contentType", response.content_type);
  o.close();
  return out;
}

void add_account_commands(CommandTable& table, AppState& state) {
  table.add_async("auth_state", state_command(state, &backend::Backend::auth_state));
  table.add_async("auth_sign_in", state_command(state, &backend::Backend::auth_sign_in));
  table.add_async("auth_cancel_sign_in", state_command(state, &backend::Backend::auth_cancel_sign_in));
  table.add_async("auth_sign_out", state_command(state, &backend::Backend::auth_sign_out));
  table.add_async("account_become_creator", state_command(state, &backend::Backend::account_become_creator));
  table.add_async("auth_complete_profile", [&state](CommandInput in) {
    auto profile = in.args.required<core::ProfileSetup>("profile");
    if (!profile) return refuse_args(std::move(profile.error()));
    return run_complete_profile(state.backend(), std::move(*profile));
  });
  table.add_async("catalog_get", [&state](CommandInput in) {
    auto path = in.args.required<std::string>("path");
    if (!path) return refuse_args(std::move(path.error()));
    return run_catalog_get(state.backend(), std::move(*path));
  });
}

}  // namespace qv::commands
