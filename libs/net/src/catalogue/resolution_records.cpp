#include "qv/net/catalogue/resolution_records.hpp"

#include "qv/core/install/install_reason.hpp"
#include "qv/core/updates/compat_status.hpp"
#include "qv/manifest/manifest_reader.hpp"
#include "qv/platform/json/record.hpp"

namespace qv::net {

// An install reason: its value text, or the object form {"<text>": null}; any other kind of value
// fails with "expected value".
json::Status read_install_reason(json::Reader& r, core::InstallReason& out) {
  const auto token = r.peek();
  if (token != json::Token::string && token != json::Token::object && token != json::Token::none) {
    if (auto skipped = r.skip_value(); !skipped) return skipped;
    return std::unexpected(r.here("expected value"));
  }
  return json::read(r, out);
}

json::Status read_sha256_digest(json::Reader& r, core_types::Digest& out) {
  return json::read_parsed(r, out, [](std::string_view text) -> std::expected<core_types::Digest, std::string> {
    auto digest = core_types::parse_sha256_hex(text);
    if (!digest) return std::unexpected(digest.error().message());
    return *digest;
  });
}

}  // namespace qv::net

template <>
struct qv::json::Record<qv::core::ResolvedItem> {
  using R = qv::core::ResolvedItem;
  static constexpr std::string_view name = "ResolvedItem";
  static constexpr auto fields = std::tuple{
      json::field("ref", &R::ref, json::required, qv::manifest::read_mod_reference),
      json::field("name", &R::name),
      json::field("versionId", &R::version_id),
      json::field("version", &R::version, json::required, qv::manifest::read_semver_version),
      json::field("reason", &R::reason, json::required, qv::net::read_install_reason),
      json::field("sizeBytes", &R::size_bytes),
      json::field("fileId", &R::file_id),
      json::field("sha256", &R::sha256, json::required, qv::net::read_sha256_digest),
      json::field("compat", &R::compat),
      json::field("hasCode", &R::has_code),
  };
};

template <>
struct qv::json::Record<qv::core::RemoteConflict> {
  using R = qv::core::RemoteConflict;
  static constexpr std::string_view name = "RemoteConflict";
  static constexpr auto fields = std::tuple{
      json::field("a", &R::a), json::field("b", &R::b), json::field("reason", &R::reason)};
};

template <>
struct qv::json::Record<qv::core::Unsatisfiable> {
  using R = qv::core::Unsatisfiable;
  static constexpr std::string_view name = "Unsatisfiable";
  static constexpr auto fields = std::tuple{
      json::field("ref", &R::ref), json::field("range", &R::range), json::field("reason", &R::reason)};
};

template <>
struct qv::json::Record<qv::core::ResolvedGraph> {
  using R = qv::core::ResolvedGraph;
  static constexpr std::string_view name = "ResolvedGraph";
  static constexpr auto fields = std::tuple{
      json::field("plan", &R::plan),
      json::field("conflicts", &R::conflicts, json::or_default),
      json::field("unsatisfiable", &R::unsatisfiable, json::or_default),
  };
};

template <>
struct qv::json::Record<qv::net::loader_resolution::Item> {
  using R = qv::net::loader_resolution::Item;
  static constexpr std::string_view name = "Item";
  static constexpr auto fields = std::tuple{
      json::field("ref", &R::ref), json::field("reason", &R::reason, json::or_default)};
};

template <>
struct qv::json::Record<qv::net::loader_resolution::Resp> {
  using R = qv::net::loader_resolution::Resp;
  static constexpr std::string_view name = "Resp";
  static constexpr auto fields = std::tuple{json::field("plan", &R::plan, json::or_default)};
};

namespace qv::net {

json::Result<core::ResolvedGraph> read_resolved_graph(std::string_view body) {
  return json::from_text<core::ResolvedGraph>(body);
}

json::Result<std::vector<loader_resolution::Item>> read_loader_plan(std::string_view body) {
  auto reply = json::from_text<loader_resolution::Resp>(body);
  if (!reply) return std::unexpected(std::move(reply.error()));
  return std::move(reply->plan);
}

}  // namespace qv::net
