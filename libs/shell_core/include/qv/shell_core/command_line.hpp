#pragma once
// The program's options as read from its command line, before anything else starts: what to do,
// and the usage text that "--help" prints and an unknown option is answered with.
#include <span>
#include <string>

namespace qv::shell_core {

enum class CommandLineAction {
  run,      // open the window (the options are read again by the parts they concern)
  help,     // print the usage and end
  version,  // print the version and end
  refused,  // an option the program does not know: the usage on standard error, exit status 2
};

struct CommandLine {
  CommandLineAction action = CommandLineAction::run;
  // The option refused, for `refused`.
  std::string unknown;
};

// Reads the arguments after the program's path. Arguments not beginning with "-" (quorvel:// links)
// and the toolkit's own display options are left to those who read them.
CommandLine read_command_line(std::span<const std::string> args);

// "Usage: quorvel [OPTION]... [LINK]" and one line per option.
std::string usage_text();

}  // namespace qv::shell_core
