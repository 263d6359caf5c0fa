#include "qv/backend/social/social_reply_records.hpp"

#include "qv/backend/real_backend/real_backend.hpp"

// The user's collections on the web service: listing, reading, creating, changing, filling and
// deleting them, and publishing a profile as a new collection or over an existing one. Every
// operation runs the social frame (account guard, its checks, online gate, request) and keeps
// nothing locally; the page refreshes its own lists.
#include <fmt/format.h>

#include "qv/backend/real_backend/run_blocking.hpp"
#include "qv/backend/real_backend/service_endpoints.hpp"
#include "qv/backend/shared/reshape.hpp"
#include "qv/backend/shared/user_text.hpp"
#include "qv/backend/social/collection_answers.hpp"
#include "qv/backend/social/social_checks.hpp"
#include "qv/core/load_order/profiles.hpp"
#include "qv/core/session/auth_service.hpp"
#include "qv/core/session/platform_task_wait.hpp"
#include "qv/core_types/web/collection_calls.hpp"
#include "qv/net/catalogue/catalogue_calls.hpp"
#include "qv/net/catalogue/collection_calls.hpp"
#include "qv/net/catalogue/collection_item_values.hpp"
#include "qv/net/client/net_error.hpp"
#include "qv/net/client/platform_client.hpp"
#include "qv/net/client/reply_decoders.hpp"
#include "qv/platform/http/url.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::backend {

