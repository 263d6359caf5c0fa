#include "qv/game/manifest_launch_rules.hpp"

namespace qv::game {

namespace {

manifest::PlaceholderValues to_context(const PlaceholderValues& v) {
    manifest::PlaceholderValues c;
    c[manifest::LaunchPlaceholder::GameRoot] = v.game_root;
    c[manifest::LaunchPlaceholder::GameExe] = v.game_exe;
    c[manifest::LaunchPlaceholder::LauncherDir] = v.launcher_dir;
    c[manifest::LaunchPlaceholder::LauncherExe] = v.launcher_exe;
    c[manifest::LaunchPlaceholder::LocalAppData] = v.local_app_data;
    c[manifest::LaunchPlaceholder::AppData] = v.app_data;
    c[manifest::LaunchPlaceholder::Documents] = v.documents;
    return c;
}

LaunchTemplateFailure to_failure(const manifest::LaunchTemplateError& e) {
    LaunchTemplateFailure f;
    switch (e.kind) {
        case manifest::LaunchTemplateError::Kind::InvalidBootstrap: f.kind = LaunchTemplateFailure::Kind::InvalidBootstrap; break;
        case manifest::LaunchTemplateError::Kind::UnknownValue:
            f.kind = LaunchTemplateFailure::Kind::MissingValue;
            f.placeholder = std::string(manifest::placeholder_name(e.placeholder));
            break;
        default: f.kind = LaunchTemplateFailure::Kind::InvalidTemplate;
    }
    f.text = e.message();
    return f;
}

}  // namespace

std::expected<LaunchCommand, LaunchTemplateFailure> ManifestLaunchRules::build_launch_command(
    LaunchMode mode, const PlaceholderValues& values) const {
    auto built = manifest::build_launch_command(
        spec_, mode == LaunchMode::Modded ? manifest::LaunchMode::Modded : manifest::LaunchMode::Clean, options_, values_,
        to_context(values));
    if (!built) return std::unexpected(to_failure(built.error()));
    Environment env(built->env.begin(), built->env.end());
    return LaunchCommand{std::move(built->args), std::move(built->working_dir), std::move(env)};
}

std::expected<std::string, std::string> ManifestLaunchRules::check_bootstrap_executable() const {
    if (!spec_.bootstrap) return std::unexpected(std::string("bootstrap executable must name a file"));
    if (auto refusal = manifest::check_bootstrap_executable(spec_.bootstrap->executable)) {
        return std::unexpected(*refusal);
    }
    return spec_.bootstrap->executable.path.value_or(std::string());
}

bool ManifestLaunchRules::allowed_program_name(std::string_view file_name) const {
    return manifest::allowed_program_name(spec_.program, file_name);
}

std::vector<std::string> ManifestLaunchRules::expand_default_locations(const PlaceholderValues& values) const {
    return manifest::resolve_default_locations(spec_.program, to_context(values));
}

std::expected<std::string, LaunchTemplateFailure> ManifestLaunchRules::expand_check_path(
    std::size_t index, const PlaceholderValues& values) const {
    if (index >= spec_.checks.size()) {
        return std::unexpected(LaunchTemplateFailure{LaunchTemplateFailure::Kind::InvalidTemplate, {}, "no such check"});
    }
    auto path = manifest::resolve_check_path(spec_.checks[index], to_context(values));
    if (!path) return std::unexpected(to_failure(path.error()));
    return std::move(*path);
}

bool ManifestLaunchRules::check_wants_absent(std::size_t index) const {
    return index < spec_.checks.size() && !spec_.checks[index].exists && spec_.checks[index].absent;
}

LaunchBinding make_launch_binding(std::string name, std::vector<std::string> provides, manifest::LaunchSpec spec,
                                  std::vector<manifest::ModOption> options, manifest::OptionValues values,
                                  std::optional<std::filesystem::path> program) {
    LaunchBinding b;
    b.method.name = std::move(name);
    b.method.provides = std::move(provides);
    b.method.program_file_names = spec.program.file_names;
    b.method.program_requires = spec.program.required_files;
    b.method.single_instance = spec.program.single_instance;
    b.method.process_names = spec.process_names;
    for (const auto& check : spec.checks) {
        b.method.checks.push_back(LaunchCheckDef{
            check.message, check.label,
            check.level == manifest::LaunchCheckLevel::Error ? CheckLevel::Error : CheckLevel::Warning});
    }
    b.method.has_bootstrap = spec.bootstrap.has_value();
    b.rules = std::make_shared<ManifestLaunchRules>(std::move(spec), std::move(options), std::move(values));
    b.program = std::move(program);
    return b;
}

}  // namespace qv::game
