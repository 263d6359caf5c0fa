#include "qv/demo/fixture_dataset.hpp"

#include "qv/platform/json/record.hpp"

namespace qv::demo {
namespace {

// An enumerated value of the data set is one of its texts, or an object whose one member names it
// with null; any other JSON value is refused as the wrong type, expecting "variant identifier".
template <class E>
json::Status read_fixture_name(json::Reader& reader, E& out) {
  const json::Token next = reader.peek();
  if (next != json::Token::string && next != json::Token::object && next != json::Token::none) {
    auto value = reader.read_value();
    if (!value) return std::unexpected(std::move(value.error()));
    return std::unexpected(reader.here(json::invalid_type(json::found_text(*value, reader.quoting()), "variant identifier")));
  }
  return json::read(reader, out);
}

}  // namespace
}  // namespace qv::demo

namespace qv::json {

template <>
struct Record<qv::demo::FixtureMod> {
  using R = qv::demo::FixtureMod;
  static constexpr std::string_view name = "FixtureMod";
  static constexpr auto fields = std::tuple{
      json::field("ref", &R::ref),
      json::field("name", &R::name),
      json::field("summary", &R::summary),
      json::field("description", &R::description),
      json::field("kind", &R::kind, json::required,
                  [](Reader& r, qv::demo::ModKind& out) { return qv::demo::read_fixture_name(r, out); }),
      json::field("categories", &R::categories),
      json::field("tags", &R::tags),
      json::field("version", &R::version),
      json::field("sizeBytes", &R::size_bytes),
      json::field("art", &R::art),
      json::field("downloads", &R::downloads),
      json::field("rating", &R::rating),
      json::field("ratings", &R::ratings),
      json::field("installed", &R::installed),
      json::field("enabled", &R::enabled),
      json::field("compat", &R::compat, json::required,
                  [](Reader& r, qv::demo::CompatStatus& out) { return qv::demo::read_fixture_name(r, out); }),
      json::field("installedAt", &R::installed_at),
      json::field("updatedAt", &R::updated_at),
      json::field("loadOrder", &R::load_order),
      json::field("latestVersion", &R::latest_version),
      json::field("hasCode", &R::has_code),
  };
};

template <>
struct Record<qv::demo::FixtureCreator> {
  using R = qv::demo::FixtureCreator;
  static constexpr std::string_view name = "FixtureCreator";
  static constexpr auto fields = std::tuple{
      json::field("handle", &R::handle),
      json::field("displayName", &R::display_name),
      json::field("verified", &R::verified, json::or_default),
  };
  static constexpr bool array_form = false;
};

template <>
struct Record<qv::demo::FixtureDep> {
  using R = qv::demo::FixtureDep;
  static constexpr std::string_view name = "FixtureDep";
  static constexpr auto fields = std::tuple{
      json::field("ref", &R::ref),
      json::field("range", &R::range),
      json::field("relation", &R::relation, json::required,
                  [](Reader& r, qv::demo::DependencyRelation& out) { return qv::demo::read_dependency_relation(r, out); }),
  };
  static constexpr bool array_form = false;
};

template <>
struct Record<qv::demo::FixtureChangelog> {
  using R = qv::demo::FixtureChangelog;
  static constexpr std::string_view name = "FixtureChangelog";
  static constexpr auto fields = std::tuple{
      json::field("version", &R::version),
      json::field("date", &R::date),
      json::field("notes", &R::notes),
  };
  static constexpr bool array_form = false;
};

template <>
struct Record<qv::demo::FixtureRelease> {
  using R = qv::demo::FixtureRelease;
  static constexpr std::string_view name = "FixtureRelease";
  static constexpr auto fields = std::tuple{
      json::field("version", &R::version),
      json::field("highlights", &R::highlights),
  };
  static constexpr bool array_form = false;
};

template <>
struct Record<qv::demo::FixtureDataset> {
  using R = qv::demo::FixtureDataset;
  static constexpr std::string_view name = "FixtureDataset";
  static constexpr auto fields = std::tuple{
      json::field("gameBuild", &R::game_build),
      json::field("creators", &R::creators),
      json::field("mods", &R::mods, json::required,
                  [](Reader& r, std::vector<qv::demo::FixtureMod>& out) {
                    out.clear();
                    return r.read_sequence("a sequence", [&](Reader& element) {
                      qv::demo::FixtureMod mod;
                      auto read = qv::demo::FixtureMod::parse(element, mod);
                      if (read) out.push_back(std::move(mod));
                      return read;
                    });
                  }),
      json::field("dependencies", &R::dependencies),
      json::field("changelog", &R::changelog),
      json::field("appRelease", &R::app_release),
  };
  static constexpr bool array_form = false;
};

}  // namespace qv::json

namespace qv::demo {

json::Status FixtureMod::parse(json::Reader& reader, FixtureMod& out) { return json::read(reader, out); }

json::Status read_dependency_relation(json::Reader& reader, DependencyRelation& out) {
  return read_fixture_name(reader, out);
}

json::Result<FixtureDataset> read_demo_dataset(std::string_view text) { return json::from_text<FixtureDataset>(text); }

std::expected<FixtureDataset, std::string> load_demo_dataset() { return load_demo_dataset_text(demo_dataset_text()); }

std::expected<FixtureDataset, std::string> load_demo_dataset_text(std::string_view text) {
  auto dataset = read_demo_dataset(text);
  if (!dataset) {
    // The message keeps its fixed wording; the data set itself is built in from libs/demo/data.
    return std::unexpected("shared/fixtures/demo-mods.json matches the demo schema: " + dataset.error().to_string());
  }
  return std::move(*dataset);
}

}  // namespace qv::demo
