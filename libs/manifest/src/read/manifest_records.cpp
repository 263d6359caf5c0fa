// Readers of the manifest record and of its nested records other than options and launch.
#include <array>
#include <expected>
#include <optional>
#include <string>

#include "held_values.hpp"
#include "qv/manifest/manifest_reader.hpp"
#include "qv/platform/json/record.hpp"
#include "qv/platform/semver.hpp"
#include "records.hpp"

namespace qv::manifest::read {
namespace {

template <typename E, std::size_t N>
Result<E> vocabulary_value(Reader& r, const std::array<std::string_view, N>& names) {
  auto index = r.read_variant(names);
  if (!index) return std::unexpected(std::move(index.error()));
  return static_cast<E>(*index);
}

// The lists of dependency ids ("provides", the load-order hints) and of mod options, under the
// names the manifest's field table gives them.
Result<std::vector<DependencyId>> read_dependency_id_list(Reader& r) { return DependencyId::deserialize_list(r); }
Result<std::vector<ModOption>> read_mod_option_list(Reader& r) { return ModOption::deserialize_list(r); }

Result<Author> author(Reader& r) {
  Author a;
  Field fields[] = {{"name", true, into(a.name, read_string)},
                    {"url", false, into(a.url, read_optional_string)},
                    {"role", false, into(a.role, read_optional_string)}};
  auto status = read_fields(r, "struct Author", "struct Author with 3 elements", fields);
  return finish(std::move(status), std::move(a));
}

Result<Links> links(Reader& r) {
  Links l;
  Field fields[] = {{"homepage", false, into(l.homepage, read_optional_string)},
                    {"source", false, into(l.source, read_optional_string)},
                    {"issues", false, into(l.issues, read_optional_string)},
                    {"discord", false, into(l.discord, read_optional_string)},
                    {"donate", false, into(l.donate, read_optional_string)}};
  auto status = read_fields(r, "struct Links", "struct Links with 5 elements", fields);
  return finish(std::move(status), std::move(l));
}

Result<Game> game(Reader& r) {
  Game g;
  Field fields[] = {{"id", true, into(g.id, read_string)},
                    {"builds", true, into(g.builds, GameBuilds::deserialize)}};
  auto status = read_fields(r, "struct Game", "struct Game with 2 elements", fields);
  return finish(std::move(status), std::move(g));
}

Result<Dependency> dependency(Reader& r) {
  Dependency d;
  Field fields[] = {{"id", true, into(d.id, read_dependency_id), false, into(d.id, next_dependency_id)},
                    {"version", true, read_into(d.version, manifest::read_version_requirement), false,
                     into(d.version, next_version_requirement)},
                    {"optional", false, into(d.optional, read_bool)}};
  auto status = read_fields(r, "struct Dependency", "struct Dependency with 3 elements", fields);
  return finish(std::move(status), std::move(d));
}

Result<Conflict> conflict(Reader& r) {
  Conflict c;
  Field fields[] = {{"id", true, into(c.id, read_dependency_id), false, into(c.id, next_dependency_id)},
                    {"version", true, read_into(c.version, manifest::read_version_requirement), false,
                     into(c.version, next_version_requirement)},
                    {"reason", false, into(c.reason, read_optional_string)}};
  auto status = read_fields(r, "struct Conflict", "struct Conflict with 3 elements", fields);
  return finish(std::move(status), std::move(c));
}

Result<LoadOrderHints> load_order(Reader& r) {
  LoadOrderHints h;
  Field fields[] = {{"after", false, into(h.after, read_dependency_id_list)},
                    {"before", false, into(h.before, read_dependency_id_list)}};
  auto status = read_fields(r, "struct LoadOrderHints", "struct LoadOrderHints with 2 elements", fields);
  return finish(std::move(status), std::move(h));
}

Result<NativeEntrypoint> read_native_entrypoint(Reader& r) {
  NativeEntrypoint e;
  Field fields[] = {{"id", true, into(e.id, read_string)},
                    {"path", true, into(e.path, read_install_target)},
                    {"export", true, into(e.export_name, read_string)}};
  auto status = read_fields(r, "struct NativeEntrypoint", "struct NativeEntrypoint with 3 elements",
                            fields, json::Unknown::refuse);
  return finish(std::move(status), std::move(e));
}

Result<NativeSpec> native(Reader& r) {
  NativeSpec n;
  Field fields[] = {{"abi", true, into(n.abi, read_u32)},
                    {"entrypoints", true, into(n.entrypoints, NativeEntrypoint::deserialize_list)}};
  auto status = read_fields(r, "struct NativeSpec", "struct NativeSpec with 2 elements", fields,
                            json::Unknown::refuse);
  return finish(std::move(status), std::move(n));
}

}  // namespace

Result<DependencyId> read_dependency_id(Reader& r) { return parsed_string(parse_dependency_id)(r); }

Result<DependencyId> next_dependency_id(Reader& r) { return parsed_string(parse_dependency_id)(r); }

Result<VersionRange> next_version_requirement(Reader& r) {
  VersionRange range;
  auto status = manifest::read_version_requirement(r, range);
  return finish(std::move(status), std::move(range));
}

Result<InstallTarget> read_install_target(Reader& r) { return parsed_string(parse_install_target)(r); }

Result<std::optional<InstallTarget>> read_optional_install_target(Reader& r) {
  return optional_of(read_install_target)(r);
}

}  // namespace qv::manifest::read

