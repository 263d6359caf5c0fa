#include "qv/game/launch_checks.hpp"

#include <string>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "detail/files.hpp"
#include "detail/text.hpp"
#include "qv/core_types/common/paths.hpp"
#include "qv/core_types/deploy/native_registry.hpp"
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

}  // namespace

std::expected<LaunchCommand, LaunchTemplateFailure> build_method_command(const LaunchBinding& binding, LaunchMode mode,
                                                                         const PlaceholderValues& values) {
    if (!binding.rules) {
        return std::unexpected(LaunchTemplateFailure{LaunchTemplateFailure::Kind::InvalidTemplate, {},
                                                     "the launch method has no launch rules"});
    }
    return binding.rules->build_launch_command(mode, values);
}

std::string launch_command_failure_text(const LaunchBinding& binding, const LaunchTemplateFailure& failure) {
    if (failure.missing_game_exe()) {
        return fmt::format(
            "The game executable was not found in the game folder, and {} needs it. Check the game folder in "
            "Settings › Game installs.",
            binding.method.name);
    }
    return fmt::format("{} can't be started on this computer: {}.", binding.method.name, failure.text);
}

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
        if (!path_exists(folder / core_types::rebuild_windows_path(entry))) {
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
        const fs::path candidate = core_types::rebuild_windows_path(location);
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

std::vector<LaunchIssue> launch_method_issues(const SystemEnv& env, const Definition& gsd, const InstallRecord& install,
                                              const LaunchBinding& binding) {
    std::vector<LaunchIssue> issues;
    if (!binding.program) return issues;
    const fs::path& program = *binding.program;
    if (!detail::is_regular_file(program)) {
        issues.push_back(LaunchIssue{fmt::format("{} was not found at {}. Locate it again in Settings › Game installs.",
                                                 binding.method.name, path_text(program)),
                                     LaunchIssueCode::ProgramNotFound});
        return issues;
    }
    if (auto refusal = check_launch_program(binding, program)) {
        bool requires_missing = false;
        for (const auto& entry : binding.method.program_requires) {
            requires_missing = requires_missing || !path_exists(folder_of(program) / core_types::rebuild_windows_path(entry));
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
        auto command = build_method_command(binding, mode, values);
        if (!command) {
            issues.push_back(LaunchIssue{launch_command_failure_text(binding, command.error()),
                                         command.error().missing_game_exe() ? LaunchIssueCode::GameExeMissing
                                                                            : LaunchIssueCode::DefinitionInvalid});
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
        const bool exists = path_exists(core_types::rebuild_windows_path(*path));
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