namespace {

constexpr std::string_view kNothingToShare = "This profile has no mods from the platform to share.";

struct CollectionServices {
  std::shared_ptr<core::AuthService> auth;
  std::shared_ptr<net::PlatformClient> platform;
  core::CorePorts ports;
  ServiceOverrides overrides;
};

std::expected<CollectionServices, AppError> collection_services(const RealBackend& backend) {
  auto wired = backend.services();
  if (!wired) return std::unexpected(std::move(wired.error()));
  const WiredServices& w = wired->get();
  if (!w.auth || !w.platform) {
    return std::unexpected(AppError{ErrorCode::Internal, "The web API client is not running.", std::nullopt});
  }
  return CollectionServices{w.auth, w.platform, w.ports, w.overrides};
}

AppError collection_net_failure(net::NetError error) {
  return AppError::from_core_error(net::core_error_from_net(std::move(error)));
}

std::unexpected<AppError> collection_refusal(std::string message) {
  return std::unexpected(AppError{ErrorCode::Validation, std::move(message), std::nullopt});
}

std::string collection_path(std::string_view checked_id) { return "/v1/collections/" + form_encode(checked_id); }

// The visibility as the platform interface takes it: its JSON text read back as the platform's
// own value.
std::expected<core_types::CollectionVisibility, AppError> platform_visibility(CollectionVisibility visibility) {
  return reshape<core_types::CollectionVisibility>(json::JsonValue(std::string(json::name_of(visibility))));
}

// The link to a collection on the web site: "/collections/{}" resolved against the site origin
// for the API base address; the empty text when it cannot be resolved. An API base address that
// does not parse fails.
std::expected<std::string, AppError> collection_link(const std::string& api_base, const ServiceOverrides& overrides,
                                                     std::string_view collection_id) {
  auto api = platform::Url::parse(api_base);
  if (!api) {
    return std::unexpected(AppError{ErrorCode::Internal, std::string(platform::describe_url_error(api.error())), std::nullopt});
  }
  return net::published_collection_url(site_origin(overrides, *api), collection_id);
}

// The update request: the id, name and description checked, the online gate, then PATCH with
// "name", "description" (null when none), "visibility" and, when given, "items". The answer must
// be JSON; its content is dropped.
asio::awaitable<std::expected<void, AppError>> send_collection_update(CollectionServices services, std::string id,
                                                                      std::string name,
                                                                      std::optional<std::string> description,
                                                                      CollectionVisibility visibility,
                                                                      std::optional<std::vector<net::CollectionItemBody>> items) {
  auto checked_id = check_platform_id(id, "collection");
  if (!checked_id) co_return std::unexpected(std::move(checked_id.error()));
  auto fields = check_collection_fields(name, description);
  if (!fields) co_return std::unexpected(std::move(fields.error()));
  json::Object body;
  body.insert_or_assign("name", std::move(fields->name));
  body.insert_or_assign("description",
                        fields->description ? json::JsonValue(std::move(*fields->description)) : json::JsonValue(nullptr));
  body.insert_or_assign("visibility", std::string(json::name_of(visibility)));
  if (items) body.insert_or_assign("items", net::social_items_to_json_array(*items));
  if (auto online = require_online(*services.auth); !online) co_return std::unexpected(std::move(online.error()));
  const net::ApiClient client = services.platform->client();
  auto sending = client.send_json("PATCH", collection_path(*checked_id), json::JsonValue(std::move(body)), true);
  auto answer = co_await std::move(sending);
  if (!answer) co_return std::unexpected(collection_net_failure(std::move(answer.error())));
  co_return std::expected<void, AppError>{};
}

// The web service's id of the entry's exact version (build metadata included), passing over
// withdrawn versions and version texts that do not parse.
asio::awaitable<std::expected<std::string, AppError>> find_published_version_id(net::ApiClient client,
                                                                                core_types::PublishableEntry entry) {
  // The catalogue call encodes the owner and the slug itself, with the web client's path-segment
  // rule; for the characters a mod reference may hold it gives what the form encoding gives.
  auto listing = net::list_mod_versions(client, entry.ref.owner, entry.ref.slug);
  auto versions = co_await std::move(listing);
  if (!versions) co_return std::unexpected(collection_net_failure(std::move(versions.error())));
  for (const auto& listed : *versions) {
    if (listed.status && *listed.status == "yanked") continue;
    auto parsed = platform::Version::parse(listed.version);
    if (parsed && *parsed == entry.version) co_return listed.id;
  }
  co_return collection_refusal(fmt::format("{}@{} isn't available in the catalog any more.", entry.ref.to_string(),
                                           entry.version.to_string()));
}

// The profile's entries that came from the web service, disabled ones included.
std::expected<std::vector<core_types::PublishableEntry>, AppError> collect_publish_entries_blocking(
    const core::CorePorts& ports, const std::string& profile_id) {
  auto entries = core::collect_publishable_entries(ports, profile_id);
  if (!entries) return std::unexpected(AppError::from_core_error(std::move(entries.error())));
  return std::move(*entries);
}

// The new-collection road, on the blocking pool: the online gate, the name, the profile's
// entries from the web service and the platform's publish call.
std::expected<core_types::collection_answer::Published, AppError> publish_new_collection_blocking(
    const CollectionServices& services, const std::string& profile_id, const std::string& name,
    const std::optional<std::string>& description, core_types::CollectionVisibility visibility) {
  if (auto online = require_online(*services.auth); !online) return std::unexpected(std::move(online.error()));
  // This road leaves the length limits to the web service: only the words are joined here.
  std::string joined = collapse_white_space(name);
  if (joined.empty()) return collection_refusal("A collection needs a name.");
  auto entries = collect_publish_entries_blocking(services.ports, profile_id);
  if (!entries) return std::unexpected(std::move(entries.error()));
  if (entries->empty()) return collection_refusal(std::string(kNothingToShare));
  core_types::collection_call::Publish publish;
  publish.name = std::move(joined);
  publish.items = std::move(*entries);
  publish.description = description;
  publish.visibility = visibility;
  auto answer = core::wait_platform_task(services.platform->collections(std::move(publish)));
  if (!answer) return std::unexpected(AppError::from_core_error(std::move(answer.error())));
  auto* published = std::get_if<core_types::collection_answer::Published>(&*answer);
  if (published == nullptr) {
    return std::unexpected(AppError::from_core_error(core_types::CoreError::internal("unexpected answer to a collection publish")));
  }
  return std::move(*published);
}

}  // namespace

AsyncResult<std::vector<MyCollection>> RealBackend::collections_mine() {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  auto services = collection_services(*this);
  if (!services) co_return std::unexpected(std::move(services.error()));
  if (auto online = require_online(*services->auth); !online) co_return std::unexpected(std::move(online.error()));
  const net::ApiClient client = services->platform->client();
  auto sending = client.send("GET", "/v1/me/collections", true);
  auto answer = co_await std::move(sending);
  if (!answer) co_return std::unexpected(collection_net_failure(std::move(answer.error())));
  auto rows = net::decode_record_body<std::vector<MyCollection>>(*answer);
  if (!rows) co_return std::unexpected(collection_net_failure(std::move(rows.error())));
  co_return std::move(*rows);
}

