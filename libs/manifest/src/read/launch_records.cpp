// Readers of the launch section.
#include "records.hpp"

#include <array>
#include <optional>

#include "held_values.hpp"
#include "qv/platform/json/reader.hpp"

namespace qv::manifest::read {
namespace {

constexpr std::array<std::string_view, 2> kLevels = {"error", "warning"};

Result<OptionArgs> option_args(Reader& r) {
  OptionArgs a;
  Field fields[] = {{"option", true, into(a.option, read_string)},
                    {"equals", false, into(a.equals, OptionMatch::deserialize_optional)},
                    {"args", false, into(a.args, read_string_list)},
                    {"env", false, into(a.env, read_env_map)}};
  auto status = read_fields(r, "struct OptionArgs", "struct OptionArgs with 4 elements", fields);
  return finish(std::move(status), std::move(a));
}

Result<LaunchCheck> check(Reader& r) {
  LaunchCheck c;
  Field fields[] = {{"label", true, into(c.label, read_string)},
                    {"exists", false, into(c.exists, read_optional_string)},
                    {"absent", false, into(c.absent, read_optional_string)},
                    {"message", true, into(c.message, read_string)},
                    {"level", false, into(c.level, LaunchCheckLevel::deserialize)}};
  auto status = read_fields(r, "struct LaunchCheck", "struct LaunchCheck with 5 elements", fields);
  return finish(std::move(status), std::move(c));
}

}  // namespace

Result<std::vector<LaunchCheck>> read_launch_checks(Reader& r) { return list_of(check)(r); }

}  // namespace qv::manifest::read

namespace qv::manifest {

json::Result<std::optional<OptionMatch>> OptionMatch::deserialize_optional(json::Reader& r) {
  using namespace read;
  auto null = r.read_null();
  if (!null) return std::unexpected(std::move(null.error()));
  if (*null) return std::optional<OptionMatch>();
  auto held = r.buffer_json_value();
  if (!held) return std::unexpected(std::move(held.error()));
  // A boolean first, then a text; the failures of the forms tried are dropped.
  std::optional<OptionMatch> out;
  (void)json::read_held(*held, [&](Reader& h) -> Status {
    if (auto b = h.read_bool()) {
      out.emplace(std::in_place_type<OptionMatch::Bool>, *b);
    } else if (auto s = string_from_buffered(h)) {
      out.emplace(std::in_place_type<OptionMatch::Text>, std::move(*s));
    }
    return {};
  });
  if (out) return out;
  return std::unexpected(r.here(json::untagged_mismatch("OptionMatch")));
}

json::Result<LaunchCheckLevel> LaunchCheckLevel::deserialize(json::Reader& r) {
  auto index = r.read_variant(read::kLevels);
  if (!index) return std::unexpected(std::move(index.error()));
  return LaunchCheckLevel(static_cast<Value>(*index));
}

json::Result<LaunchProgram> LaunchProgram::deserialize(json::Reader& r) {
  using namespace read;
  LaunchProgram p;
  Field fields[] = {{"fileNames", true, into(p.file_names, read_string_list)},
                    {"requires", false, into(p.required_files, read_relative_path_list)},
                    {"defaultLocations", false, into(p.default_locations, read_string_list)},
                    {"url", false, into(p.url, read_optional_string)},
                    {"singleInstance", false, into(p.single_instance, read_bool)},
                    {"label", false, into(p.label, read_optional_string)},
                    {"description", false, into(p.description, read_optional_string)}};
  auto status = read_fields(r, "struct LaunchProgram", "struct LaunchProgram with 7 elements", fields);
  return finish(std::move(status), std::move(p));
}

json::Result<LaunchBootstrap> LaunchBootstrap::deserialize(json::Reader& r) {
  using namespace read;
  LaunchBootstrap b;
  Field fields[] = {{"executable", true, into(b.executable, read_install_target)},
                    {"args", false, into(b.args, read_string_list)}};
  auto status = read_fields(r, "struct LaunchBootstrap", "struct LaunchBootstrap with 2 elements",
                            fields, json::Unknown::refuse);
  return finish(std::move(status), std::move(b));
}

json::Result<std::optional<LaunchBootstrap>> LaunchBootstrap::deserialize_optional(json::Reader& r) {
  return read::optional_of(LaunchBootstrap::deserialize)(r);
}

json::Result<LaunchModeSpec> LaunchModeSpec::deserialize(json::Reader& r) {
  using namespace read;
  LaunchModeSpec m;
  Field fields[] = {{"args", false, into(m.args, read_string_list)},
                    {"env", false, into(m.env, read_env_map)}};
  auto status = read_fields(r, "struct LaunchModeSpec", "struct LaunchModeSpec with 2 elements", fields);
  return finish(std::move(status), std::move(m));
}

json::Result<LaunchModes> LaunchModes::deserialize(json::Reader& r) {
  using namespace read;
  LaunchModes m;
  Field fields[] = {{"modded", false, into(m.modded, LaunchModeSpec::deserialize)},
                    {"clean", false, into(m.clean, LaunchModeSpec::deserialize)}};
  auto status = read_fields(r, "struct LaunchModes", "struct LaunchModes with 2 elements", fields);
  return finish(std::move(status), std::move(m));
}

json::Result<LaunchRoots> LaunchRoots::deserialize(json::Reader& r) {
  using namespace read;
  LaunchRoots roots;
  Field fields[] = {{"launcher", false, into(roots.launcher, read_optional_string)}};
  auto status = read_fields(r, "struct LaunchRoots", "struct LaunchRoots with 1 element", fields);
  return finish(std::move(status), std::move(roots));
}

json::Result<std::vector<LaunchCheck>> LaunchCheck::deserialize_list(json::Reader& r) {
  return read::read_launch_checks(r);
}

json::Result<std::vector<OptionArgs>> OptionArgs::deserialize_list(json::Reader& r) {
  return read::list_of(read::option_args)(r);
}


json::Result<LaunchSpec> LaunchSpec::deserialize(json::Reader& r) {
  using namespace read;
  LaunchSpec s;
  Field fields[] = {
      {"program", true, into(s.program, LaunchProgram::deserialize)},
      {"bootstrap", false, into(s.bootstrap, LaunchBootstrap::deserialize_optional)},
      {"args", false, into(s.args, read_string_list)},
      {"workingDir", false, into(s.working_dir, read_optional_string)},
      {"env", false, into(s.env, read_env_map)},
      {"modes", false, into(s.modes, LaunchModes::deserialize)},
      {"optionArgs", false, into(s.option_args, OptionArgs::deserialize_list)},
      {"roots", false, into(s.roots, LaunchRoots::deserialize)},
      {"processNames", false, into(s.process_names, read_string_list)},
      {"checks", false, into(s.checks, LaunchCheck::deserialize_list)}};
  auto status = read_fields(r, "struct LaunchSpec", "struct LaunchSpec with 10 elements", fields);
  return finish(std::move(status), std::move(s));
}

}  // namespace qv::manifest
