// The lenient reader of the definition document: unknown keys kept in `extra`, unknown status,
// strategy and writable names read as "unknown"/"unrecognised".
#include "qv/gsd/document_reader.hpp"

#include "json_records.hpp"

namespace qv::gsd::doc {
namespace {

// A name of a vocabulary read leniently: a string, or an object with one key and the value null.
// `names` are the known names (index = enum value); any other name gives `other`. Other JSON types
// fail as the strict reader fails them ("expected value").
template <class E, std::size_t N>
json::Status read_lenient_name(json::Reader& r, E& out, const std::array<std::string_view, N>& names, E other) {
  auto map_name = [&](std::string_view s) {
    for (std::size_t i = 0; i < N; ++i) {
      if (names[i] == s) return static_cast<E>(i);
    }
    return other;
  };
  const json::Token t = r.peek();
  if (t == json::Token::string) {
    auto s = r.read_string();
    if (!s) return std::unexpected(s.error());
    out = map_name(*s);
    return {};
  }
  if (t == json::Token::object) {
    std::optional<std::string> key;
    auto st = r.read_map("a map", [&](std::string k, json::Reader& v) -> json::Status {
      if (key) return std::unexpected(v.here("expected value"));
      auto null = v.read_null();
      if (!null) return std::unexpected(null.error());
      if (!*null) return std::unexpected(v.here("invalid type: value, expected unit"));
      key = std::move(k);
      return {};
    });
    if (!st) return st;
    if (!key) return std::unexpected(r.here("expected value"));
    out = map_name(*key);
    return {};
  }
  // Null, numbers, booleans and arrays: the strict reader's own refusal.
  auto refused = r.read_variant(names);
  if (!refused) return std::unexpected(refused.error());
  out = static_cast<E>(*refused);
  return {};
}

constexpr std::array<std::string_view, 3> kBuildStatusNames{"supported", "deprecated", "prerelease"};
constexpr std::array<std::string_view, 3> kStrategyNames{"file-overlay", "loader-managed", "archive-overlay"};
constexpr std::array<std::string_view, 3> kWritableNames{"any", "loader-only", "none"};

json::Status read_build_status(json::Reader& r, BuildStatus& out) {
  return read_lenient_name(r, out, kBuildStatusNames, BuildStatus::Unknown);
}

json::Status read_strategy(json::Reader& r, std::optional<RootStrategy>& out) {
  auto null = r.read_null();
  if (!null) return std::unexpected(null.error());
  if (*null) {
    out.reset();
    return {};
  }
  RootStrategy s{};
  if (auto st = read_lenient_name(r, s, kStrategyNames, RootStrategy::Unrecognised); !st) return st;
  out = s;
  return {};
}

json::Status read_writable(json::Reader& r, std::optional<RootWritable>& out) {
  auto null = r.read_null();
  if (!null) return std::unexpected(null.error());
  if (*null) {
    out.reset();
    return {};
  }
  RootWritable w{};
  if (auto st = read_lenient_name(r, w, kWritableNames, RootWritable::Unrecognised); !st) return st;
  out = w;
  return {};
}

}  // namespace
}  // namespace qv::gsd::doc