AsyncResult<json::JsonValue> RealBackend::collection_get(std::string id) {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  auto checked = check_platform_id(id, "collection");
  if (!checked) co_return std::unexpected(std::move(checked.error()));
  auto services = collection_services(*this);
  if (!services) co_return std::unexpected(std::move(services.error()));
  // No online gate: reading a collection is tried also in offline grace, with or without a token.
  const net::ApiClient client = services->platform->client();
  auto reading = client.get_json(collection_path(*checked), false);
  auto value = co_await std::move(reading);
  if (!value) co_return std::unexpected(collection_net_failure(std::move(value.error())));
  co_return std::move(*value);
}

AsyncResult<void> RealBackend::collections_delete(std::string id) {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  auto checked = check_platform_id(id, "collection");
  if (!checked) co_return std::unexpected(std::move(checked.error()));
  auto services = collection_services(*this);
  if (!services) co_return std::unexpected(std::move(services.error()));
  if (auto online = require_online(*services->auth); !online) co_return std::unexpected(std::move(online.error()));
  const net::ApiClient client = services->platform->client();
  auto sending = client.send("DELETE", collection_path(*checked), true);
  auto answer = co_await std::move(sending);
  if (!answer) co_return std::unexpected(collection_net_failure(std::move(answer.error())));
  co_return std::expected<void, AppError>{};
}

AsyncResult<CreatedCollection> RealBackend::collections_create(std::string name, std::optional<std::string> description,
                                                               CollectionVisibility visibility,
                                                               std::vector<CollectionItemInput> items) {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  auto fields = check_collection_fields(name, description);
  if (!fields) co_return std::unexpected(std::move(fields.error()));
  auto bodies = check_collection_items(items);
  if (!bodies) co_return std::unexpected(std::move(bodies.error()));
  auto services = collection_services(*this);
  if (!services) co_return std::unexpected(std::move(services.error()));
  if (auto online = require_online(*services->auth); !online) co_return std::unexpected(std::move(online.error()));
  json::Object body;
  body.insert_or_assign("name", std::move(fields->name));
  body.insert_or_assign("description",
                        fields->description ? json::JsonValue(std::move(*fields->description)) : json::JsonValue(nullptr));
  body.insert_or_assign("visibility", std::string(json::name_of(visibility)));
  body.insert_or_assign("items", net::social_items_to_json_array(*bodies));
  const net::ApiClient client = services->platform->client();
  auto sending = client.send_with_body("POST", "/v1/collections", json::JsonValue(std::move(body)), true);
  auto answer = co_await std::move(sending);
  if (!answer) co_return std::unexpected(collection_net_failure(std::move(answer.error())));
  auto created = net::decode_record_body<CreatedCollection>(*answer);
  if (!created) co_return std::unexpected(collection_net_failure(std::move(created.error())));
  co_return std::move(*created);
}

AsyncResult<void> RealBackend::collections_update(std::string id, std::string name, std::optional<std::string> description,
                                                  CollectionVisibility visibility,
                                                  std::optional<std::vector<CollectionItemInput>> items) {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  std::optional<std::vector<net::CollectionItemBody>> bodies;
  if (items) {
    auto checked = check_collection_items(*items);
    if (!checked) co_return std::unexpected(std::move(checked.error()));
    bodies = std::move(*checked);
  }
  auto services = collection_services(*this);
  if (!services) co_return std::unexpected(std::move(services.error()));
  auto updating = send_collection_update(std::move(*services), std::move(id), std::move(name), std::move(description),
                                         visibility, std::move(bodies));
  co_return co_await std::move(updating);
}

