// Readers of the launch section.
#include "records.hpp"

namespace qv::manifest::read {
namespace {

constexpr std::array<std::string_view, 2> kLevels = {"error", "warning"};

Result<LaunchProgram> program(Reader& r) {
  LaunchProgram p;
  Field fields[] = {{"fileNames", true, into(p.file_names, string_list)},
                    {"requires", false, into(p.required_files, package_path_list)},
                    {"defaultLocations", false, into(p.default_locations, string_list)},
                    {"url", false, into(p.url, optional_string)},
                    {"singleInstance", false, into(p.single_instance, bool_value)},
                    {"label", false, into(p.label, optional_string)},
                    {"description", false, into(p.description, optional_string)}};
  auto status = read_fields(r, "struct LaunchProgram", "struct LaunchProgram with 7 elements", fields);
  return finish(std::move(status), std::move(p));
}

Result<LaunchBootstrap> bootstrap(Reader& r) {
  LaunchBootstrap b;
  Field fields[] = {{"executable", true, into(b.executable, install_target)},
                    {"args", false, into(b.args, string_list)}};
  auto status = read_fields(r, "struct LaunchBootstrap", "struct LaunchBootstrap with 2 elements",
                            fields, json::Unknown::refuse);
  return finish(std::move(status), std::move(b));
}

Result<LaunchModeSpec> mode(Reader& r) {
  LaunchModeSpec m;
  Field fields[] = {{"args", false, into(m.args, string_list)},
                    {"env", false, into(m.env, string_map)}};
  auto status = read_fields(r, "struct LaunchModeSpec", "struct LaunchModeSpec with 2 elements", fields);
  return finish(std::move(status), std::move(m));
}

Result<LaunchModes> modes(Reader& r) {
  LaunchModes m;
  Field fields[] = {{"modded", false, into(m.modded, mode)}, {"clean", false, into(m.clean, mode)}};
  auto status = read_fields(r, "struct LaunchModes", "struct LaunchModes with 2 elements", fields);
  return finish(std::move(status), std::move(m));
}

Result<LaunchRoots> roots(Reader& r) {
  LaunchRoots roots;
  Field fields[] = {{"launcher", false, into(roots.launcher, optional_string)}};
  auto status = read_fields(r, "struct LaunchRoots", "struct LaunchRoots with 1 element", fields);
  return finish(std::move(status), std::move(roots));
}

Result<OptionMatch> option_match(Reader& r) {
  auto held = r.read_held();
  if (!held) return std::unexpected(std::move(held.error()));
  if (const auto* b = held->as_bool()) return OptionMatch(*b);
  if (const auto* s = held->as_string()) return OptionMatch(*s);
  return std::unexpected(r.here(json::untagged_mismatch("OptionMatch")));
}

Result<OptionArgs> option_args(Reader& r) {
  OptionArgs a;
  Field fields[] = {{"option", true, into(a.option, string_value)},
                    {"equals", false, into(a.equals, optional_of(option_match))},
                    {"args", false, into(a.args, string_list)},
                    {"env", false, into(a.env, string_map)}};
  auto status = read_fields(r, "struct OptionArgs", "struct OptionArgs with 4 elements", fields);
  return finish(std::move(status), std::move(a));
}

Result<LaunchCheckLevel> level(Reader& r) {
  auto index = r.read_variant(kLevels);
  if (!index) return std::unexpected(std::move(index.error()));
  return static_cast<LaunchCheckLevel>(*index);
}

Result<LaunchCheck> check(Reader& r) {
  LaunchCheck c;
  Field fields[] = {{"label", true, into(c.label, string_value)},
                    {"exists", false, into(c.exists, optional_string)},
                    {"absent", false, into(c.absent, optional_string)},
                    {"message", true, into(c.message, string_value)},
                    {"level", false, into(c.level, level)}};
  auto status = read_fields(r, "struct LaunchCheck", "struct LaunchCheck with 5 elements", fields);
  return finish(std::move(status), std::move(c));
}

}  // namespace

Result<LaunchSpec> launch_spec(Reader& r) {
  LaunchSpec s;
  Field fields[] = {{"program", true, into(s.program, program)},
                    {"bootstrap", false, into(s.bootstrap, optional_of(bootstrap))},
                    {"args", false, into(s.args, string_list)},
                    {"workingDir", false, into(s.working_dir, optional_string)},
                    {"env", false, into(s.env, string_map)},
                    {"modes", false, into(s.modes, modes)},
                    {"optionArgs", false, into(s.option_args, list_of(option_args))},
                    {"roots", false, into(s.roots, roots)},
                    {"processNames", false, into(s.process_names, string_list)},
                    {"checks", false, into(s.checks, list_of(check))}};
  auto status = read_fields(r, "struct LaunchSpec", "struct LaunchSpec with 10 elements", fields);
  return finish(std::move(status), std::move(s));
}

}  // namespace qv::manifest::read
