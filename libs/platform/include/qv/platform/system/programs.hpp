#pragma once
// Finding and starting the helper programs the desktop provides ("xdg-open", "journalctl", "wine").
// A program named without a folder is looked up only in the absolute entries of PATH: an empty
// entry or a relative one would name the current folder (or one below it), where anybody who can
// put a file there could have it run in the program's place. The programs started get the same
// PATH, without those entries, for the helpers they look up in turn (xdg-open is a shell script
// that finds xdg-mime, gio and the browser through PATH).
#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::platform {

// The search list used when PATH is not set.
inline constexpr std::string_view kDefaultProgramPath = "/usr/local/bin:/usr/bin:/bin";

// The first executable regular file `name` in the absolute entries of `search_path` (a PATH value:
// entries separated by ':'); empty and relative entries are skipped. A name with a '/' is taken as
// it is when it is absolute and executable, and never when it is relative.
std::optional<std::filesystem::path> find_program_in(std::string_view name, std::string_view search_path);
// The same over this process's PATH (kDefaultProgramPath when it is not set).
std::optional<std::filesystem::path> find_program(std::string_view name);

// The absolute entries of a PATH value, in their order, joined with ':'; kDefaultProgramPath when
// none is left.
std::string absolute_search_path(std::string_view search_path);

// This process's environment ("NAME=value" entries) for a program it starts: every variable as it
// is, except PATH, which holds only its absolute entries (absolute_search_path of this process's
// PATH, kDefaultProgramPath when it is not set).
std::vector<std::string> child_environment();

// Leaves only the absolute entries in this process's own PATH (kDefaultProgramPath when none is
// left), for the programs the toolkit starts on its own, and returns the entries it removed (empty
// ones as ""); nothing changes when every entry is absolute. It changes the process's environment:
// call it before any other thread runs.
std::vector<std::string> keep_absolute_path_entries();

// Waits for a child nobody observes on a thread of its own, so that it does not linger as a zombie.
void reap_in_background(pid_t pid);

// Hands `argument` to the opener program (found with find_program, started directly, no shell,
// standard streams on the null device, the environment of child_environment) and waits up to `wait` for it to end. Success when it ends
// with status 0 or is still running after `wait` (an opener may stay as long as the browser it
// started, and is then left to itself); otherwise the error's text: "{opener} was not found" (no
// such program in an absolute PATH entry), "could not run {opener}: {reason}" or "{opener} failed
// with code {status}".
std::expected<void, std::string> run_opener(std::string_view opener, const std::string& argument,
                                            std::chrono::milliseconds wait);

}  // namespace qv::platform
