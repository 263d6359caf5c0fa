#include "qv/net/catalogue/collection_calls.hpp"

#include <fmt/format.h>

#include "qv/net/catalogue/catalogue_calls.hpp"
#include "qv/net/client/reply_decoders.hpp"
#include "qv/net/client/request_bodies.hpp"
#include "qv/manifest/options/option_values_json.hpp"
#include "qv/platform/json/write.hpp"
#include "url_parts.hpp"

namespace qv::net {
namespace {

// One option value held in an untyped value, read as option values are read anywhere: a toggle,
// a text, a list of texts; none when it is neither (the reader's message is dropped).
std::optional<manifest::OptionValue> option_value_from_json(const json::JsonValue& value) {
  manifest::OptionValue option;
  if (!json::read_value(value, [&](json::Reader& r) { return manifest::read_option_value(r, option); })) {
    return std::nullopt;
  }
  return option;
}

// The reference text of a mod reference held in an untyped value, read as the records read one:
// {"owner","slug"} first, then a string.
std::optional<std::string> mod_ref_text_from_json(const json::JsonValue& value) {
  ModRefWire ref;
  if (!json::read_value(value, [&](json::Reader& r) { return read_mod_ref_wire(r, ref); })) return std::nullopt;
  return mod_ref_wire_text(ref);
}

}  // namespace

std::string new_collection_body_text(const NewCollectionBody& body) {
  std::string out;
  ObjectWriter w(out);
  write_json_text_field(w, "name", body.name);
  if (body.description) write_json_text_field(w, "description", *body.description);
  write_json_text_field(w, "visibility", core_types::collection_visibility_text(body.visibility));
  auto& items = w.key("items");
  items.push_back('[');
  bool first = true;
  for (const auto& item : body.items) {
    if (!first) out.push_back(',');
    first = false;
    ObjectWriter entry(out);
    write_json_text_field(entry, "versionId", item.version_id);
    if (item.options) {
      json::Object options;
      for (const auto& [id, value] : *item.options) options.insert_or_assign(id, value);
      json::write_compact(json::JsonValue(std::move(options)), entry.key("options"));
    }
    entry.finish();
  }
  out.push_back(']');
  w.finish();
  return out;
}

namespace {

asio::awaitable<std::expected<CollectionWire, NetError>> collection_get_exchange(ApiClient client, std::string id) {
  auto answer = co_await client.send("GET", "/v1/collections/" + urlencode_form_value(id), false);
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  co_return decode_record_body<CollectionWire>(*answer);
}

asio::awaitable<std::expected<Created, NetError>> collection_create_exchange(ApiClient client, NewCollectionBody body) {
  auto answer = co_await client.request("POST", "/v1/collections", new_collection_body_text(body), true);
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  co_return decode_record_body<Created>(*answer);
}

}  // namespace

asio::awaitable<std::expected<CollectionWire, NetError>> ApiClient::get_collection(std::string id) const {
  return collection_get_exchange(*this, std::move(id));
}

asio::awaitable<std::expected<Created, NetError>> ApiClient::create_collection(NewCollectionBody body) const {
  return collection_create_exchange(*this, std::move(body));
}

std::vector<std::pair<std::string, manifest::OptionValue>> option_values_from_wire(const json::Object& options) {
  std::vector<std::pair<std::string, manifest::OptionValue>> out;
  for (const auto& member : options) {
    if (auto value = option_value_from_json(member.value)) out.emplace_back(member.key, std::move(*value));
  }
  return out;
}

std::optional<core_types::CollectionItem> collection_item_from_wire(const CollectionItemWire& wire) {
  std::optional<std::string> ref_text;
  if (wire.ref) {
    ref_text = mod_ref_wire_text(*wire.ref);
  } else if (wire.mod) {
    if (const json::JsonValue* inner = wire.mod->find("ref")) ref_text = mod_ref_text_from_json(*inner);
  }
  if (!ref_text) return std::nullopt;
  auto ref = manifest::RefParts::from_text(*ref_text);
  if (!ref || !wire.version) return std::nullopt;
  auto version = platform::Version::parse(*wire.version);
  if (!version) return std::nullopt;
  core_types::CollectionItem item;
  item.ref = std::move(*ref);
  item.version = std::move(*version);
  if (wire.options) {
    if (const json::Object* options = wire.options->as_object()) {
      for (auto& [id, value] : option_values_from_wire(*options)) item.options.insert_or_assign(id, std::move(value));
    }
  }
  item.enabled = true;
  return item;
}

core_types::FetchedCollection collection_from_wire(const CollectionWire& wire) {
  core_types::FetchedCollection out;
  out.id = wire.id;
  out.name = wire.name;
  out.description = wire.description;
  for (const auto& entry : wire.items) {
    if (auto item = collection_item_from_wire(entry)) out.items.push_back(std::move(*item));
  }
  return out;
}

std::string published_collection_url(const platform::Url& site, std::string_view id) {
  // The id goes in as received; the resolution percent-encodes what a path can't hold.
  auto resolved = detail::resolve_url(site, "/collections/" + std::string(id));
  return resolved ? resolved->href() : std::string();
}

asio::awaitable<core_types::CoreResult<core_types::CollectionAnswer>> run_collection_call(ApiClient client, platform::Url site,
                                                                              core_types::CollectionCall call) {
  if (auto* fetch = std::get_if<core_types::collection_call::Fetch>(&call)) {
    auto wire = co_await client.get_collection(fetch->id);
    if (!wire) co_return std::unexpected(core_error_from_net(std::move(wire.error())));
    co_return core_types::collection_answer::Collection{collection_from_wire(*wire)};
  }
  auto& publish = std::get<core_types::collection_call::Publish>(call);
  NewCollectionBody body;
  body.name = std::move(publish.name);
  body.description = std::move(publish.description);
  body.visibility = publish.visibility;
  for (auto& item : publish.items) {
    if (!item.enabled) continue;
    auto version_id = co_await find_version_id(client, item.ref, item.version);
    if (!version_id) co_return std::unexpected(std::move(version_id.error()));
    body.items.push_back({std::move(*version_id), collection_item_options(item.options)});
  }
  auto created = co_await client.create_collection(std::move(body));
  if (!created) co_return std::unexpected(core_error_from_net(std::move(created.error())));
  std::string url = published_collection_url(site, created->id);
  co_return core_types::collection_answer::Published{std::move(created->id), std::move(url)};
}

}  // namespace qv::net
