#include "qv/commands/account/social_commands.hpp"

#include <utility>

#include <fmt/format.h>

#include "qv/backend/backend.hpp"
#include "qv/backend/library_records/mod_options.hpp"
#include "qv/backend/social/collection_answers.hpp"
#include "qv/backend/social/social_answers.hpp"
#include "qv/backend/social/social_reply_records.hpp"
#include "qv/commands/command_replies.hpp"
#include "qv/manifest/writers/json_text_sink.hpp"

namespace qv::commands {

// A rating's stars as the page sends them: a whole number that fits one byte (0 to 255); what the
// rating accepts is the operation's check.
struct StarCount {
  std::uint8_t value = 0;
};

json::Status read_json(json::Reader& reader, StarCount& out) {
  auto n = reader.read_u32();
  if (!n) return std::unexpected(n.error());
  if (*n > 255) return std::unexpected(reader.here(fmt::format("invalid value: integer `{}`, expected u8", *n)));
  out.value = static_cast<std::uint8_t>(*n);
  return {};
}

namespace {

using backend::BackendHandle;
using SocialBodyResult = std::expected<CommandResult, ArgsError>;

std::string posted_comment_to_json(const backend::PostedComment& comment) {
  std::string out;
  manifest::JsonTextObject o(out);
  manifest::manifest_json_write_string_field(o, "id", comment.id);
  manifest::manifest_json_write_nullable_field(o, "parentId", comment.parent_id);
  manifest::manifest_json_write_string_field(o, "bodyHtml", comment.body_html);
  manifest::manifest_json_write_string_field(o, "createdAt", comment.created_at);
  o.close();
  return out;
}

std::string edited_comment_to_json(const backend::EditedComment& comment) {
  std::string out;
  manifest::JsonTextObject o(out);
  manifest::manifest_json_write_string_field(o, "bodyHtml", comment.body_html);
  manifest::manifest_json_write_string_field(o, "editedAt", comment.edited_at);
  o.close();
  return out;
}

std::string my_collections_to_json(const std::vector<backend::MyCollection>& rows) {
  std::string out = "[";
  for (const auto& row : rows) {
    if (out.size() > 1) out += ',';
    manifest::JsonTextObject o(out);
    manifest::manifest_json_write_string_field(o, "id", row.id);
    manifest::manifest_json_write_string_field(o, "name", row.name);
    manifest::manifest_json_write_nullable_field(o, "description", row.description);
    manifest::manifest_json_write_string_field(o, "visibility", json::name_of(row.visibility));
    manifest::manifest_json_write_u32_field(o, "itemsCount", row.items_count);
    manifest::manifest_json_write_string_field(o, "updatedAt", row.updated_at);
    o.close();
  }
  out += ']';
  return out;
}

std::string created_collection_to_json(const backend::CreatedCollection& created) {
  std::string out;
  manifest::JsonTextObject o(out);
  manifest::manifest_json_write_string_field(o, "id", created.id);
  o.close();
  return out;
}

std::string items_added_to_json(const backend::CollectionItemsAdded& added) {
  std::string out;
  manifest::JsonTextObject o(out);
  manifest::manifest_json_write_u32_field(o, "added", added.added);
  o.close();
  return out;
}

std::string published_collection_to_json(const backend::PublishedCollection& published) {
  std::string out;
  manifest::JsonTextObject o(out);
  manifest::manifest_json_write_string_field(o, "id", published.id);
  manifest::manifest_json_write_string_field(o, "url", published.url);
  o.close();
  return out;
}

json::JsonValue collection_value(const json::JsonValue& value) { return value; }

asio::awaitable<SocialBodyResult> social_rate_body(BackendHandle backend, CommandInput input) {
  auto mod_ref = input.args.required<std::string>("modRef");
  if (!mod_ref) co_return std::unexpected(mod_ref.error());
  auto stars = input.args.optional<StarCount>("stars");
  if (!stars) co_return std::unexpected(stars.error());
  std::optional<std::uint8_t> count;
  if (*stars) count = (*stars)->value;
  auto op = backend->social_rate(std::move(*mod_ref), count);
  auto rated = co_await std::move(op);
  co_return reply_null(std::move(rated));
}

asio::awaitable<SocialBodyResult> social_follow_body(BackendHandle backend, CommandInput input) {
  auto kind = input.args.required<backend::FollowTargetKind>("targetKind");
  if (!kind) co_return std::unexpected(kind.error());
  auto target = input.args.required<std::string>("target");
  if (!target) co_return std::unexpected(target.error());
  auto on = input.args.required<bool>("on");
  if (!on) co_return std::unexpected(on.error());
  auto op = backend->social_follow(*kind, std::move(*target), *on);
  auto followed = co_await std::move(op);
  co_return reply_null(std::move(followed));
}

asio::awaitable<SocialBodyResult> social_report_body(BackendHandle backend, CommandInput input) {
  auto kind = input.args.required<backend::ReportSubjectKind>("subjectKind");
  if (!kind) co_return std::unexpected(kind.error());
  auto subject_id = input.args.required<std::string>("subjectId");
  if (!subject_id) co_return std::unexpected(subject_id.error());
  auto reason = input.args.required<std::string>("reason");
  if (!reason) co_return std::unexpected(reason.error());
  auto details = input.args.optional<std::string>("details");
  if (!details) co_return std::unexpected(details.error());
  auto op = backend->social_report(*kind, std::move(*subject_id), std::move(*reason), std::move(*details));
  auto reported = co_await std::move(op);
  co_return reply_null(std::move(reported));
}

asio::awaitable<SocialBodyResult> social_comment_body(BackendHandle backend, CommandInput input) {
  auto mod_ref = input.args.required<std::string>("modRef");
  if (!mod_ref) co_return std::unexpected(mod_ref.error());
  auto body = input.args.required<std::string>("body");
  if (!body) co_return std::unexpected(body.error());
  auto parent_id = input.args.optional<std::string>("parentId");
  if (!parent_id) co_return std::unexpected(parent_id.error());
  auto op = backend->social_comment(std::move(*mod_ref), std::move(*body), std::move(*parent_id));
  auto posted = co_await std::move(op);
  co_return reply_with(std::move(posted), posted_comment_to_json);
}

asio::awaitable<SocialBodyResult> social_comment_edit_body(BackendHandle backend, CommandInput input) {
  auto comment_id = input.args.required<std::string>("commentId");
  if (!comment_id) co_return std::unexpected(comment_id.error());
  auto body = input.args.required<std::string>("body");
  if (!body) co_return std::unexpected(body.error());
  auto op = backend->social_comment_edit(std::move(*comment_id), std::move(*body));
  auto edited = co_await std::move(op);
  co_return reply_with(std::move(edited), edited_comment_to_json);
}

asio::awaitable<SocialBodyResult> social_comment_pin_body(BackendHandle backend, CommandInput input) {
  auto comment_id = input.args.required<std::string>("commentId");
  if (!comment_id) co_return std::unexpected(comment_id.error());
  auto pinned = input.args.required<bool>("pinned");
  if (!pinned) co_return std::unexpected(pinned.error());
  auto op = backend->social_comment_pin(std::move(*comment_id), *pinned);
  auto done = co_await std::move(op);
  co_return reply_null(std::move(done));
}

asio::awaitable<SocialBodyResult> social_comment_delete_body(BackendHandle backend, CommandInput input) {
  auto comment_id = input.args.required<std::string>("commentId");
  if (!comment_id) co_return std::unexpected(comment_id.error());
  auto op = backend->social_comment_delete(std::move(*comment_id));
  auto deleted = co_await std::move(op);
  co_return reply_null(std::move(deleted));
}

asio::awaitable<SocialBodyResult> collections_mine_body(BackendHandle backend, CommandInput) {
  auto op = backend->collections_mine();
  auto rows = co_await std::move(op);
  co_return reply_with(std::move(rows), my_collections_to_json);
}

asio::awaitable<SocialBodyResult> collection_get_body(BackendHandle backend, CommandInput input) {
  auto id = input.args.required<std::string>("id");
  if (!id) co_return std::unexpected(id.error());
  auto op = backend->collection_get(std::move(*id));
  auto collection = co_await std::move(op);
  co_return reply_with(std::move(collection), collection_value);
}

asio::awaitable<SocialBodyResult> collections_delete_body(BackendHandle backend, CommandInput input) {
  auto id = input.args.required<std::string>("id");
  if (!id) co_return std::unexpected(id.error());
  auto op = backend->collections_delete(std::move(*id));
  auto deleted = co_await std::move(op);
  co_return reply_null(std::move(deleted));
}

asio::awaitable<SocialBodyResult> collections_create_body(BackendHandle backend, CommandInput input) {
  auto name = input.args.required<std::string>("name");
  if (!name) co_return std::unexpected(name.error());
  auto description = input.args.optional<std::string>("description");
  if (!description) co_return std::unexpected(description.error());
  auto visibility = input.args.required<backend::CollectionVisibility>("visibility");
  if (!visibility) co_return std::unexpected(visibility.error());
  auto items = input.args.required<std::vector<backend::CollectionItemInput>>("items");
  if (!items) co_return std::unexpected(items.error());
  auto op = backend->collections_create(std::move(*name), std::move(*description), *visibility, std::move(*items));
  auto created = co_await std::move(op);
  co_return reply_with(std::move(created), created_collection_to_json);
}

asio::awaitable<SocialBodyResult> collections_update_body(BackendHandle backend, CommandInput input) {
  auto id = input.args.required<std::string>("id");
  if (!id) co_return std::unexpected(id.error());
  auto name = input.args.required<std::string>("name");
  if (!name) co_return std::unexpected(name.error());
  auto description = input.args.optional<std::string>("description");
  if (!description) co_return std::unexpected(description.error());
  auto visibility = input.args.required<backend::CollectionVisibility>("visibility");
  if (!visibility) co_return std::unexpected(visibility.error());
  auto items = input.args.optional<std::vector<backend::CollectionItemInput>>("items");
  if (!items) co_return std::unexpected(items.error());
  auto op = backend->collections_update(std::move(*id), std::move(*name), std::move(*description), *visibility,
                                        std::move(*items));
  auto updated = co_await std::move(op);
  co_return reply_null(std::move(updated));
}

asio::awaitable<SocialBodyResult> collections_add_items_body(BackendHandle backend, CommandInput input) {
  auto id = input.args.required<std::string>("id");
  if (!id) co_return std::unexpected(id.error());
  auto items = input.args.required<std::vector<backend::CollectionItemInput>>("items");
  if (!items) co_return std::unexpected(items.error());
  auto op = backend->collections_add_items(std::move(*id), std::move(*items));
  auto added = co_await std::move(op);
  co_return reply_with(std::move(added), items_added_to_json);
}

asio::awaitable<SocialBodyResult> collections_publish_body(BackendHandle backend, CommandInput input) {
  auto profile_id = input.args.required<std::string>("profileId");
  if (!profile_id) co_return std::unexpected(profile_id.error());
  auto name = input.args.required<std::string>("name");
  if (!name) co_return std::unexpected(name.error());
  auto description = input.args.optional<std::string>("description");
  if (!description) co_return std::unexpected(description.error());
  auto visibility = input.args.required<backend::CollectionVisibility>("visibility");
  if (!visibility) co_return std::unexpected(visibility.error());
  auto collection_id = input.args.optional<std::string>("collectionId");
  if (!collection_id) co_return std::unexpected(collection_id.error());
  auto op = backend->collections_publish(std::move(*profile_id), std::move(*name), std::move(*description),
                                         *visibility, std::move(*collection_id));
  auto published = co_await std::move(op);
  co_return reply_with(std::move(published), published_collection_to_json);
}

}  // namespace

void add_social_commands(CommandTable& table, AppState& state) {
  auto add = [&](std::string name, asio::awaitable<SocialBodyResult> (*body)(BackendHandle, CommandInput)) {
    table.add_async(std::move(name), [&state, body](CommandInput input) { return body(state.backend(), std::move(input)); });
  };
  add("social_rate", social_rate_body);
  add("social_follow", social_follow_body);
  add("social_report", social_report_body);
  add("social_comment", social_comment_body);
  add("social_comment_edit", social_comment_edit_body);
  add("social_comment_pin", social_comment_pin_body);
  add("social_comment_delete", social_comment_delete_body);
  add("collections_mine", collections_mine_body);
  add("collection_get", collection_get_body);
  add("collections_delete", collections_delete_body);
  add("collections_create", collections_create_body);
  add("collections_update", collections_update_body);
  add("collections_add_items", collections_add_items_body);
  add("collections_publish", collections_publish_body);
}

}  // namespace qv::commands
