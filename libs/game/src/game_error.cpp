#include "qv/game/game_error.hpp"

#include <fmt/format.h>

#include <string_view>
#include <system_error>
#include <utility>

namespace qv::game {

IoError IoError::from_errno(int err) { return IoError{std::error_code(err, std::generic_category()), {}}; }

IoError IoError::other(std::string text) {
    return IoError{std::make_error_code(std::errc::io_error), std::move(text)};
}

IoError IoError::invalid_input(std::string text) {
    return IoError{std::make_error_code(std::errc::invalid_argument), std::move(text)};
}

namespace {
constexpr std::string_view kNoWindowsRunner =
    "GTA VI is a Windows program, and neither Wine nor Proton was found to run it. Install Wine (the \"wine\" "
    "command), or add the game from your Steam library so that Steam starts it with Proton.";
}  // namespace

IoError IoError::no_windows_runner() {
    return IoError{std::make_error_code(std::errc::executable_format_error), std::string(kNoWindowsRunner)};
}

bool IoError::is_no_windows_runner() const {
    return code == std::errc::executable_format_error && detail == kNoWindowsRunner;
}

std::string IoError::text() const { return detail.empty() ? code.message() : detail; }

GameError GameError::io(std::filesystem::path path, IoError error) {
    GameError e(Kind::Io);
    e.path_ = std::move(path);
    e.io_ = std::move(error);
    return e;
}

GameError GameError::not_a_game_folder(std::filesystem::path path, std::string reason) {
    GameError e(Kind::NotAGameFolder);
    e.path_ = std::move(path);
    e.message_ = std::move(reason);
    return e;
}

GameError GameError::no_definition() { return GameError(Kind::NoDefinition); }

GameError GameError::launch(std::string message) {
    GameError e(Kind::Launch);
    e.message_ = std::move(message);
    return e;
}

GameError GameError::no_windows_runner() { return GameError(Kind::NoWindowsRunner); }

std::string GameError::text() const {
    switch (kind_) {
        case Kind::Io: return fmt::format("I/O error at {}: {}", path_.string(), io_.text());
        case Kind::NotAGameFolder: return fmt::format("{} is not a game folder: {}", path_.string(), message_);
        case Kind::NoDefinition: return "no game support definition is available";
        case Kind::AlreadyRunning: return "the game is already running";
        case Kind::Launch: return fmt::format("could not start the game: {}", message_);
        case Kind::NoWindowsRunner: return std::string(kNoWindowsRunner);
    }
    return {};
}

}  // namespace qv::game
