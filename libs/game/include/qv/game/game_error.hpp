#pragma once
// The error of the game component and the I/O error it carries.

#include <filesystem>
#include <string>
#include <system_error>

namespace qv::game {

// An input/output failure: a system error code, or a text of our own when the code alone does not
// say what went wrong (a helper program's exit code, for example).
struct IoError {
    std::error_code code;
    std::string detail;

    static IoError from_errno(int err);
    static IoError other(std::string text);
    // A refusal of bad input, with its text.
    static IoError invalid_input(std::string text);
    // A Windows program with nothing on this computer to run it; its text says what the user can do.
    static IoError no_windows_runner();
    bool is_no_windows_runner() const;
    std::string text() const;
};

class GameError {
public:
    // NoWindowsRunner: a Windows program and no Wine or Proton to run it, which the user settles.
    enum class Kind { Io, NotAGameFolder, NoDefinition, AlreadyRunning, Launch, NoWindowsRunner };

    static GameError io(std::filesystem::path path, IoError error);
    static GameError not_a_game_folder(std::filesystem::path path, std::string reason);
    static GameError no_definition();
    static GameError launch(std::string message);
    static GameError no_windows_runner();

    Kind kind() const { return kind_; }
    const std::filesystem::path& path() const { return path_; }
    const IoError& io_error() const { return io_; }
    // The reason of NotAGameFolder or the message of Launch.
    const std::string& message() const { return message_; }

    // "I/O error at {}: {}", "{} is not a game folder: {}", "no game support definition is
    // available", "the game is already running", "could not start the game: {}", and for
    // NoWindowsRunner what the user can do.
    std::string text() const;

private:
    explicit GameError(Kind kind) : kind_(kind) {}
    Kind kind_;
    std::filesystem::path path_;
    IoError io_;
    std::string message_;
};

}  // namespace qv::game
