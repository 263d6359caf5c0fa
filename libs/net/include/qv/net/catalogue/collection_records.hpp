#pragma once
// One collection as the web API describes it (GET "/v1/collections/{id}").
#include <optional>
#include <string>
#include <vector>

#include "qv/net/catalogue/mod_records.hpp"
#include "qv/net/client/field_readers.hpp"

namespace qv::net {

// One mod of a collection; every member may be absent or null.
struct CollectionItemWire {
  std::optional<ModRefWire> ref;
  std::optional<json::JsonValue> mod;  // the service's description of the mod, held whole
  std::optional<std::string> version;
  std::optional<std::string> version_id;
  std::optional<json::JsonValue> options;  // the mod's option choices, held whole
  bool operator==(const CollectionItemWire&) const = default;
};

struct CollectionWire {
  std::string id;
  std::string name;
  std::optional<std::string> description;
  std::vector<CollectionItemWire> items;
  std::optional<std::string> url;
  bool operator==(const CollectionWire&) const = default;
};

}  // namespace qv::net

template <>
struct qv::json::Record<qv::net::CollectionItemWire> {
  using R = qv::net::CollectionItemWire;
  static constexpr std::string_view name = "CollectionItemWire";
  static constexpr auto fields = std::tuple{
      json::field("ref", &R::ref, json::or_default, qv::net::read_optional_mod_ref_wire),
      json::field("mod", &R::mod, json::or_default, qv::net::read_optional_json_value),
      json::field("version", &R::version, json::or_default, qv::net::read_optional_string),
      json::field("versionId", &R::version_id, json::or_default, qv::net::read_optional_string),
      json::field("options", &R::options, json::or_default, qv::net::read_optional_json_value),
  };
};

template <>
struct qv::json::Record<qv::net::CollectionWire> {
  using R = qv::net::CollectionWire;
  static constexpr std::string_view name = "CollectionWire";
  static constexpr auto fields = std::tuple{
      json::field("id", &R::id),
      json::field("name", &R::name),
      json::field("description", &R::description, json::or_default, qv::net::read_optional_string),
      json::field("items", &R::items, json::or_default),
      json::field("url", &R::url, json::or_default, qv::net::read_optional_string),
  };
};
