// Readers of the manifest record and of its nested records other than options and launch.
#include "qv/platform/semver.hpp"
#include "records.hpp"

namespace qv::manifest::read {
namespace {

template <typename E, std::size_t N>
auto vocabulary(const std::array<std::string_view, N>& names) {
  return [&names](Reader& r) -> Result<E> {
    auto index = r.read_variant(names);
    if (!index) return std::unexpected(std::move(index.error()));
    return static_cast<E>(*index);
  };
}

Result<Author> author(Reader& r) {
  Author a;
  Field fields[] = {{"name", true, into(a.name, string_value)},
                    {"url", false, into(a.url, optional_string)},
                    {"role", false, into(a.role, optional_string)}};
  auto status = read_fields(r, "struct Author", "struct Author with 3 elements", fields);
  return finish(std::move(status), std::move(a));
}

Result<Links> links(Reader& r) {
  Links l;
  Field fields[] = {{"homepage", false, into(l.homepage, optional_string)},
                    {"source", false, into(l.source, optional_string)},
                    {"issues", false, into(l.issues, optional_string)},
                    {"discord", false, into(l.discord, optional_string)},
                    {"donate", false, into(l.donate, optional_string)}};
  auto status = read_fields(r, "struct Links", "struct Links with 5 elements", fields);
  return finish(std::move(status), std::move(l));
}

Result<Game> game(Reader& r) {
  Game g;
  Field fields[] = {{"id", true, into(g.id, string_value)},
                    {"builds", true, into(g.builds, game_builds)}};
  auto status = read_fields(r, "struct Game", "struct Game with 2 elements", fields);
  return finish(std::move(status), std::move(g));
}

Result<Dependency> dependency(Reader& r) {
  Dependency d;
  Field fields[] = {{"id", true, into(d.id, dependency_id)},
                    {"version", true, into(d.version, version_range)},
                    {"optional", false, into(d.optional, bool_value)}};
  auto status = read_fields(r, "struct Dependency", "struct Dependency with 3 elements", fields);
  return finish(std::move(status), std::move(d));
}

Result<Conflict> conflict(Reader& r) {
  Conflict c;
  Field fields[] = {{"id", true, into(c.id, dependency_id)},
                    {"version", true, into(c.version, version_range)},
                    {"reason", false, into(c.reason, optional_string)}};
  auto status = read_fields(r, "struct Conflict", "struct Conflict with 3 elements", fields);
  return finish(std::move(status), std::move(c));
}

Result<LoadOrderHints> load_order(Reader& r) {
  LoadOrderHints h;
  Field fields[] = {{"after", false, into(h.after, list_of(dependency_id))},
                    {"before", false, into(h.before, list_of(dependency_id))}};
  auto status = read_fields(r, "struct LoadOrderHints", "struct LoadOrderHints with 2 elements", fields);
  return finish(std::move(status), std::move(h));
}

Result<NativeEntrypoint> native_entrypoint(Reader& r) {
  NativeEntrypoint e;
  Field fields[] = {{"id", true, into(e.id, string_value)},
                    {"path", true, into(e.path, install_target)},
                    {"export", true, into(e.export_name, string_value)}};
  auto status = read_fields(r, "struct NativeEntrypoint", "struct NativeEntrypoint with 3 elements",
                            fields, json::Unknown::refuse);
  return finish(std::move(status), std::move(e));
}

Result<NativeSpec> native(Reader& r) {
  NativeSpec n;
  Field fields[] = {{"abi", true, into(n.abi, u32_value)},
                    {"entrypoints", true, into(n.entrypoints, list_of(native_entrypoint))}};
  auto status = read_fields(r, "struct NativeSpec", "struct NativeSpec with 2 elements", fields,
                            json::Unknown::refuse);
  return finish(std::move(status), std::move(n));
}

}  // namespace

Result<RefParts> mod_reference(Reader& r) { return parsed_string(RefParts::from_text)(r); }

Result<DependencyId> dependency_id(Reader& r) { return parsed_string(parse_dependency_id)(r); }

Result<VersionRange> version_range(Reader& r) { return parsed_string(parse_version_range)(r); }

Result<platform::Version> semantic_version(Reader& r) {
  auto text = r.read_string("semver version");
  if (!text) return std::unexpected(std::move(text.error()));
  auto parsed = platform::Version::parse(*text);
  if (!parsed) return std::unexpected(r.here(parsed.error().message()));
  return std::move(*parsed);
}

Result<InstallTarget> install_target(Reader& r) { return parsed_string(parse_install_target)(r); }

Result<GameBuilds> game_builds(Reader& r) {
  auto held = r.read_held();
  if (!held) return std::unexpected(std::move(held.error()));
  auto parsed = game_builds_from_json(*held);
  if (!parsed) return std::unexpected(r.here(parsed.error().message));
  return std::move(*parsed);
}

Result<Manifest> manifest(Reader& r) {
  Manifest m;
  Field fields[] = {
      {"$schema", false, into(m.schema, optional_string)},
      {"schemaVersion", true, into(m.schema_version, u32_value)},
      {"id", true, into(m.id, mod_reference)},
      {"name", true, into(m.name, string_value)},
      {"version", true, into(m.version, semantic_version)},
      {"summary", true, into(m.summary, string_value)},
      {"authors", true, into(m.authors, list_of(author))},
      {"license", true, into(m.license, string_value)},
      {"links", false, into(m.links, links)},
      {"kind", true, into(m.kind, vocabulary<PackageKind>(kPackageKindNames))},
      {"categories", true, into(m.categories, list_of(vocabulary<Category>(kCategoryNames)))},
      {"tags", false, into(m.tags, string_list)},
      {"game", true, into(m.game, game)},
      {"dependencies", false, into(m.dependencies, list_of(dependency))},
      {"conflicts", false, into(m.conflicts, list_of(conflict))},
      {"loadOrder", false, into(m.load_order, load_order)},
      {"provides", false, into(m.provides, list_of(dependency_id))},
      {"launch", false, into(m.launch, optional_of(launch_spec))},
      {"native", false, into(m.native, optional_of(native))},
      {"launcherConflicts", false, into(m.launcher_conflicts, package_path_list)},
      {"install", false, into(m.install, list_of(install_rule))},
      {"options", false, into(m.options, list_of(mod_option))},
      {"contentWarnings", false,
       into(m.content_warnings, list_of(vocabulary<ContentWarning>(kContentWarningNames)))},
  };
  auto status = read_fields(r, "struct Manifest", "", fields, json::Unknown::keep, false,
                            [&m](std::string key, json::Value value) -> Status {
                              m.extra_fields.insert_or_assign(std::move(key), std::move(value));
                              return {};
                            });
  return finish(std::move(status), std::move(m));
}

}  // namespace qv::manifest::read
