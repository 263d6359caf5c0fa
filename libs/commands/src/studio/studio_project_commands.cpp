#include "qv/commands/studio/studio_project_commands.hpp"

#include <utility>

#include "qv/backend/backend.hpp"
#include "qv/backend/studio/studio_media_files.hpp"
#include "qv/backend/studio/studio_media_preview.hpp"
#include "qv/backend/studio/studio_project_changes.hpp"
#include "qv/backend/studio/studio_record_writers.hpp"
#include "qv/backend/studio/studio_records.hpp"
#include "qv/backend/real_backend/run_blocking.hpp"
#include "qv/commands/command_replies.hpp"
#include "qv/commands/desktop/path_rules.hpp"
#include "qv/commands/reply_writers.hpp"
#include "qv/platform/unicode.hpp"

// The "project" argument of studio_project_create: all eight members required, none null.
template <>
struct qv::json::Record<qv::backend::StudioProjectDraft> {
  using R = qv::backend::StudioProjectDraft;
  static constexpr std::string_view name = "StudioProjectDraft";
  static constexpr auto fields = std::tuple{
      json::field("slug", &R::slug),           json::field("name", &R::name),
      json::field("summary", &R::summary),     json::field("kind", &R::kind),
      json::field("categories", &R::categories), json::field("tags", &R::tags),
      json::field("license", &R::license),     json::field("nsfw", &R::nsfw),
  };
};

// The "patch" argument of studio_project_update: every member optional, null as unset.
template <>
struct qv::json::Record<qv::backend::StudioProjectPatch> {
  using R = qv::backend::StudioProjectPatch;
  static constexpr std::string_view name = "StudioProjectPatch";
  static constexpr auto fields = std::tuple{
      json::field("name", &R::name),
      json::field("summary", &R::summary),
      json::field("kind", &R::kind),
      json::field("categories", &R::categories),
      json::field("tags", &R::tags),
      json::field("license", &R::license),
      json::field("licenseText", &R::license_text),
      json::field("nsfw", &R::nsfw),
      json::field("descriptionMd", &R::description_md),
      json::field("links", &R::links),
      json::field("visibility", &R::visibility),
  };
};

