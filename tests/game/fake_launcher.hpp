#pragma once
// A launcher that records what it was asked to start.

#include <mutex>

#include "qv/game/process_launcher.hpp"

namespace qv::game::testing {

class FakeLauncher : public ProcessLauncher {
public:
    struct Start {
        std::filesystem::path program;
        std::vector<std::string> args;
        std::filesystem::path working_dir;
        Environment env;
        bool observed = false;
        std::filesystem::path game_dir;
    };

    mutable std::vector<std::string> opened;
    mutable std::vector<Start> starts;
    mutable std::vector<ExitCallback> callbacks;
    std::optional<IoError> fail;

    std::expected<void, IoError> open(std::string_view target) const override {
        if (fail) return std::unexpected(*fail);
        opened.emplace_back(target);
        return {};
    }
    std::expected<std::uint32_t, IoError> spawn_with_env(const std::filesystem::path& program,
                                                         const std::vector<std::string>& args,
                                                         const std::filesystem::path& working_dir,
                                                         const Environment& env) const override {
        if (fail) return std::unexpected(*fail);
        starts.push_back(Start{program, args, working_dir, env, false, {}});
        return 4242;
    }
    std::expected<std::uint32_t, IoError> spawn_observed(const std::filesystem::path& program,
                                                         const std::vector<std::string>& args,
                                                         const std::filesystem::path& working_dir,
                                                         const Environment& env, const std::filesystem::path& game_dir,
                                                         ExitCallback on_exit) const override {
        if (fail) return std::unexpected(*fail);
        starts.push_back(Start{program, args, working_dir, env, true, game_dir});
        callbacks.push_back(std::move(on_exit));
        return 4343;
    }
};

}  // namespace qv::game::testing