namespace qv::json {
namespace doc = gsd::doc;

template <>
struct Vocabulary<doc::BuildSource> {
  static constexpr std::array<std::string_view, 2> names{"official", "unofficial"};
};

template <>
struct Record<doc::SteamStore> {
  static constexpr std::string_view name = "SteamStore";
  static constexpr auto fields = std::tuple{
      json::field("appId", &doc::SteamStore::app_id),
      json::field("launch", &doc::SteamStore::launch),
      json::field("launchWithArgs", &doc::SteamStore::launch_with_args),
      json::field("installDirNames", &doc::SteamStore::install_dir_names, json::or_default),
  };
  static constexpr auto extra = &doc::SteamStore::extra;
  static constexpr bool array_form = false;
};

template <>
struct Record<doc::EpicStore> {
  static constexpr std::string_view name = "EpicStore";
  static constexpr auto fields = std::tuple{
      json::field("catalogItemId", &doc::EpicStore::catalog_item_id),
      json::field("appName", &doc::EpicStore::app_name),
      json::field("launch", &doc::EpicStore::launch),
  };
  static constexpr auto extra = &doc::EpicStore::extra;
  static constexpr bool array_form = false;
};

template <>
struct Record<doc::RockstarStore> {
  static constexpr std::string_view name = "RockstarStore";
  static constexpr auto fields = std::tuple{
      json::field("registryKey", &doc::RockstarStore::registry_key),
      json::field("registryValue", &doc::RockstarStore::registry_value),
      json::field("defaultPaths", &doc::RockstarStore::default_paths, json::or_default),
      json::field("launcherExe", &doc::RockstarStore::launcher_exe),
      json::field("launcherArgs", &doc::RockstarStore::launcher_args, json::or_default),
  };
  static constexpr auto extra = &doc::RockstarStore::extra;
  static constexpr bool array_form = false;
};

template <>
struct Record<doc::Stores> {
  static constexpr std::string_view name = "Stores";
  static constexpr auto fields = std::tuple{
      json::field("steam", &doc::Stores::steam),
      json::field("epic", &doc::Stores::epic),
      json::field("rockstar", &doc::Stores::rockstar),
  };
  static constexpr auto extra = &doc::Stores::extra;
  static constexpr bool array_form = false;
};

template <>
struct Record<doc::RootDef> {
  static constexpr std::string_view name = "RootDef";
  static constexpr auto fields = std::tuple{
      json::field("path", &doc::RootDef::path),
      json::field("strategy", &doc::RootDef::strategy, json::or_default, &doc::read_strategy),
      json::field("requiresLoader", &doc::RootDef::requires_loader),
      json::field("writable", &doc::RootDef::writable, json::or_default, &doc::read_writable),
      json::field("pattern", &doc::RootDef::pattern),
  };
  static constexpr auto extra = &doc::RootDef::extra;
  static constexpr bool array_form = false;
};

template <>
struct Record<doc::BuildEntry> {
  static constexpr std::string_view name = "BuildEntry";
  static constexpr auto fields = std::tuple{
      json::field("version", &doc::BuildEntry::version),
      json::field("exeSha256", &doc::BuildEntry::exe_sha256, json::or_default),
      json::field("status", &doc::BuildEntry::status, json::required, &doc::read_build_status),
      json::field("source", &doc::BuildEntry::source, json::or_default),
      json::field("released", &doc::BuildEntry::released),
      json::field("notes", &doc::BuildEntry::notes),
      json::field("directLaunch", &doc::BuildEntry::direct_launch),
      json::field("loaders", &doc::BuildEntry::loaders, json::or_default),
      json::field("roots", &doc::BuildEntry::roots, json::or_default),
  };
  static constexpr auto extra = &doc::BuildEntry::extra;
  static constexpr bool array_form = false;
};

template <>
struct Record<doc::LoaderDef> {
  static constexpr std::string_view name = "LoaderDef";
  static constexpr auto fields = std::tuple{
      json::field("id", &doc::LoaderDef::id),
      json::field("name", &doc::LoaderDef::name),
      json::field("project", &doc::LoaderDef::project),
      json::field("notes", &doc::LoaderDef::notes),
      json::field("footprint", &doc::LoaderDef::footprint, json::or_default),
  };
  static constexpr auto extra = &doc::LoaderDef::extra;
  static constexpr bool array_form = false;
};

template <>
struct Record<doc::LaunchModeDef> {
  static constexpr std::string_view name = "LaunchModeDef";
  static constexpr auto fields = std::tuple{
      json::field("args", &doc::LaunchModeDef::args, json::or_default),
  };
  static constexpr auto extra = &doc::LaunchModeDef::extra;
  static constexpr bool array_form = false;
};

template <>
struct Record<doc::Heuristics> {
  static constexpr std::string_view name = "Heuristics";
  static constexpr auto fields = std::tuple{
      json::field("legacyWizard", &doc::Heuristics::legacy_wizard, json::or_default),
  };
  static constexpr auto extra = &doc::Heuristics::extra;
  static constexpr bool array_form = false;
};

template <>
struct Record<doc::RevocationsRef> {
  static constexpr std::string_view name = "RevocationsRef";
  static constexpr auto fields = std::tuple{
      json::field("url", &doc::RevocationsRef::url),
  };
};

template <>
struct Record<doc::Gsd> {
  static constexpr std::string_view name = "Gsd";
  static constexpr auto fields = std::tuple{
      json::field("schemaVersion", &doc::Gsd::schema_version),
      json::field("game", &doc::Gsd::game),
      json::field("displayName", &doc::Gsd::display_name),
      json::field("channel", &doc::Gsd::channel),
      json::field("revision", &doc::Gsd::revision),
      json::field("minAppVersion", &doc::Gsd::min_app_version),
      json::field("stores", &doc::Gsd::stores, json::or_default),
      json::field("executables", &doc::Gsd::executables, json::or_default),
      json::field("processNames", &doc::Gsd::process_names, json::or_default),
      json::field("builds", &doc::Gsd::builds, json::or_default),
      json::field("launchModes", &doc::Gsd::launch_modes, json::or_default),
      json::field("loaders", &doc::Gsd::loaders, json::or_default),
      json::field("roots", &doc::Gsd::roots, json::or_default),
      json::field("heuristics", &doc::Gsd::heuristics, json::or_default),
      json::field("revocations", &doc::Gsd::revocations),
  };
  static constexpr auto extra = &doc::Gsd::extra;
  static constexpr bool array_form = false;
};

}  // namespace qv::json

namespace qv::gsd::doc {

std::expected<Gsd, json::Error> Gsd::deserialize(json::Reader& reader) {
  Gsd document;
  if (auto read = json::read(reader, document); !read) return std::unexpected(std::move(read.error()));
  return document;
}

std::expected<Gsd, json::Error> read_gsd_document(std::string_view text) {
  Gsd document;
  auto read = json::read_text(text, [&](json::Reader& reader) -> json::Status {
    auto body = Gsd::deserialize(reader);
    if (!body) return std::unexpected(std::move(body.error()));
    document = std::move(*body);
    return {};
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return document;
}

}  // namespace qv::gsd::doc
