#pragma once
// Turning a launcher package's launch section into the command of one start, resolving its other
// path templates, and the rules on which programs a launch method may name.
#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qv/manifest/install_rules/install_target.hpp"
#include "qv/manifest/launch/launch_spec.hpp"
#include "qv/manifest/launch/launch_template.hpp"
#include "qv/manifest/options/options.hpp"

namespace qv::manifest {

// Programs that neither a launch program nor a bootstrap may be. The last three are Wine's own
// starters, found in every Wine prefix and Proton install where a Windows program starts through
// Wine on Linux: like `explorer` or `pcalua` they start whatever program their arguments name
// ("start.exe cmd.exe /c ...", "start.exe /unix ...") (README, "On Linux").
inline constexpr std::array<std::string_view, 47> REFUSED_PROGRAM_NAMES = {
    "cmd",     "powershell", "powershell_ise", "pwsh",       "wscript",   "cscript",  "mshta",
    "rundll32", "regsvr32",  "msiexec",        "wmic",       "conhost",   "wt",       "explorer",
    "forfiles", "pcalua",    "schtasks",       "runas",      "reg",       "regedit",  "bitsadmin",
    "certutil", "curl",      "ssh",            "wsl",        "bash",      "sh",       "msbuild",
    "installutil", "regasm", "regsvcs",        "odbcconf",   "cmstp",     "python",   "pythonw",
    "py",       "node",      "deno",           "bun",        "java",      "javaw",    "ruby",
    "perl",     "php",       "start",          "wineconsole", "winedbg"};

// The command of one start: bootstrap (modded mode), section, mode, then option arguments, then
// the working folder. Templates and the bootstrap are judged again here.
std::expected<LaunchCommand, LaunchTemplateError> build_launch_command(
    const LaunchSpec& spec, LaunchMode mode, std::span<const ModOption> options,
    const OptionValues& values, const PlaceholderValues& launch_context);

// The check's "exists" path, else its "absent" path.
std::expected<std::string, LaunchTemplateError> resolve_check_path(
    const LaunchCheck& check, const PlaceholderValues& launch_context);
// None when the section names no launcher root.
std::expected<std::optional<std::string>, LaunchTemplateError> resolve_launcher_root(
    const LaunchSpec& spec, const PlaceholderValues& launch_context);
// One step over the program's default locations from entry `next` on: the first that resolves on
// this computer, `next` moved past it; entries that do not resolve are passed over. None at the end.
std::optional<std::string> next_default_location(const LaunchProgram& program, const PlaceholderValues& launch_context,
                                                 std::size_t& next);
// Every default location that resolves on this computer, in entry order (the steps above).
std::vector<std::string> resolve_default_locations(const LaunchProgram& program, const PlaceholderValues& launch_context);

// Whether a file found or picked may serve as the program: one of its file names (ASCII case
// ignored) and no refused program.
bool allowed_program_name(const LaunchProgram& program, std::string_view name);
bool is_refused_program_name(std::string_view name);
// 5 to 64 bytes, ending in ".exe" (any case), no "/", a valid package path.
bool is_program_file_name(std::string_view name);
// None when the bootstrap target is acceptable, else the message of the refusal.
std::optional<std::string> check_bootstrap_executable(const InstallTarget& target);

}  // namespace qv::manifest