AsyncResult<CollectionItemsAdded> RealBackend::collections_add_items(std::string id,
                                                                     std::vector<CollectionItemInput> items) {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  auto checked_id = check_platform_id(id, "collection");
  if (!checked_id) co_return std::unexpected(std::move(checked_id.error()));
  auto bodies = check_collection_items(items);
  if (!bodies) co_return std::unexpected(std::move(bodies.error()));
  if (bodies->empty()) co_return CollectionItemsAdded{0};
  auto services = collection_services(*this);
  if (!services) co_return std::unexpected(std::move(services.error()));
  if (auto online = require_online(*services->auth); !online) co_return std::unexpected(std::move(online.error()));
  json::Object body;
  body.insert_or_assign("items", net::social_items_to_json_array(*bodies));
  const net::ApiClient client = services->platform->client();
  auto sending = client.send_with_body("POST", collection_path(*checked_id) + "/items", json::JsonValue(std::move(body)), true);
  auto answer = co_await std::move(sending);
  if (!answer) co_return std::unexpected(collection_net_failure(std::move(answer.error())));
  auto added = net::decode_record_body<CollectionItemsAdded>(*answer);
  if (!added) co_return std::unexpected(collection_net_failure(std::move(added.error())));
  co_return std::move(*added);
}

AsyncResult<PublishedCollection> RealBackend::collections_publish(std::string profile_id, std::string name,
                                                                  std::optional<std::string> description,
                                                                  CollectionVisibility visibility,
                                                                  std::optional<std::string> collection_id) {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  std::optional<std::string> target;
  if (collection_id) {
    const std::string_view trimmed = platform::trim(*collection_id);
    if (!trimmed.empty()) target = std::string(trimmed);
  }
  auto services = collection_services(*this);
  if (!services) co_return std::unexpected(std::move(services.error()));
  platform::Runtime* rt = runtime();
  if (rt == nullptr) {
    co_return std::unexpected(AppError{ErrorCode::Internal, "The app's runtime is not running.", std::nullopt});
  }

  if (!target) {
    auto visible = platform_visibility(visibility);
    if (!visible) co_return std::unexpected(std::move(visible.error()));
    auto publishing = run_blocking(
        *rt, [services = *services, profile_id = std::move(profile_id), name = std::move(name),
         description = std::move(description), visible = *visible] {
          return publish_new_collection_blocking(services, profile_id, name, description, visible);
        }, "publishing the collection");
    auto published = co_await std::move(publishing);
    if (!published) co_return std::unexpected(std::move(published.error()));
    // The command's answer is the published collection read back from its JSON form.
    co_return reshape<PublishedCollection>(json::Object{{"id", std::move(published->id)}, {"url", std::move(published->url)}});
  }

  auto checked_id = check_platform_id(*target, "collection");
  if (!checked_id) co_return std::unexpected(std::move(checked_id.error()));
  if (auto fields = check_collection_fields(name, description); !fields) co_return std::unexpected(std::move(fields.error()));
  if (auto online = require_online(*services->auth); !online) co_return std::unexpected(std::move(online.error()));

  auto collecting = run_blocking(*rt, [ports = services->ports, profile_id] {
    return collect_publish_entries_blocking(ports, profile_id);
  }, "reading the profile");
  auto entries = co_await std::move(collecting);
  if (!entries) co_return std::unexpected(std::move(entries.error()));
  std::erase_if(*entries, [](const core_types::PublishableEntry& entry) { return !entry.enabled; });
  if (entries->empty()) co_return collection_refusal(std::string(kNothingToShare));
  if (entries->size() > kMaxCollectionItems) {
    co_return collection_refusal(fmt::format("Collections hold at most {} mods.", kMaxCollectionItems));
  }

  // One lookup after the other; the first failure ends the operation before anything changes.
  const net::ApiClient client = services->platform->client();
  std::vector<net::CollectionItemBody> items;
  items.reserve(entries->size());
  for (auto& entry : *entries) {
    auto options = net::collection_item_options(entry.options);
    auto looking = find_published_version_id(client, std::move(entry));
    auto version_id = co_await std::move(looking);
    if (!version_id) co_return std::unexpected(std::move(version_id.error()));
    items.push_back(net::CollectionItemBody{std::move(*version_id), std::move(options)});
  }

  const ServiceOverrides overrides = services->overrides;
  auto updating = send_collection_update(std::move(*services), *checked_id, std::move(name), std::move(description),
                                         visibility, std::move(items));
  auto updated = co_await std::move(updating);
  if (!updated) co_return std::unexpected(std::move(updated.error()));
  auto url = collection_link(config().api_base_url, overrides, *checked_id);
  if (!url) co_return std::unexpected(std::move(url.error()));
  co_return PublishedCollection{std::move(*checked_id), std::move(*url)};
}

}  // namespace qv::backend
