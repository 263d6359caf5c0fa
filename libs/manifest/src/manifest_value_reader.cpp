// The value reader of the manifest and its nested records.
#include <fmt/format.h>

#include "qv/manifest/manifest_reader.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/semver.hpp"
#include "record_readers.hpp"
#include "value_read_support.hpp"

namespace qv::manifest {
namespace detail {
namespace {

template <typename T, typename E>
Read<T> grammar(std::expected<T, E> parsed) {
  if (!parsed) return std::unexpected(error_text(parsed.error()));
  return std::move(*parsed);
}

Read<Author> read_author(const json::Value& v) {
  Author a;
  Field fields[] = {{"name", true, into(a.name, read_string)},
                    {"url", false, into(a.url, read_optional_string)},
                    {"role", false, into(a.role, read_optional_string)}};
  if (auto s = read_record(v, {"struct Author", "struct Author with 3 elements"}, fields); !s) {
    return std::unexpected(s.error());
  }
  return a;
}

Read<Links> read_links(const json::Value& v) {
  Links l;
  Field fields[] = {{"homepage", false, into(l.homepage, read_optional_string)},
                    {"source", false, into(l.source, read_optional_string)},
                    {"issues", false, into(l.issues, read_optional_string)},
                    {"discord", false, into(l.discord, read_optional_string)},
                    {"donate", false, into(l.donate, read_optional_string)}};
  if (auto s = read_record(v, {"struct Links", "struct Links with 5 elements"}, fields); !s) {
    return std::unexpected(s.error());
  }
  return l;
}

Read<Game> read_game(const json::Value& v) {
  Game g;
  Field fields[] = {{"id", true, into(g.id, read_string)},
                    {"builds", true, into(g.builds, read_game_builds)}};
  if (auto s = read_record(v, {"struct Game", "struct Game with 2 elements"}, fields); !s) {
    return std::unexpected(s.error());
  }
  return g;
}

Read<Dependency> read_dependency(const json::Value& v) {
  Dependency d;
  Field fields[] = {{"id", true, into(d.id, read_dependency_id)},
                    {"version", true, into(d.version, read_version_range)},
                    {"optional", false, into(d.optional, read_bool)}};
  if (auto s = read_record(v, {"struct Dependency", "struct Dependency with 3 elements"}, fields); !s) {
    return std::unexpected(s.error());
  }
  return d;
}

Read<Conflict> read_conflict(const json::Value& v) {
  Conflict c;
  Field fields[] = {{"id", true, into(c.id, read_dependency_id)},
                    {"version", true, into(c.version, read_version_range)},
                    {"reason", false, into(c.reason, read_optional_string)}};
  if (auto s = read_record(v, {"struct Conflict", "struct Conflict with 3 elements"}, fields); !s) {
    return std::unexpected(s.error());
  }
  return c;
}

Read<std::vector<DependencyId>> read_dependency_id_list(const json::Value& v) {
  return read_list<DependencyId>(v, read_dependency_id);
}

Read<LoadOrderHints> read_load_order(const json::Value& v) {
  LoadOrderHints h;
  Field fields[] = {{"after", false, into(h.after, read_dependency_id_list)},
                    {"before", false, into(h.before, read_dependency_id_list)}};
  if (auto s = read_record(v, {"struct LoadOrderHints", "struct LoadOrderHints with 2 elements"},
                           fields);
      !s) {
    return std::unexpected(s.error());
  }
  return h;
}

Read<NativeEntrypoint> read_native_entrypoint(const json::Value& v) {
  NativeEntrypoint e;
  Field fields[] = {{"id", true, into(e.id, read_string)},
                    {"path", true, into(e.path, read_install_target)},
                    {"export", true, into(e.export_name, read_string)}};
  RecordShape shape{"struct NativeEntrypoint", "struct NativeEntrypoint with 3 elements", true};
  if (auto s = read_record(v, shape, fields); !s) return std::unexpected(s.error());
  return e;
}

Read<NativeSpec> read_native(const json::Value& v) {
  NativeSpec n;
  Field fields[] = {
      {"abi", true, into(n.abi, read_u32)},
      {"entrypoints", true,
       into(n.entrypoints, [](const json::Value& list) {
         return read_list<NativeEntrypoint>(list, read_native_entrypoint);
       })}};
  RecordShape shape{"struct NativeSpec", "struct NativeSpec with 2 elements", true};
  if (auto s = read_record(v, shape, fields); !s) return std::unexpected(s.error());
  return n;
}

template <typename T, typename F>
auto optional_of(F read) {
  return [read](const json::Value& v) -> Read<std::optional<T>> {
    if (v.is_null()) return std::optional<T>();
    auto value = read(v);
    if (!value) return std::unexpected(std::move(value.error()));
    return std::optional<T>(std::move(*value));
  };
}

template <typename E, std::size_t N>
auto vocabulary_list(const std::array<std::string_view, N>& names) {
  return [&names](const json::Value& v) {
    return read_list<E>(v, [&names](const json::Value& element) -> Read<E> {
      auto index = read_vocabulary(element, names);
      if (!index) return std::unexpected(std::move(index.error()));
      return static_cast<E>(*index);
    });
  };
}

}  // namespace

Read<RefParts> read_mod_reference(const json::Value& v) {
  auto text = read_string(v);
  if (!text) return std::unexpected(std::move(text.error()));
  return grammar(RefParts::from_text(*text));
}

Read<DependencyId> read_dependency_id(const json::Value& v) {
  auto text = read_string(v);
  if (!text) return std::unexpected(std::move(text.error()));
  return grammar(parse_dependency_id(*text));
}

Read<VersionRange> read_version_range(const json::Value& v) {
  auto text = read_string(v);
  if (!text) return std::unexpected(std::move(text.error()));
  return grammar(parse_version_range(*text));
}

Read<platform::Version> read_semantic_version(const json::Value& v) {
  const auto* text = v.as_string();
  if (!text) return std::unexpected(invalid_type(v, "semver version"));
  auto parsed = platform::Version::parse(*text);
  if (!parsed) return std::unexpected(parsed.error().message());
  return std::move(*parsed);
}

Read<InstallTarget> read_install_target(const json::Value& v) {
  auto text = read_string(v);
  if (!text) return std::unexpected(std::move(text.error()));
  return grammar(parse_install_target(*text));
}

Read<std::vector<std::string>> read_package_path_list(const json::Value& v) {
  return read_list<std::string>(v, [](const json::Value& element) -> Read<std::string> {
    auto text = read_string(element);
    if (!text) return text;
    if (auto checked = check_relative_path(*text); !checked) {
      return std::unexpected(checked.error().to_string());
    }
    return text;
  });
}

Read<GameBuilds> read_game_builds(const json::Value& v) {
  if (const auto* text = v.as_string()) return grammar(game_builds_from_text(*text));
  if (const auto* array = v.as_array()) {
    std::vector<std::string> texts;
    for (const auto& element : *array) {
      const auto* s = element.as_string();
      if (!s) break;
      texts.push_back(*s);
    }
    if (texts.size() == array->size()) return grammar(game_builds_from_list(texts));
  }
  return std::unexpected(std::string(kBuildsShapeError));
}

Read<Manifest> read_manifest(const json::Value& v) {
  Manifest m;
  const json::Object* object = v.as_object();
  if (!object) return std::unexpected(invalid_type(v, "struct Manifest"));
  Field fields[] = {
      {"$schema", false, into(m.schema, read_optional_string)},
      {"schemaVersion", true, into(m.schema_version, read_u32)},
      {"id", true, into(m.id, read_mod_reference)},
      {"name", true, into(m.name, read_string)},
      {"version", true, into(m.version, read_semantic_version)},
      {"summary", true, into(m.summary, read_string)},
      {"authors", true,
       into(m.authors, [](const json::Value& l) { return read_list<Author>(l, read_author); })},
      {"license", true, into(m.license, read_string)},
      {"links", false, into(m.links, read_links)},
      {"kind", true,
       into(m.kind,
            [](const json::Value& k) -> Read<PackageKind> {
              auto index = read_vocabulary(k, kPackageKindNames);
              if (!index) return std::unexpected(std::move(index.error()));
              return static_cast<PackageKind>(*index);
            })},
      {"categories", true, into(m.categories, vocabulary_list<Category>(kCategoryNames))},
      {"tags", false, into(m.tags, read_string_list)},
      {"game", true, into(m.game, read_game)},
      {"dependencies", false,
       into(m.dependencies,
            [](const json::Value& l) { return read_list<Dependency>(l, read_dependency); })},
      {"conflicts", false,
       into(m.conflicts,
            [](const json::Value& l) { return read_list<Conflict>(l, read_conflict); })},
      {"loadOrder", false, into(m.load_order, read_load_order)},
      {"provides", false, into(m.provides, read_dependency_id_list)},
      {"launch", false, into(m.launch, optional_of<LaunchSpec>(read_launch_spec))},
      {"native", false, into(m.native, optional_of<NativeSpec>(read_native))},
      {"launcherConflicts", false, into(m.launcher_conflicts, read_package_path_list)},
      {"install", false,
       into(m.install,
            [](const json::Value& l) {
              return read_list<InstallRule>(
                  l, [](const json::Value& r) { return read_install_rule(r, TooLong::FewerElements); });
            })},
      {"options", false,
       into(m.options, [](const json::Value& l) { return read_list<ModOption>(l, read_mod_option); })},
      {"contentWarnings", false,
       into(m.content_warnings, vocabulary_list<ContentWarning>(kContentWarningNames))},
  };
  std::vector<bool> seen(std::size(fields), false);
  for (const auto& member : *object) {
    std::size_t i = 0;
    while (i < std::size(fields) && fields[i].key != member.key) ++i;
    if (i == std::size(fields)) {
      m.extra_fields.insert_or_assign(member.key, member.value);
      continue;
    }
    seen[i] = true;
    if (auto status = fields[i].read(member.value); !status) return std::unexpected(status.error());
  }
  for (std::size_t i = 0; i < std::size(fields); ++i) {
    if (fields[i].required && !seen[i]) return std::unexpected(missing_field(fields[i].key));
  }
  return m;
}

}  // namespace detail

std::expected<Manifest, std::string> manifest_from_json_value(const json::Value& value) {
  return detail::read_manifest(value);
}

std::expected<Manifest, std::string> deserialize_manifest(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return std::unexpected(value.error().to_string());
  return detail::read_manifest(*value);
}

}  // namespace qv::manifest
