#include "qv/commands/studio/studio_package_commands.hpp"

#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "qv/backend/backend.hpp"
#include "qv/backend/install/root_mapping.hpp"
#include "qv/backend/studio/studio_folder.hpp"
#include "qv/backend/studio/studio_package_plan.hpp"
#include "qv/backend/studio/studio_package_records.hpp"
#include "qv/commands/command_replies.hpp"
#include "qv/commands/desktop/path_rules.hpp"
#include "qv/commands/reply_writers.hpp"
#include "qv/commands/value_readers.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::commands {

namespace {

using backend::BackendHandle;
using PackageBodyResult = std::expected<CommandResult, ArgsError>;
using PackageBody = asio::awaitable<PackageBodyResult>;

CommandResult package_command_refused(backend::AppError error) { return CommandResult(std::unexpected(std::move(error))); }

// What the check and the build work on: the folder text as the path rules answer it (empty for a
// launch method without a folder), the mappings and the composed manifest.
struct PackageInputs {
  std::string folder;
  std::vector<backend::RootMapping> mapping;
  json::JsonValue manifest;
};

// Reads "folder", "mapping" and "manifest" in this order and checks the folder. A launch method has
// no folder: a blank one needs no pick and stays empty; any other folder text must name a picked
// project folder. On failure, the body's answer: the argument error or the refusal.
std::expected<PackageInputs, PackageBodyResult> read_package_inputs(const ArgReader& args) {
  auto folder = args.required<std::string>("folder");
  if (!folder) return std::unexpected(PackageBodyResult(std::unexpected(std::move(folder.error()))));
  auto mapping = read_root_mappings(args);
  if (!mapping) return std::unexpected(PackageBodyResult(std::unexpected(std::move(mapping.error()))));
  auto manifest = args.required<json::JsonValue>("manifest");
  if (!manifest) return std::unexpected(PackageBodyResult(std::unexpected(std::move(manifest.error()))));
  if (platform::trim(*folder).empty() && backend::is_launch_method(*manifest)) {
    return PackageInputs{std::string(), std::move(*mapping), std::move(*manifest)};
  }
  auto checked = require_picked_project_folder(*folder);
  if (!checked) return std::unexpected(PackageBodyResult(package_command_refused(std::move(checked.error()))));
  return PackageInputs{std::move(*checked), std::move(*mapping), std::move(*manifest)};
}

PackageBody studio_folder_scan_body(BackendHandle backend, CommandInput in) {
  auto folder = in.args.required<std::string>("folder");
  if (!folder) co_return std::unexpected(std::move(folder.error()));
  auto checked = require_picked_project_folder(*folder);
  if (!checked) co_return package_command_refused(std::move(checked.error()));
  auto call = backend->studio_folder_scan(std::move(*checked));
  auto listing = co_await std::move(call);
  co_return reply_with(std::move(listing), [](const std::vector<backend::FolderEntry>& entries) {
    return backend::folder_listing_to_json(entries);
  });
}

PackageBody studio_validate_body(BackendHandle backend, CommandInput in) {
  auto inputs = read_package_inputs(in.args);
  if (!inputs) co_return std::move(inputs.error());
  auto call = backend->studio_validate(std::move(inputs->folder), std::move(inputs->mapping), std::move(inputs->manifest));
  auto issues = co_await std::move(call);
  co_return reply_with(std::move(issues), [](const std::vector<backend::PackageIssue>& found) {
    std::string out;
    backend::PackageIssue::serialize_list(found, out);
    return out;
  });
}

PackageBody studio_build_package_body(BackendHandle backend, CommandInput in) {
  auto inputs = read_package_inputs(in.args);
  if (!inputs) co_return std::move(inputs.error());
  auto call = backend->studio_build_package(std::move(inputs->folder), std::move(inputs->mapping), std::move(inputs->manifest));
  auto built = co_await std::move(call);
  co_return reply_with(std::move(built), package_build_to_json);
}

}  // namespace

void add_studio_package_commands(CommandTable& table, AppState& state) {
  // Each body is a coroutine of its own with its arguments copied into its frame.
  const auto add = [&](std::string name, PackageBody (*body)(BackendHandle, CommandInput)) {
    table.add_async(std::move(name), [&state, body](CommandInput in) { return body(state.backend(), std::move(in)); });
  };
  add("studio_folder_scan", studio_folder_scan_body);
  add("studio_validate", studio_validate_body);
  add("studio_build_package", studio_build_package_body);
}

}  // namespace qv::commands