namespace qv::commands {

namespace {

using backend::BackendHandle;
using StudioBodyResult = std::expected<CommandResult, ArgsError>;

std::string studio_project_list_reply(const std::vector<backend::StudioProjectListItem>& projects) {
  return backend::studio_project_list_to_json(projects);
}

std::string studio_member_list_reply(const std::vector<backend::StudioMember>& members) {
  std::string out = "[";
  for (const auto& member : members) {
    if (out.size() > 1) out += ',';
    backend::write_studio_member(member, out);
  }
  out += ']';
  return out;
}

std::string studio_media_item_reply(const backend::StudioMediaItem& item) {
  std::string out;
  backend::write_studio_media_item(item, out);
  return out;
}

std::string studio_media_list_reply(const std::vector<backend::StudioMediaItem>& items) {
  std::string out;
  backend::write_studio_media_list(items, out);
  return out;
}

asio::awaitable<StudioBodyResult> studio_projects_list_body(BackendHandle backend, CommandInput) {
  auto op = backend->studio_projects_list();
  auto listed = co_await std::move(op);
  co_return reply_with(std::move(listed), studio_project_list_reply);
}

asio::awaitable<StudioBodyResult> studio_project_get_body(BackendHandle backend, CommandInput input) {
  auto project_id = input.args.required<std::string>("projectId");
  if (!project_id) co_return std::unexpected(project_id.error());
  auto op = backend->studio_project_get(std::move(*project_id));
  auto project = co_await std::move(op);
  co_return reply_with(std::move(project), creator_project_to_json);
}

asio::awaitable<StudioBodyResult> studio_project_create_body(BackendHandle backend, CommandInput input) {
  auto draft = input.args.required<backend::StudioProjectDraft>("project");
  if (!draft) co_return std::unexpected(draft.error());
  auto op = backend->studio_project_create(std::move(*draft));
  auto project = co_await std::move(op);
  co_return reply_with(std::move(project), creator_project_to_json);
}

asio::awaitable<StudioBodyResult> studio_project_update_body(BackendHandle backend, CommandInput input) {
  auto project_id = input.args.required<std::string>("projectId");
  if (!project_id) co_return std::unexpected(project_id.error());
  auto patch = input.args.required<backend::StudioProjectPatch>("patch");
  if (!patch) co_return std::unexpected(patch.error());
  auto op = backend->studio_project_update(std::move(*project_id), std::move(*patch));
  auto project = co_await std::move(op);
  co_return reply_with(std::move(project), creator_project_to_json);
}

asio::awaitable<StudioBodyResult> studio_project_delete_body(BackendHandle backend, CommandInput input) {
  auto project_id = input.args.required<std::string>("projectId");
  if (!project_id) co_return std::unexpected(project_id.error());
  auto op = backend->studio_project_delete(std::move(*project_id));
  auto deleted = co_await std::move(op);
  co_return reply_null(std::move(deleted));
}

asio::awaitable<StudioBodyResult> studio_project_transfer_body(BackendHandle backend, CommandInput input) {
  auto project_id = input.args.required<std::string>("projectId");
  if (!project_id) co_return std::unexpected(project_id.error());
  auto to_handle = input.args.required<std::string>("toHandle");
  if (!to_handle) co_return std::unexpected(to_handle.error());
  auto op = backend->studio_project_transfer(std::move(*project_id), std::move(*to_handle));
  auto transferred = co_await std::move(op);
  co_return reply_null(std::move(transferred));
}

asio::awaitable<StudioBodyResult> studio_members_list_body(BackendHandle backend, CommandInput input) {
  auto project_id = input.args.required<std::string>("projectId");
  if (!project_id) co_return std::unexpected(project_id.error());
  auto op = backend->studio_members_list(std::move(*project_id));
  auto members = co_await std::move(op);
  co_return reply_with(std::move(members), studio_member_list_reply);
}

asio::awaitable<StudioBodyResult> studio_member_invite_body(BackendHandle backend, CommandInput input) {
  auto project_id = input.args.required<std::string>("projectId");
  if (!project_id) co_return std::unexpected(project_id.error());
  auto handle = input.args.required<std::string>("handle");
  if (!handle) co_return std::unexpected(handle.error());
  auto role = input.args.required<backend::MemberRole>("role");
  if (!role) co_return std::unexpected(role.error());
  auto op = backend->studio_member_invite(std::move(*project_id), std::move(*handle), *role);
  auto member = co_await std::move(op);
  co_return reply_with(std::move(member), member_to_json);
}

asio::awaitable<StudioBodyResult> studio_member_update_body(BackendHandle backend, CommandInput input) {
  auto project_id = input.args.required<std::string>("projectId");
  if (!project_id) co_return std::unexpected(project_id.error());
  auto user_id = input.args.required<std::string>("userId");
  if (!user_id) co_return std::unexpected(user_id.error());
  auto role = input.args.required<backend::MemberRole>("role");
  if (!role) co_return std::unexpected(role.error());
  auto op = backend->studio_member_update(std::move(*project_id), std::move(*user_id), *role);
  auto member = co_await std::move(op);
  co_return reply_with(std::move(member), member_to_json);
}

asio::awaitable<StudioBodyResult> studio_member_remove_body(BackendHandle backend, CommandInput input) {
  auto project_id = input.args.required<std::string>("projectId");
  if (!project_id) co_return std::unexpected(project_id.error());
  auto user_id = input.args.required<std::string>("userId");
  if (!user_id) co_return std::unexpected(user_id.error());
  auto op = backend->studio_member_remove(std::move(*project_id), std::move(*user_id));
  auto removed = co_await std::move(op);
  co_return reply_null(std::move(removed));
}

asio::awaitable<StudioBodyResult> studio_analytics_body(BackendHandle backend, CommandInput input) {
  auto project_id = input.args.required<std::string>("projectId");
  if (!project_id) co_return std::unexpected(project_id.error());
  auto days = input.args.required<std::uint32_t>("days");
  if (!days) co_return std::unexpected(days.error());
  auto op = backend->studio_analytics(std::move(*project_id), *days);
  auto analytics = co_await std::move(op);
  co_return reply_with(std::move(analytics), backend::studio_analytics_to_json);
}

// The edited image of studio_media_add, decoded and written to a temporary image file; it runs on
// the blocking pool and owns the data text.
std::expected<backend::TempImageFile, backend::AppError> edited_image_save_step(std::string data_url,
                                                                                 const std::filesystem::path& folder) {
  return backend::save_data_url_image(data_url, folder);
}

asio::awaitable<StudioBodyResult> studio_media_add_body(BackendHandle backend, platform::Runtime& runtime,
                                                        std::filesystem::path temp_folder, CommandInput input) {
  auto project_id = input.args.required<std::string>("projectId");
  if (!project_id) co_return std::unexpected(project_id.error());
  auto path = input.args.required<std::string>("path");
  if (!path) co_return std::unexpected(path.error());
  auto data = input.args.optional<std::string>("data");
  if (!data) co_return std::unexpected(data.error());

  // An edited image wins over the picked path, which is then not looked at. Its temporary file
  // lives until the operation has answered, and goes with `edited` on every path out of here.
  backend::TempImageFile edited;
  std::string image_path;
  if (*data) {
    auto saving = backend::run_blocking(
        runtime, [text = std::move(**data), folder = std::move(temp_folder)]() mutable {
          return edited_image_save_step(std::move(text), folder);
        });
    auto saved = co_await std::move(saving);
    if (!saved) co_return CommandResult(std::unexpected(std::move(saved.error())));
    edited = std::move(*saved);
    image_path = platform::utf8_lossy(edited.path().native());
  } else {
    auto picked = check_picked_image(*path);
    if (!picked) co_return CommandResult(std::unexpected(std::move(picked.error())));
    image_path = platform::utf8_lossy(picked->native());
  }
  auto op = backend->studio_media_add(std::move(*project_id), std::move(image_path));
  auto added = co_await std::move(op);
  edited = backend::TempImageFile();  // removed before the reply goes out
  co_return reply_with(std::move(added), studio_media_item_reply);
}

// A picked image as a data URL, for the crop dialog: the local file alone, whichever backend runs.
asio::awaitable<StudioBodyResult> studio_media_read_body(platform::Runtime& runtime, CommandInput input) {
  auto path = input.args.required<std::string>("path");
  if (!path) co_return std::unexpected(path.error());
  auto picked = check_picked_image(*path);
  if (!picked) co_return CommandResult(std::unexpected(std::move(picked.error())));
  auto reading = backend::run_blocking(runtime, [file = std::move(*picked)] { return backend::media_preview_step(file); });
  auto url = co_await std::move(reading);
  co_return reply_with(std::move(url), [](const std::string& text) { return json::JsonValue(text); });
}

asio::awaitable<StudioBodyResult> studio_media_remove_body(BackendHandle backend, CommandInput input) {
  auto project_id = input.args.required<std::string>("projectId");
  if (!project_id) co_return std::unexpected(project_id.error());
  auto media_id = input.args.required<std::string>("mediaId");
  if (!media_id) co_return std::unexpected(media_id.error());
  auto op = backend->studio_media_remove(std::move(*project_id), std::move(*media_id));
  auto removed = co_await std::move(op);
  co_return reply_null(std::move(removed));
}

asio::awaitable<StudioBodyResult> studio_media_arrange_body(BackendHandle backend, CommandInput input) {
  auto project_id = input.args.required<std::string>("projectId");
  if (!project_id) co_return std::unexpected(project_id.error());
  auto order = input.args.required<std::vector<std::string>>("order");
  if (!order) co_return std::unexpected(order.error());
  auto featured = input.args.optional<std::string>("featured");
  if (!featured) co_return std::unexpected(featured.error());
  auto op = backend->studio_media_arrange(std::move(*project_id), std::move(*order), std::move(*featured));
  auto arranged = co_await std::move(op);
  co_return reply_with(std::move(arranged), studio_media_list_reply);
}

}  // namespace

void add_studio_project_commands(CommandTable& table, AppState& state, platform::Runtime& runtime) {
  auto add = [&](std::string name, asio::awaitable<StudioBodyResult> (*body)(BackendHandle, CommandInput)) {
    table.add_async(std::move(name), [&state, body](CommandInput input) { return body(state.backend(), std::move(input)); });
  };
  add("studio_projects_list", studio_projects_list_body);
  add("studio_project_get", studio_project_get_body);
  add("studio_project_create", studio_project_create_body);
  add("studio_project_update", studio_project_update_body);
  add("studio_project_delete", studio_project_delete_body);
  add("studio_project_transfer", studio_project_transfer_body);
  add("studio_members_list", studio_members_list_body);
  add("studio_member_invite", studio_member_invite_body);
  add("studio_member_update", studio_member_update_body);
  add("studio_member_remove", studio_member_remove_body);
  add("studio_analytics", studio_analytics_body);
  add("studio_media_remove", studio_media_remove_body);
  add("studio_media_arrange", studio_media_arrange_body);
  table.add_async("studio_media_add", [&state, &runtime](CommandInput input) {
    return studio_media_add_body(state.backend(), runtime, backend::edited_image_folder(), std::move(input));
  });
  table.add_async("studio_media_read", [&runtime](CommandInput input) { return studio_media_read_body(runtime, std::move(input)); });
}

}  // namespace qv::commands
