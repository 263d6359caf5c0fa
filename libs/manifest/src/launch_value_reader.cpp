// Value readers of the launch section.
#include "qv/manifest/manifest_reader.hpp"
#include "record_readers.hpp"

namespace qv::manifest {
namespace detail {
namespace {

constexpr std::array<std::string_view, 2> kLevels = {"error", "warning"};

template <typename T>
Read<T> finish(Status status, T value) {
  if (!status) return std::unexpected(std::move(status.error()));
  return value;
}

Read<LaunchProgram> read_program(const json::Value& v) {
  LaunchProgram p;
  Field fields[] = {{"fileNames", true, into(p.file_names, read_string_list)},
                    {"requires", false, into(p.required_files, read_package_path_list)},
                    {"defaultLocations", false, into(p.default_locations, read_string_list)},
                    {"url", false, into(p.url, read_optional_string)},
                    {"singleInstance", false, into(p.single_instance, read_bool)},
                    {"label", false, into(p.label, read_optional_string)},
                    {"description", false, into(p.description, read_optional_string)}};
  auto status = read_record(v, {"struct LaunchProgram", "struct LaunchProgram with 7 elements"}, fields);
  return finish(std::move(status), std::move(p));
}

Read<std::optional<LaunchBootstrap>> read_bootstrap(const json::Value& v) {
  if (v.is_null()) return std::optional<LaunchBootstrap>();
  LaunchBootstrap b;
  Field fields[] = {{"executable", true, into(b.executable, read_install_target)},
                    {"args", false, into(b.args, read_string_list)}};
  RecordShape shape{"struct LaunchBootstrap", "struct LaunchBootstrap with 2 elements", true};
  auto status = read_record(v, shape, fields);
  if (!status) return std::unexpected(std::move(status.error()));
  return std::optional<LaunchBootstrap>(std::move(b));
}

Read<LaunchModeSpec> read_mode(const json::Value& v) {
  LaunchModeSpec m;
  Field fields[] = {{"args", false, into(m.args, read_string_list)},
                    {"env", false, into(m.env, read_string_map)}};
  auto status = read_record(v, {"struct LaunchModeSpec", "struct LaunchModeSpec with 2 elements"}, fields);
  return finish(std::move(status), std::move(m));
}

Read<LaunchModes> read_modes(const json::Value& v) {
  LaunchModes m;
  Field fields[] = {{"modded", false, into(m.modded, read_mode)},
                    {"clean", false, into(m.clean, read_mode)}};
  auto status = read_record(v, {"struct LaunchModes", "struct LaunchModes with 2 elements"}, fields);
  return finish(std::move(status), std::move(m));
}

Read<LaunchRoots> read_roots(const json::Value& v) {
  LaunchRoots r;
  Field fields[] = {{"launcher", false, into(r.launcher, read_optional_string)}};
  auto status = read_record(v, {"struct LaunchRoots", "struct LaunchRoots with 1 element"}, fields);
  return finish(std::move(status), std::move(r));
}

Read<std::optional<OptionMatch>> read_option_match(const json::Value& v) {
  if (v.is_null()) return std::optional<OptionMatch>();
  if (const auto* b = v.as_bool()) return std::optional<OptionMatch>(*b);
  if (const auto* s = v.as_string()) return std::optional<OptionMatch>(*s);
  return std::unexpected(std::string("data did not match any variant of untagged enum OptionMatch"));
}

Read<OptionArgs> read_option_args(const json::Value& v) {
  OptionArgs a;
  Field fields[] = {{"option", true, into(a.option, read_string)},
                    {"equals", false, into(a.equals, read_option_match)},
                    {"args", false, into(a.args, read_string_list)},
                    {"env", false, into(a.env, read_string_map)}};
  auto status = read_record(v, {"struct OptionArgs", "struct OptionArgs with 4 elements"}, fields);
  return finish(std::move(status), std::move(a));
}

Read<LaunchCheck> read_check(const json::Value& v) {
  LaunchCheck c;
  Field fields[] = {
      {"label", true, into(c.label, read_string)},
      {"exists", false, into(c.exists, read_optional_string)},
      {"absent", false, into(c.absent, read_optional_string)},
      {"message", true, into(c.message, read_string)},
      {"level", false, into(c.level, [](const json::Value& l) -> Read<LaunchCheckLevel> {
         auto index = read_vocabulary(l, kLevels);
         if (!index) return std::unexpected(std::move(index.error()));
         return static_cast<LaunchCheckLevel>(*index);
       })}};
  auto status = read_record(v, {"struct LaunchCheck", "struct LaunchCheck with 5 elements"}, fields);
  return finish(std::move(status), std::move(c));
}

}  // namespace

Read<LaunchSpec> read_launch_spec(const json::Value& v) {
  LaunchSpec s;
  Field fields[] = {
      {"program", true, into(s.program, read_program)},
      {"bootstrap", false, into(s.bootstrap, read_bootstrap)},
      {"args", false, into(s.args, read_string_list)},
      {"workingDir", false, into(s.working_dir, read_optional_string)},
      {"env", false, into(s.env, read_string_map)},
      {"modes", false, into(s.modes, read_modes)},
      {"optionArgs", false,
       into(s.option_args, [](const json::Value& l) { return read_list<OptionArgs>(l, read_option_args); })},
      {"roots", false, into(s.roots, read_roots)},
      {"processNames", false, into(s.process_names, read_string_list)},
      {"checks", false,
       into(s.checks, [](const json::Value& l) { return read_list<LaunchCheck>(l, read_check); })}};
  auto status = read_record(v, {"struct LaunchSpec", "struct LaunchSpec with 10 elements"}, fields);
  return finish(std::move(status), std::move(s));
}

}  // namespace detail

std::expected<LaunchSpec, std::string> launch_spec_from_json_value(const json::Value& value) {
  return detail::read_launch_spec(value);
}

}  // namespace qv::manifest
