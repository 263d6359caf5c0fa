#pragma once
// The web API's collections as the core uses them: one collection fetched and turned into the
// core's items, and a new collection published from a profile's mods.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>

#include "qv/core_types/common/error.hpp"
#include "qv/core_types/web/collection_calls.hpp"
#include "qv/manifest/options/options.hpp"
#include "qv/net/catalogue/collection_item_values.hpp"
#include "qv/net/catalogue/collection_records.hpp"
#include "qv/net/client/api_client.hpp"
#include "qv/platform/http/url.hpp"

namespace qv::net {

// The body of POST "/v1/collections".
struct NewCollectionBody {
  std::string name;
  std::optional<std::string> description;
  core_types::CollectionVisibility visibility = core_types::CollectionVisibility::Public;
  std::vector<CollectionItemBody> items;
  bool operator==(const NewCollectionBody&) const = default;
};

// The answer to a publish.
struct Created {
  std::string id;
  bool operator==(const Created&) const = default;
};

// {"name"[,"description"],"visibility","items":[{"versionId"[,"options"]}]}
std::string new_collection_body_text(const NewCollectionBody& body);


// The option values of an "options" object: true/false, a string, or an array of strings; other
// values are passed over.
std::vector<std::pair<std::string, manifest::OptionValue>> option_values_from_wire(const json::Object& options);
// The core's item, or none when its reference or version cannot be read.
std::optional<core_types::CollectionItem> collection_item_from_wire(const CollectionItemWire& wire);
// The readable items in order; the url is dropped.
core_types::FetchedCollection collection_from_wire(const CollectionWire& wire);

// The collection's page: "/collections/{id}" with the id as received, resolved against the site's
// origin; empty when it cannot be formed.
std::string published_collection_url(const platform::Url& site, std::string_view id);

// The core's collection call: Fetch gives the collection; Publish looks up each enabled item's
// version id one after another (the first failure ends the call, nothing created), then creates it.
asio::awaitable<core_types::CoreResult<core_types::CollectionAnswer>> run_collection_call(ApiClient client,
                                                                              platform::Url site,
                                                                              core_types::CollectionCall call);

}  // namespace qv::net

template <>
struct qv::json::Record<qv::net::Created> {
  using R = qv::net::Created;
  static constexpr std::string_view name = "Created";
  static constexpr auto fields = std::tuple{json::field("id", &R::id)};
};
