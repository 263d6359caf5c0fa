#include "qv/commands/library/profile_commands.hpp"

// Each body reads its arguments, awaits the backend operation of the same name and answers its
// record as compact JSON. The two file commands check the picked path first, then do the file
// work on the blocking pool around the backend's profile operations.
#include <algorithm>
#include <utility>

#include "qv/backend/backend.hpp"
#include "qv/backend/real_backend/run_blocking.hpp"
#include "qv/commands/command_replies.hpp"
#include "qv/commands/desktop/path_rules.hpp"
#include "qv/commands/library/profile_file.hpp"
#include "qv/commands/reply_writers.hpp"
#include "qv/platform/json/write.hpp"

namespace qv::commands {

namespace {

using backend::AppError;
using backend::BackendHandle;
using BodyResult = std::expected<CommandResult, ArgsError>;

std::string profile_list_to_json(const std::vector<backend::Profile>& profiles) {
  return backend::profiles_to_json(profiles);
}

std::string share_code_to_json(const std::string& code) {
  std::string out = "{\"code\":";
  json::write_string(code, out);
  out += '}';
  return out;
}

CommandResult failed(AppError error) { return CommandResult(std::unexpected(std::move(error))); }

asio::awaitable<BodyResult> profiles_list_body(BackendHandle backend, CommandInput) {
  auto op = backend->profiles_list();
  auto listed = co_await std::move(op);
  co_return reply_with(std::move(listed), profile_list_to_json);
}

asio::awaitable<BodyResult> profiles_create_body(BackendHandle backend, CommandInput input) {
  auto name = input.args.required<std::string>("name");
  if (!name) co_return std::unexpected(name.error());
  auto copy_from = input.args.optional<std::string>("copyFrom");
  if (!copy_from) co_return std::unexpected(copy_from.error());
  auto op = backend->profiles_create(std::move(*name), std::move(*copy_from));
  auto created = co_await std::move(op);
  co_return reply_with(std::move(created), profile_to_json);
}

asio::awaitable<BodyResult> profiles_rename_body(BackendHandle backend, CommandInput input) {
  auto id = input.args.required<std::string>("id");
  if (!id) co_return std::unexpected(id.error());
  auto name = input.args.required<std::string>("name");
  if (!name) co_return std::unexpected(name.error());
  auto op = backend->profiles_rename(std::move(*id), std::move(*name));
  auto renamed = co_await std::move(op);
  co_return reply_with(std::move(renamed), profile_to_json);
}

asio::awaitable<BodyResult> profiles_switch_body(BackendHandle backend, CommandInput input) {
  auto id = input.args.required<std::string>("id");
  if (!id) co_return std::unexpected(id.error());
  auto op = backend->profiles_switch(std::move(*id));
  auto switched = co_await std::move(op);
  co_return reply_with(std::move(switched), profile_to_json);
}

asio::awaitable<BodyResult> profiles_delete_body(BackendHandle backend, CommandInput input) {
  auto id = input.args.required<std::string>("id");
  if (!id) co_return std::unexpected(id.error());
  auto op = backend->profiles_delete(std::move(*id));
  auto deleted = co_await std::move(op);
  co_return reply_null(std::move(deleted));
}

asio::awaitable<BodyResult> profiles_export_body(BackendHandle backend, CommandInput input) {
  auto id = input.args.required<std::string>("id");
  if (!id) co_return std::unexpected(id.error());
  auto op = backend->profiles_export(std::move(*id));
  auto code = co_await std::move(op);
  co_return reply_with(std::move(code), share_code_to_json);
}

asio::awaitable<BodyResult> profiles_import_body(BackendHandle backend, CommandInput input) {
  auto code = input.args.required<std::string>("code");
  if (!code) co_return std::unexpected(code.error());
  auto op = backend->profiles_import(std::move(*code));
  auto imported = co_await std::move(op);
  co_return reply_with(std::move(imported), profile_detail_to_json);
}

asio::awaitable<BodyResult> profiles_export_file_body(BackendHandle backend, platform::Runtime& runtime,
                                                      CommandInput input) {
  auto id = input.args.required<std::string>("id");
  if (!id) co_return std::unexpected(id.error());
  auto path = input.args.required<std::string>("path");
  if (!path) co_return std::unexpected(path.error());
  auto target = check_picked_profile_file(*path);
  if (!target) co_return failed(std::move(target.error()));

  auto list_op = backend->profiles_list();
  auto profiles = co_await std::move(list_op);
  if (!profiles) co_return failed(std::move(profiles.error()));
  const auto found = std::find_if(profiles->begin(), profiles->end(), [&](const backend::Profile& p) { return p.id == *id; });
  if (found == profiles->end()) co_return failed(AppError{backend::ErrorCode::NotFound, "Profile not found.", std::nullopt});
  backend::Profile profile = *found;

  auto export_op = backend->profiles_export(*id);
  auto code = co_await std::move(export_op);
  if (!code) co_return failed(std::move(code.error()));
  auto order_op = backend->load_order_get(*id);
  auto order = co_await std::move(order_op);
  if (!order) co_return failed(std::move(order.error()));

  ProfileFile file = build_profile_file(profile, std::move(*code), *order);
  auto write_op = backend::run_blocking(
      runtime, [file = std::move(file), target = std::move(*target)] { return write_profile_file(file, target); });
  auto written = co_await std::move(write_op);
  co_return reply_null(std::move(written));
}

asio::awaitable<BodyResult> profiles_import_file_body(BackendHandle backend, platform::Runtime& runtime,
                                                      CommandInput input) {
  auto path = input.args.required<std::string>("path");
  if (!path) co_return std::unexpected(path.error());
  auto source = check_picked_profile_file(*path);
  if (!source) co_return failed(std::move(source.error()));
  auto read_op = backend::run_blocking(runtime, [source = std::move(*source)] { return read_profile_file(source); });
  auto file = co_await std::move(read_op);
  if (!file) co_return failed(std::move(file.error()));
  // Only the code counts; the file's other members are for people.
  auto import_op = backend->profiles_import(std::move(file->code));
  auto imported = co_await std::move(import_op);
  co_return reply_with(std::move(imported), profile_detail_to_json);
}

}  // namespace

void add_profile_commands(CommandTable& table, AppState& state, platform::Runtime& runtime) {
  // Each body is a coroutine of its own with its arguments copied into its frame, so nothing it
  // uses lives in the table's function objects.
  auto add = [&](std::string name, asio::awaitable<BodyResult> (*body)(BackendHandle, CommandInput)) {
    table.add_async(std::move(name), [&state, body](CommandInput input) { return body(state.backend(), std::move(input)); });
  };
  add("profiles_list", profiles_list_body);
  add("profiles_create", profiles_create_body);
  add("profiles_rename", profiles_rename_body);
  add("profiles_switch", profiles_switch_body);
  add("profiles_delete", profiles_delete_body);
  add("profiles_export", profiles_export_body);
  add("profiles_import", profiles_import_body);
  auto add_file = [&](std::string name,
                      asio::awaitable<BodyResult> (*body)(BackendHandle, platform::Runtime&, CommandInput)) {
    table.add_async(std::move(name), [&state, body, &runtime](CommandInput input) {
      return body(state.backend(), runtime, std::move(input));
    });
  };
  add_file("profiles_export_file", profiles_export_file_body);
  add_file("profiles_import_file", profiles_import_file_body);
}

}  // namespace qv::commands
