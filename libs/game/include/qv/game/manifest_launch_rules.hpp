#pragma once
// The package manifest's launch rules for one launch method, and the binding built from them.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qv/game/launch_types.hpp"
#include "qv/manifest/launch/launch_command.hpp"
#include "qv/manifest/options/options.hpp"

namespace qv::game {

class ManifestLaunchRules final : public LaunchMethodRules {
public:
    ManifestLaunchRules(manifest::LaunchSpec spec, std::vector<manifest::ModOption> options,
                        manifest::OptionValues values)
        : spec_(std::move(spec)), options_(std::move(options)), values_(std::move(values)) {}

    std::expected<LaunchCommand, LaunchTemplateFailure> build_launch_command(
        LaunchMode mode, const PlaceholderValues& values) const override;
    std::expected<std::string, std::string> check_bootstrap_executable() const override;
    bool allowed_program_name(std::string_view file_name) const override;
    std::vector<std::string> expand_default_locations(const PlaceholderValues& values) const override;
    std::expected<std::string, LaunchTemplateFailure> expand_check_path(std::size_t index,
                                                                        const PlaceholderValues& values) const override;
    bool check_wants_absent(std::size_t index) const override;

private:
    manifest::LaunchSpec spec_;
    std::vector<manifest::ModOption> options_;
    manifest::OptionValues values_;
};

// A binding of a launch method record (its name, capabilities, launch section, options and the
// user's option values) and the program's location on this computer.
LaunchBinding make_launch_binding(std::string name, std::vector<std::string> provides, manifest::LaunchSpec spec,
                                  std::vector<manifest::ModOption> options, manifest::OptionValues values,
                                  std::optional<std::filesystem::path> program);

}  // namespace qv::game
