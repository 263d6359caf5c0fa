#pragma once
// Launch rules answering from tables, standing in for the package manifest's.

#include <algorithm>
#include <map>

#include "qv/game/launch_types.hpp"

namespace qv::game::testing {

class FakeRules : public LaunchMethodRules {
public:
    // The command for each mode, built from templates where "{gameExe}", "{gameRoot}" and
    // "{launcherDir}" are replaced; a template naming a missing value fails like the real rules.
    std::vector<std::string> args;
    std::optional<std::string> working_dir;
    std::map<std::string, std::string> env;
    std::optional<LaunchTemplateFailure> failure;
    std::expected<std::string, std::string> bootstrap = std::unexpected(std::string("no bootstrap"));
    std::vector<std::string> file_names{"Launcher.exe"};
    std::vector<std::string> default_locations;
    std::vector<std::optional<std::string>> check_paths;  // none: does not expand
    std::vector<bool> check_absent;

    std::expected<LaunchCommand, LaunchTemplateFailure> build_launch_command(LaunchMode mode,
                                                                             const PlaceholderValues& v) const override {
        if (failure) return std::unexpected(*failure);
        LaunchCommand c;
        auto expand = [&](std::string t) -> std::expected<std::string, LaunchTemplateFailure> {
            const std::pair<const char*, const std::optional<std::string>*> values[] = {
                {"gameExe", &v.game_exe}, {"launcherDir", &v.launcher_dir}, {"documents", &v.documents}};
            for (const auto& [name, value] : values) {
                const std::string braced = std::string("{") + name + "}";
                if (t.find(braced) == std::string::npos) continue;
                if (!*value) {
                    return std::unexpected(LaunchTemplateFailure{LaunchTemplateFailure::Kind::MissingValue, name,
                                                                 braced + " is not known on this computer"});
                }
                t.replace(t.find(braced), braced.size(), **value);
            }
            if (auto at = t.find("{gameRoot}"); at != std::string::npos) t.replace(at, 10, v.game_root);
            if (auto at = t.find("{mode}"); at != std::string::npos) t.replace(at, 6, launch_mode_text(mode));
            return t;
        };
        for (const auto& a : args) {
            auto e = expand(a);
            if (!e) return std::unexpected(e.error());
            c.args.push_back(*e);
        }
        if (working_dir) {
            auto e = expand(*working_dir);
            if (!e) return std::unexpected(e.error());
            c.working_dir = *e;
        }
        for (const auto& [k, val] : env) c.env[k] = val;
        return c;
    }
    std::expected<std::string, std::string> check_bootstrap_executable() const override { return bootstrap; }
    bool allowed_program_name(std::string_view name) const override {
        for (const auto& f : file_names) {
            if (f.size() == name.size() && std::equal(f.begin(), f.end(), name.begin(), [](char a, char b) {
                    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
                })) {
                return true;
            }
        }
        return false;
    }
    std::vector<std::string> expand_default_locations(const PlaceholderValues& v) const override {
        std::vector<std::string> out;
        for (auto t : default_locations) {
            if (t.find("{launcherDir}") != std::string::npos) continue;  // no value while locating
            if (auto at = t.find("{gameRoot}"); at != std::string::npos) t.replace(at, 10, v.game_root);
            out.push_back(t);
        }
        return out;
    }
    std::expected<std::string, LaunchTemplateFailure> expand_check_path(std::size_t i,
                                                                        const PlaceholderValues& v) const override {
        if (i >= check_paths.size() || !check_paths[i]) {
            return std::unexpected(LaunchTemplateFailure{LaunchTemplateFailure::Kind::InvalidTemplate, {}, "bad"});
        }
        std::string t = *check_paths[i];
        if (auto at = t.find("{launcherDir}"); at != std::string::npos) {
            if (!v.launcher_dir) {
                return std::unexpected(LaunchTemplateFailure{LaunchTemplateFailure::Kind::MissingValue, "launcherDir",
                                                             "{launcherDir} is not known on this computer"});
            }
            t.replace(at, 13, *v.launcher_dir);
        }
        if (auto at = t.find("{gameRoot}"); at != std::string::npos) t.replace(at, 10, v.game_root);
        return t;
    }
    bool check_wants_absent(std::size_t i) const override { return i < check_absent.size() && check_absent[i]; }
};

}  // namespace qv::game::testing
