#include "stored_json.hpp"

#include <fmt/format.h>

#include "qv/manifest/game_build.hpp"
#include "qv/manifest/manifest_reader.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/time.hpp"

namespace qv::store {

namespace {

using Fail = std::unexpected<std::string>;

Fail invalid_type(std::string_view key, std::string_view expected) {
  return Fail(fmt::format("invalid type for `{}`: expected {}", key, expected));
}

std::expected<std::optional<std::string>, std::string> optional_text(const json::Object& o, std::string_view key) {
  const json::Value* v = o.find(key);
  if (!v || v->is_null()) return std::optional<std::string>{};
  if (!v->is_string()) return invalid_type(key, "a string");
  return std::optional<std::string>(*v->as_string());
}

std::expected<std::optional<bool>, std::string> optional_bool(const json::Object& o, std::string_view key) {
  const json::Value* v = o.find(key);
  if (!v || v->is_null()) return std::optional<bool>{};
  if (!v->is_bool()) return invalid_type(key, "a boolean");
  return std::optional<bool>(*v->as_bool());
}

std::expected<manifest::BuildVersion, std::string> build_of(const json::Value& v, std::string_view key) {
  if (!v.is_string()) return invalid_type(key, "a build version string");
  auto build = manifest::parse_build_version(*v.as_string());
  if (!build) return Fail(build.error().to_string());
  return *build;
}

std::expected<std::uint32_t, std::string> count_of(const json::Object& o, std::string_view key) {
  const json::Value* v = o.find(key);
  if (!v) return Fail(fmt::format("missing field `{}`", key));
  const std::uint64_t* n = v->as_unsigned();
  if (!n || *n > UINT32_MAX) return invalid_type(key, "a non-negative integer");
  return static_cast<std::uint32_t>(*n);
}

}  // namespace

std::expected<manifest::RemoteMeta, std::string> read_remote_meta(const json::Value& value) {
  const json::Object* o = value.as_object();
  if (!o) return Fail("invalid type: expected struct RemoteMeta");
  manifest::RemoteMeta meta;
#define QV_READ(field, reader, key)       \
  {                                       \
    auto r = reader(*o, key);             \
    if (!r) return Fail(r.error());       \
    meta.field = std::move(*r);           \
  }
  QV_READ(thumbnail_url, optional_text, "thumbnailUrl");
  QV_READ(hero_image_url, optional_text, "heroImageUrl");
  QV_READ(author, optional_text, "author");
  QV_READ(changelog, optional_text, "changelog");
  QV_READ(description, optional_text, "description");
  QV_READ(has_code, optional_bool, "hasCode");
  QV_READ(verified_creator, optional_bool, "verifiedCreator");
#undef QV_READ
  if (const json::Value* builds = o->find("amendedBuilds")) {
    const json::Array* list = builds->as_array();
    if (!list) return invalid_type("amendedBuilds", "a sequence");
    for (const auto& b : *list) {
      auto build = build_of(b, "amendedBuilds");
      if (!build) return Fail(build.error());
      meta.amended_builds.push_back(std::move(*build));
    }
  }
  if (const json::Value* published = o->find("publishedAt"); published && !published->is_null()) {
    if (!published->is_string()) return invalid_type("publishedAt", "a date-time string");
    auto t = platform::parse_rfc3339(*published->as_string());
    if (!t) return Fail(t.error());
    meta.published_at = *t;
  }
  if (const json::Value* scan = o->find("scanStatus"); scan && !scan->is_null()) {
    const std::string* text = scan->as_string();
    if (!text) return invalid_type("scanStatus", "a string");
    if (*text == "clean") meta.scan_status = manifest::ScanStatus::Clean;
    else if (*text == "pending") meta.scan_status = manifest::ScanStatus::Pending;
    else if (*text == "flagged") meta.scan_status = manifest::ScanStatus::Flagged;
    else return Fail(fmt::format("unknown variant `{}`, expected one of `clean`, `pending`, `flagged`", *text));
  }
  if (const json::Value* community = o->find("community")) {
    const json::Array* list = community->as_array();
    if (!list) return invalid_type("community", "a sequence");
    for (const auto& item : *list) {
      const json::Object* entry = item.as_object();
      if (!entry) return invalid_type("community", "struct CommunityReports");
      const json::Value* build_value = entry->find("build");
      if (!build_value) return Fail("missing field `build`");
      auto build = build_of(*build_value, "build");
      if (!build) return Fail(build.error());
      auto works = count_of(*entry, "works");
      if (!works) return Fail(works.error());
      auto broken = count_of(*entry, "broken");
      if (!broken) return Fail(broken.error());
      meta.community.push_back({std::move(*build), *works, *broken});
    }
  }
  return meta;
}

std::expected<manifest::OptionValues, std::string> read_option_values(const json::Value& value) {
  const json::Object* o = value.as_object();
  if (!o) return Fail("invalid type: expected a map");
  manifest::OptionValues out;
  for (const auto& member : *o) {
    const json::Value& v = member.value;
    if (const bool* flag = v.as_bool()) {
      out.emplace(member.key, *flag);
    } else if (const std::string* text = v.as_string()) {
      out.emplace(member.key, *text);
    } else if (const json::Array* list = v.as_array()) {
      std::vector<std::string> items;
      for (const auto& item : *list) {
        if (!item.is_string()) return Fail("data did not match any variant of untagged enum OptionValue");
        items.push_back(*item.as_string());
      }
      out.emplace(member.key, std::move(items));
    } else {
      return Fail("data did not match any variant of untagged enum OptionValue");
    }
  }
  return out;
}

namespace {

std::expected<manifest::ManifestLaunchMethod, std::string> read_launch_method(const json::Value& value) {
  const json::Object* o = value.as_object();
  if (!o) return Fail("invalid type: expected struct ManifestLaunchMethod");
  auto required = [&](std::string_view key) -> std::expected<const json::Value*, std::string> {
    const json::Value* v = o->find(key);
    if (!v) return Fail(fmt::format("missing field `{}`", key));
    return v;
  };
  manifest::ManifestLaunchMethod m;
  auto id = required("id");
  if (!id) return Fail(id.error());
  if (!(*id)->is_string()) return invalid_type("id", "a string");
  auto ref = manifest::RefParts::from_text(*(*id)->as_string());
  if (!ref) return Fail(ref.error().to_string());
  m.id = std::move(*ref);
  auto name = optional_text(*o, "name");
  if (!name) return Fail(name.error());
  m.name = name->value_or("");
  auto version = required("version");
  if (!version) return Fail(version.error());
  if (!(*version)->is_string()) return invalid_type("version", "a string");
  auto parsed = platform::Version::parse(*(*version)->as_string());
  if (!parsed) return Fail(parsed.error().message());
  m.version = std::move(*parsed);
  auto summary = optional_text(*o, "summary");
  if (!summary) return Fail(summary.error());
  m.summary = summary->value_or("");
  if (const json::Value* builds = o->find("builds")) {
    auto b = manifest::game_builds_from_json(*builds);
    if (!b) return Fail(b.error().to_string());
    m.builds = std::move(*b);
  }
  if (const json::Value* provides = o->find("provides")) {
    const json::Array* list = provides->as_array();
    if (!list) return invalid_type("provides", "a sequence");
    for (const auto& p : *list) {
      if (!p.is_string()) return invalid_type("provides", "a string");
      m.provides.push_back(*p.as_string());
    }
  }
  auto launch = required("launch");
  if (!launch) return Fail(launch.error());
  auto spec = manifest::launch_spec_from_json_value(**launch);
  if (!spec) return Fail(spec.error());
  m.launch = std::move(*spec);
  if (const json::Value* options = o->find("options")) {
    const json::Array* list = options->as_array();
    if (!list) return invalid_type("options", "a sequence");
    for (const auto& item : *list) {
      auto option = manifest::mod_option_from_json_value(item);
      if (!option) return Fail(option.error());
      m.options.push_back(std::move(*option));
    }
  }
  return m;
}

}  // namespace

std::expected<manifest::LaunchBinding, std::string> read_launch_binding(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return Fail(parsed.error().to_string());
  const json::Value* definition = nullptr;
  const json::Value* program = nullptr;
  const json::Value* options = nullptr;
  if (const json::Object* o = parsed->as_object()) {
    definition = o->find("definition");
    program = o->find("program");
    options = o->find("options");
  } else if (const json::Array* a = parsed->as_array()) {
    if (!a->empty()) definition = &(*a)[0];
    if (a->size() > 1) program = &(*a)[1];
    if (a->size() > 2) options = &(*a)[2];
    if (a->size() > 3) return Fail("invalid length, expected 3 elements in sequence");
  } else {
    return Fail("invalid type: expected struct LaunchBinding");
  }
  if (!definition) return Fail("missing field `definition`");
  manifest::LaunchBinding binding;
  auto method = read_launch_method(*definition);
  if (!method) return Fail(method.error());
  binding.definition = std::move(*method);
  if (program && !program->is_null()) {
    if (!program->is_string()) return invalid_type("program", "a path string");
    binding.program = *program->as_string();
  }
  if (options && !options->is_null()) {
    auto values = read_option_values(*options);
    if (!values) return Fail(values.error());
    binding.options = std::move(*values);
  }
  return binding;
}

}  // namespace qv::store