namespace qv::manifest {

json::Status read_mod_reference(json::Reader& r, RefParts& out) {
  return json::read_parsed(r, out, RefParts::from_text);
}

json::Status read_semver_version(json::Reader& r, platform::Version& out) {
  return json::read_parsed(
      r, out,
      [](std::string_view text) -> std::expected<platform::Version, std::string> {
        auto version = platform::Version::parse(text);
        if (!version) return std::unexpected(version.error().message());
        return std::move(*version);
      },
      "semver version");
}

json::Status read_version_requirement(json::Reader& r, VersionRange& out) {
  return json::read_parsed(r, out, parse_version_range);
}

json::Result<std::vector<NativeEntrypoint>> NativeEntrypoint::deserialize_list(json::Reader& r) {
  return read::list_of(read::read_native_entrypoint)(r);
}

json::Result<std::vector<DependencyId>> DependencyId::deserialize_list(json::Reader& r) {
  return read::list_of(read::next_dependency_id)(r);
}

json::Result<PackageKind> PackageKind::deserialize(json::Reader& r) {
  return read::vocabulary_value<PackageKind>(r, kPackageKindNames);
}
json::Result<PackageKind> PackageKind::from_value(const json::JsonValue& value) {
  PackageKind out;
  auto read = json::read_value(value, [&](json::Reader& r) -> json::Status {
    auto kind = deserialize(r);
    if (!kind) return std::unexpected(std::move(kind.error()));
    out = *kind;
    return {};
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return out;
}
json::Result<Category> Category::deserialize(json::Reader& r) {
  return read::vocabulary_value<Category>(r, kCategoryNames);
}
json::Result<ContentWarning> ContentWarning::deserialize(json::Reader& r) {
  return read::vocabulary_value<ContentWarning>(r, kContentWarningNames);
}

json::Result<GameBuilds> GameBuilds::deserialize(json::Reader& r) {
  auto held = r.buffer_json_value();
  if (!held) return std::unexpected(std::move(held.error()));
  // The forms of `Raw` in order, the first that fits wins; the failures of the others are dropped.
  std::optional<Raw> raw;
  (void)json::read_held(*held, [&](json::Reader& h) -> json::Status {
    if (auto text = read::string_from_buffered(h)) {
      raw.emplace(std::in_place_type<std::string>, std::move(*text));
    } else if (auto texts = read::string_list_from_buffered(h)) {
      raw.emplace(std::in_place_type<std::vector<std::string>>, std::move(*texts));
    }
    return {};
  });
  if (!raw) return std::unexpected(r.here(json::untagged_mismatch("Raw")));
  auto builds = from_raw(*raw);
  if (!builds) return std::unexpected(r.here(builds.error().message));
  return std::move(*builds);
}

}  // namespace qv::manifest

namespace qv::manifest::read {


Result<Manifest> manifest(Reader& r) {
  Manifest m;
  Field fields[] = {
      {"$schema", false, into(m.schema, read_optional_string)},
      {"schemaVersion", true, into(m.schema_version, read_u32)},
      {"id", true, read_into(m.id, manifest::read_mod_reference)},
      {"name", true, into(m.name, read_string)},
      {"version", true, read_into(m.version, manifest::read_semantic_version)},
      {"summary", true, into(m.summary, read_string)},
      {"authors", true, into(m.authors, list_of(author))},
      {"license", true, into(m.license, read_string)},
      {"links", false, into(m.links, links)},
      {"kind", true, into(m.kind, PackageKind::deserialize)},
      {"categories", true, into(m.categories, list_of(Category::deserialize))},
      {"tags", false, into(m.tags, read_string_list)},
      {"game", true, into(m.game, game)},
      {"dependencies", false, into(m.dependencies, list_of(dependency))},
      {"conflicts", false, into(m.conflicts, list_of(conflict))},
      {"loadOrder", false, into(m.load_order, load_order)},
      {"provides", false, into(m.provides, read_dependency_id_list)},
      {"launch", false, into(m.launch, optional_of(LaunchSpec::deserialize))},
      {"native", false, into(m.native, optional_of(native))},
      {"launcherConflicts", false, into(m.launcher_conflicts, read_package_path_list)},
      {"install", false, into(m.install, InstallRule::deserialize_list)},
      {"options", false, into(m.options, read_mod_option_list)},
      {"contentWarnings", false,
       into(m.content_warnings, list_of(ContentWarning::deserialize))},
  };
  auto status = read_fields(r, "struct Manifest", "", fields, json::Unknown::keep, false,
                            [&m](std::string key, Reader& value) -> Status {
                              auto content = read_json_content(value);
                              if (!content) return std::unexpected(std::move(content.error()));
                              m.extra_fields.insert_or_assign(std::move(key), std::move(*content));
                              return {};
                            });
  return finish(std::move(status), std::move(m));
}

}  // namespace qv::manifest::read
