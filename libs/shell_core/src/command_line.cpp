#include "qv/shell_core/command_line.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "qv/shell_core/automation_switch.hpp"

namespace qv::shell_core {

namespace {

// The window toolkit's own options, which it takes off the command line when it starts; those
// that take a value may have it after "=" or as the next argument.
constexpr std::array<std::string_view, 9> kToolkitOptions{
    "--display", "--class", "--name", "--gtk-module", "--gtk-debug", "--gtk-no-debug", "--gdk-debug", "--gdk-no-debug",
    "--g-fatal-warnings"};

bool toolkit_option(std::string_view arg) {
  const std::string_view name = arg.substr(0, arg.find('='));
  return std::ranges::find(kToolkitOptions, name) != kToolkitOptions.end();
}

bool takes_value(std::string_view arg) {
  return arg.find('=') == std::string_view::npos && arg != "--g-fatal-warnings" && arg != "--gtk-no-debug" &&
         arg != "--gdk-no-debug";
}

}  // namespace

CommandLine read_command_line(std::span<const std::string> args) {
  CommandLine out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--help" || arg == "-h") {
      out.action = CommandLineAction::help;
      return out;
    }
    if (arg == "--version") {
      out.action = CommandLineAction::version;
      return out;
    }
    // A build without the automation mode does not know its argument.
    if (arg == "--demo" || (arg == kAutomationArgument && automation_built()) || !arg.starts_with('-')) continue;
    if (toolkit_option(arg)) {
      if (takes_value(arg) && i + 1 < args.size() && !args[i + 1].starts_with('-')) ++i;
      continue;
    }
    out.action = CommandLineAction::refused;
    out.unknown = std::string(arg);
    return out;
  }
  return out;
}

std::string usage_text() {
  return "Usage: quorvel [OPTION]... [LINK]\n"
         "Quorvel VI, the mod manager for GTA VI. A quorvel:// LINK opens that page.\n"
         "\n"
         "  --demo       run over the built-in demo data set: it sends nothing, and what\n"
         "               it writes (log, page storage, built packages) goes to the data\n"
         "               folder's \"demo\" subfolder\n"
         "  --version    print the version and exit\n"
         "  -h, --help   print this help and exit\n"
         "\n"
         "Environment: QUORVEL_DATA_DIR sets the data folder, QUORVEL_DEMO=1 is --demo,\n"
         "PUBLIC_API_URL sets the web service's address.\n";
}

}  // namespace qv::shell_core
