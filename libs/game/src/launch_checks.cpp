#include "qv/game/launch_checks.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "detail/files.hpp"
#include "detail/text.hpp"
#include "qv/core_types/native_registry.hpp"
#include "qv/game/detect.hpp"
#include "qv/platform/unicode.hpp"
#include "detail/local_helpers.hpp"

namespace qv::game {

using detail::path_text;
using detail::path_exists;

namespace fs = std::filesystem;

namespace {

fs::path folder_of(const fs::path& program) {
    return program.has_parent_path() ? program.parent_path() : program;
}

std::string file_name_text(const fs::path& p) { return platform::utf8_lossy(p.filename().native()); }

bool provides_native(const LaunchBinding& binding) { return core_types::provides_native_abi_v1(binding.method.provides); }

std::string command_failure_text(const LaunchBinding& binding, const std::string& reason) {
    return fmt::format("{} can't be started on this computer: {}.", binding.method.name, reason);
}

std::string game_exe_missing_text(const LaunchBinding& binding) {
    return fmt::format(
        "The game executable was not found in the game folder, and {} needs it. Check the game folder in "
        "Settings › Game installs.",
        binding.method.name);
}

}  // namespace

std::optional<std::string> check_launch_program(const LaunchBinding& binding, const fs::path& program) {
    const std::string names = fmt::format("{}", fmt::join(binding.method.program_file_names, " or "));
    if (!program.is_absolute()) {
        return fmt::format("{} is not a full path. Choose {} with the file dialog.", path_text(program), names);
    }
    const std::string file_name = file_name_text(program);
    if (!binding.rules || !binding.rules->allowed_program_name(file_name)) {
        return fmt::format("{} is not the program of {}. Choose {}.", file_name, binding.method.name, names);
    }
    if (!detail::is_real_file(program)) return fmt::format("{} doesn't exist.", path_text(program));
    const fs::path folder = folder_of(program);
    for (const auto& entry : binding.method.program_requires) {
        if (!path_exists(folder / normalize_relative_path(entry))) {
            return fmt::format("{} in {} is not a complete {} install: `{}` is missing next to it.", file_name,
                               path_text(folder), binding.method.name, entry);
        }
    }
    return std::nullopt;
}

PlaceholderValues launch_placeholder_values(const SystemEnv& env, const Definition* gsd, const fs::path& install_folder,
                                            const std::optional<fs::path>& program) {
    PlaceholderValues v;
    v.game_root = path_text(install_folder);
    if (gsd != nullptr) {
        if (auto exe = find_game_executable(install_folder, gsd->executables)) v.game_exe = path_text(*exe);
    }
    if (program) {
        if (program->has_parent_path()) v.launcher_dir = path_text(program->parent_path());
        v.launcher_exe = path_text(*program);
    }
    auto known = [&](KnownFolder kind) -> std::optional<std::string> {
        auto folder = env.known_folder(kind);
        if (!folder) return std::nullopt;
        return path_text(*folder);
    };
    v.documents = known(KnownFolder::Documents);
    v.local_app_data = known(KnownFolder::LocalAppData);
    v.app_data = known(KnownFolder::AppData);
    return v;
}

std::optional<fs::path> locate_launch_program(const SystemEnv& env, const LaunchBinding& binding,
                                              const fs::path& install_folder) {
    if (!binding.rules) return std::nullopt;
    const PlaceholderValues values = launch_placeholder_values(env, nullptr, install_folder, std::nullopt);
    for (const auto& location : binding.rules->expand_default_locations(values)) {
        const fs::path candidate = normalize_relative_path(location);
        if (!check_launch_program(binding, candidate)) return candidate;
    }
    return std::nullopt;
}

std::vector<ProcessInfo> program_processes(const SystemEnv& env, const LaunchBinding& binding) {
    std::vector<ProcessInfo> out;
    if (!binding.program) return out;
    const std::string name = file_name_text(*binding.program);
    for (auto& p : env.processes()) {
        if (detail::ascii_iequals(p.name, name)) out.push_back(std::move(p));
    }
    return out;
}

bool is_reserved_launch_env_name(std::string_view name) {
    static constexpr std::array<std::string_view, 30> kSystem = {
        "PATH", "PATHEXT", "COMSPEC", "SYSTEMROOT", "SYSTEMDRIVE", "WINDIR", "TEMP", "TMP", "HOME", "HOMEDRIVE",
        "HOMEPATH", "USERPROFILE", "USERNAME", "USERDOMAIN", "COMPUTERNAME", "APPDATA", "LOCALAPPDATA",
        "PROGRAMDATA", "PROGRAMFILES", "PROGRAMW6432", "COMMONPROGRAMFILES", "ALLUSERSPROFILE", "PUBLIC", "OS",
        "PSMODULEPATH", "LD_PRELOAD", "LD_LIBRARY_PATH", "DYLD_INSERT_LIBRARIES", "DYLD_LIBRARY_PATH",
        "_NT_SYMBOL_PATH"};
    static constexpr std::array<std::string_view, 6> kSystemPrefixes = {"COR_", "DOTNET_", "CORECLR_", "COMPLUS_",
                                                                        "__COMPAT", "QUORVEL_NATIVE_"};
    // What the dynamic loader, the C library, Wine and shells read to load or run other code, and
    // the variables this program itself reads.
    static constexpr std::array<std::string_view, 18> kLinux = {
        "GCONV_PATH", "WINEDLLOVERRIDES", "WINEPREFIX", "WINELOADER", "WINEDLLPATH", "WINESERVER", "BASH_ENV",
        "ENV", "NODE_OPTIONS", "QUORVEL_DATA_DIR", "QUORVEL_DEMO", "QUORVEL_DEMO_AUTH", "QUORVEL_STAGING_ROOT",
        "QUORVEL_DEV_INTERNAL_GSD", "QUORVEL_DEMO_LIBRARY_SIZE", "PUBLIC_API_URL", "WORKOS_API_BASE",
        "WORKOS_CLIENT_ID"};
    static constexpr std::array<std::string_view, 1> kLinuxPrefixes = {"LD_"};
    std::string upper(name);
    for (auto& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    auto in = [&](const auto& list) { return std::find(list.begin(), list.end(), upper) != list.end(); };
    auto starts = [&](const auto& list) {
        return std::any_of(list.begin(), list.end(), [&](std::string_view p) { return upper.starts_with(p); });
    };
    return in(kSystem) || in(kLinux) || starts(kSystemPrefixes) || starts(kLinuxPrefixes);
}

namespace {

bool lexically_within(const fs::path& path, const fs::path& folder) {
    const fs::path p = path.lexically_normal();
    const fs::path f = folder.lexically_normal();
    for (const auto& part : p) {
        if (part == "..") return false;
    }
    return path_within(p, f);
}

bool within_root(const fs::path& dir, const std::optional<std::string>& root) {
    if (!root || root->empty()) return false;
    const fs::path folder(*root);
    if (!lexically_within(dir, folder)) return false;
    // A folder reached through a link must also stay inside once the link is followed.
    std::error_code ec1;
    std::error_code ec2;
    const fs::path real_dir = fs::weakly_canonical(dir, ec1);
    const fs::path real_root = fs::weakly_canonical(folder, ec2);
    return ec1 || ec2 || path_within(real_dir, real_root);
}

}  // namespace

std::optional<std::string> check_launch_command(const LaunchCommand& command, const PlaceholderValues& values) {
    for (const auto& [name, value] : command.env) {
        const bool well_formed = !name.empty() && name.size() <= 64 && !(name[0] >= '0' && name[0] <= '9') &&
                                 std::all_of(name.begin(), name.end(), [](char c) {
                                     return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                            c == '_';
                                 });
        if (!well_formed) {
            return fmt::format(
                "environment variable `{}` must be 1–64 characters: letters, digits and `_`, not starting with a digit",
                platform::utf8_lossy(name.substr(0, 64)));
        }
        if (is_reserved_launch_env_name(name)) {
            return fmt::format("environment variable `{}` is a system variable a launch method may not change", name);
        }
    }
    if (command.working_dir) {
        const fs::path dir = normalize_relative_path(*command.working_dir);
        if (!within_root(dir, values.launcher_dir) && !within_root(dir, values.game_root)) {
            return fmt::format("the working folder {} lies outside the game folder and the program's folder",
                               *command.working_dir);
        }
    }
    return std::nullopt;
}

std::vector<LaunchIssue> launch_method_issues(const SystemEnv& env, const Definition& gsd, const InstallRecord& install,
                                              const LaunchBinding& binding) {
    std::vector<LaunchIssue> issues;
    if (!binding.program) return issues;
    const fs::path& program = *binding.program;
    if (!detail::is_real_file(program)) {
        issues.push_back(LaunchIssue{fmt::format("{} was not found at {}. Locate it again in Settings › Game installs.",
                                                 binding.method.name, path_text(program)),
                                     LaunchIssueCode::ProgramNotFound});
        return issues;
    }
    if (auto refusal = check_launch_program(binding, program)) {
        bool requires_missing = false;
        for (const auto& entry : binding.method.program_requires) {
            requires_missing = requires_missing || !path_exists(folder_of(program) / normalize_relative_path(entry));
        }
        const bool native = provides_native(binding) && binding.rules &&
                            binding.rules->allowed_program_name(file_name_text(program)) && requires_missing;
        issues.push_back(LaunchIssue{
            *refusal, native ? LaunchIssueCode::NativePrerequisiteMissing : LaunchIssueCode::ProgramInvalid});
        return issues;
    }
    if (binding.method.single_instance && !program_processes(env, binding).empty()) {
        issues.push_back(LaunchIssue{fmt::format("{} is already open. Close it, then press Play again.", binding.method.name),
                                     LaunchIssueCode::ProgramRunning});
    }
    const PlaceholderValues values = launch_placeholder_values(env, &gsd, install.root, program);
    for (LaunchMode mode : {LaunchMode::Modded, LaunchMode::Clean}) {
        auto command = binding.rules ? binding.rules->build_launch_command(mode, values)
                                     : std::expected<LaunchCommand, LaunchTemplateFailure>(std::unexpected(
                                           LaunchTemplateFailure{LaunchTemplateFailure::Kind::InvalidTemplate, {},
                                                                 "the launch method has no launch rules"}));
        if (!command) {
            if (command.error().missing_game_exe()) {
                issues.push_back(LaunchIssue{game_exe_missing_text(binding), LaunchIssueCode::GameExeMissing});
            } else {
                issues.push_back(
                    LaunchIssue{command_failure_text(binding, command.error().text), LaunchIssueCode::DefinitionInvalid});
            }
            break;
        }
        if (auto unsafe = check_launch_command(*command, values)) {
            issues.push_back(LaunchIssue{command_failure_text(binding, *unsafe), LaunchIssueCode::DefinitionInvalid});
            break;
        }
    }
    return issues;
}

std::vector<std::uint8_t> evaluate_launch_checks(const SystemEnv& env, const InstallRecord& install,
                                                 const LaunchBinding& binding, const std::optional<fs::path>& program) {
    std::optional<fs::path> counted;
    if (program && detail::is_regular_file(*program)) counted = program;
    const PlaceholderValues values = launch_placeholder_values(env, nullptr, install.root, counted);
    std::vector<std::uint8_t> results;
    for (std::size_t i = 0; i < binding.method.checks.size(); ++i) {
        if (!binding.rules) {
            results.push_back(2);
            continue;
        }
        auto path = binding.rules->expand_check_path(i, values);
        if (!path) {
            results.push_back(2);
            continue;
        }
        const bool exists = path_exists(normalize_relative_path(*path));
        const bool absent = binding.rules->check_wants_absent(i);
        results.push_back(static_cast<std::uint8_t>(absent ? (exists ? 1 : 0) : (exists ? 0 : 1)));
    }
    return results;
}

std::vector<LaunchIssue> launch_blockers(const SystemEnv& env, const Definition& gsd, const InstallRecord& install,
                                         const LaunchBinding& binding) {
    auto issues = launch_method_issues(env, gsd, install, binding);
    auto flagged = format_flagged_items(binding, evaluate_launch_checks(env, install, binding, binding.program));
    issues.insert(issues.end(), flagged.begin(), flagged.end());
    return issues;
}

}  // namespace qv::game
