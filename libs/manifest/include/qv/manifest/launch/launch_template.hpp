#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <fmt/core.h>

#include "qv/manifest/install_rules/package_path.hpp"

namespace qv::manifest {

// The placeholders of launch templates; a template writes one as its name between braces.
enum class LaunchPlaceholder : std::uint8_t {
  GameRoot,
  GameExe,
  LauncherDir,
  LauncherExe,
  LocalAppData,
  AppData,
  Documents,
  Mode,
  Value,
};
// The validators and the launch-command builder call it `Placeholder`.
using Placeholder = LaunchPlaceholder;

std::string_view placeholder_name(LaunchPlaceholder placeholder);  // "gameRoot"
std::string braced(LaunchPlaceholder placeholder);                  // "{gameRoot}"

// The placeholder whose name equals `name` byte for byte; the manifest model's own list of the
// launch services calls it `launch_placeholder_from_name`.
std::optional<Placeholder> placeholder_from_name(std::string_view name);

// The braced names joined by ", " ("{launcherDir}, {gameRoot}"); empty for an empty list.
std::string placeholder_list_text(std::span<const LaunchPlaceholder> placeholders);

enum class LaunchMode { Modded, Clean };
std::string_view launch_mode_name(LaunchMode mode);  // "modded" / "clean"

// The values of one start (`launch_context`), one per placeholder from GameRoot to Documents; none
// or empty is unknown. {mode} comes from the start, {value} from the applying option argument.
struct PlaceholderValues {
  std::array<std::optional<std::string>, 7> values;

  std::optional<std::string>& operator[](LaunchPlaceholder p) {
    return values[static_cast<std::size_t>(p)];
  }
  const std::optional<std::string>& operator[](LaunchPlaceholder p) const {
    return values[static_cast<std::size_t>(p)];
  }
};

// What is wrong with an environment variable name of a launch section. The launch field checks
// call the verdict on a name `EnvNameClass`: no problem is its `Allowed`, InvalidName its `Invalid`
// and SystemVariable its `Reserved`, with the same texts.
enum class EnvNameProblem {
  InvalidName,
  SystemVariable,
  Invalid = InvalidName,
  Reserved = SystemVariable,
};
using EnvNameClass = EnvNameProblem;
std::string_view env_name_problem_text(EnvNameProblem problem);

// What is wrong with one template. The validators and the launch-command builder call it
// `TemplateError`, and four of its kinds by the second names below: the parser, the validation and
// the rooted path check produce those, and the texts are written under the first names; the kinds,
// their data and their texts are the same.
struct LaunchTemplateProblem {
  enum class Kind {
    InvalidPath,
    UnknownPlaceholder,
    NotAllowedHere,
    ControlCharacter,
    TemplateTooLong,
    LocalPath,
    MustStartWith,
    BadPathAfterRoot = InvalidPath,
    PlaceholderNotAllowed = NotAllowedHere,
    ControlCharacters = ControlCharacter,
    MissingRootPlaceholder = MustStartWith,
  };
  Kind kind;
  std::optional<RelativePathError> path_error;        // InvalidPath
  std::string text;                                   // UnknownPlaceholder name / MustStartWith list
  LaunchPlaceholder placeholder = LaunchPlaceholder::Value;  // NotAllowedHere

  std::string message() const;
  friend bool operator==(const LaunchTemplateProblem&, const LaunchTemplateProblem&) = default;
};
using TemplateError = LaunchTemplateProblem;

// Why a launch command could not be built.
struct LaunchTemplateError {
  // RefusedVariable: a stored section sets a variable whose name the manifest checks refuse.
  enum class Kind { InvalidBootstrap, UnknownValue, InvalidTemplate, RefusedVariable };
  Kind kind;
  std::string text;  // InvalidBootstrap message / InvalidTemplate template text / RefusedVariable message
  LaunchPlaceholder placeholder = LaunchPlaceholder::GameRoot;  // UnknownValue
  std::optional<LaunchTemplateProblem> problem;                 // InvalidTemplate

  static LaunchTemplateError invalid_template(std::string_view template_text,
                                              LaunchTemplateProblem problem);
  static LaunchTemplateError unknown_value(LaunchPlaceholder placeholder);
  static LaunchTemplateError invalid_bootstrap(std::string message);
  static LaunchTemplateError refused_variable(std::string_view name, EnvNameProblem problem);

  std::string message() const;
  friend bool operator==(const LaunchTemplateError&, const LaunchTemplateError&) = default;
};

// The longest template, in characters (Unicode scalar values), not bytes.
inline constexpr std::size_t MAX_TEMPLATE_CHARS = 1024;

// One piece of a parsed template: literal text (never empty) or a placeholder.
using TemplateSegment = std::variant<std::string, LaunchPlaceholder>;

// Whether a piece of literal text holds a local drive or network path.
bool contains_local_path(std::string_view text);

// Parses a free template into its pieces, judging in this order: length, control characters,
// placeholder names (the first unknown one).
std::expected<std::vector<TemplateSegment>, TemplateError> parse_launch_template(std::string_view text);

// What every user of templates calls: parses the template, then refuses {value} where no option
// value is at hand (`value_allowed` false) and local paths in the literal pieces, in that order.
// The manifest model's own list of the launch services names this whole judgement, given whether
// an option value is at hand, `parse_launch_template`; here that name is its first step.
std::expected<std::vector<TemplateSegment>, TemplateError> validate_launch_template(std::string_view text,
                                                                                  bool value_allowed);

// Replaces every placeholder of a free template by its value.
std::expected<std::string, LaunchTemplateError> expand_launch_template(
    std::string_view text, const PlaceholderValues& launch_context,
    const std::optional<std::string>& option_value, LaunchMode mode);

// A rooted path: one allowed placeholder, and the package path after it if any.
struct RootedPath {
  LaunchPlaceholder placeholder;
  std::optional<std::string> path;
  friend bool operator==(const RootedPath&, const RootedPath&) = default;
};

// Parses a path template over its allowed placeholders, tried in order; also named
// `parse_path_template`.
std::expected<RootedPath, TemplateError> parse_rooted_path(
    std::string_view text, std::span<const Placeholder> allowed);
// The placeholder's value, then "/" and the path if any; also named `resolve_path_template`.
std::expected<std::string, LaunchTemplateError> resolve_rooted_path(
    const RootedPath& parsed, const PlaceholderValues& launch_context);

// The allowed placeholders of each kind of path template, in the order they are tried.
inline constexpr std::array<LaunchPlaceholder, 2> kWorkingDirPlaceholders = {
    LaunchPlaceholder::LauncherDir, LaunchPlaceholder::GameRoot};
inline constexpr std::array<LaunchPlaceholder, 5> kLauncherRootPlaceholders = {
    LaunchPlaceholder::LauncherDir, LaunchPlaceholder::GameRoot, LaunchPlaceholder::LocalAppData,
    LaunchPlaceholder::AppData, LaunchPlaceholder::Documents};
inline constexpr std::array<LaunchPlaceholder, 5> kCheckPathPlaceholders = {
    LaunchPlaceholder::GameRoot, LaunchPlaceholder::LauncherDir, LaunchPlaceholder::LocalAppData,
    LaunchPlaceholder::AppData, LaunchPlaceholder::Documents};
inline constexpr std::array<LaunchPlaceholder, 4> kDefaultLocationPlaceholders = {
    LaunchPlaceholder::GameRoot, LaunchPlaceholder::LocalAppData, LaunchPlaceholder::AppData,
    LaunchPlaceholder::Documents};

// Environment variables a launch method may not set (compared after ASCII upper-casing): the
// thirty system variables of the Windows design, then those of Linux, where a Windows program starts
// through Wine and its shell wrapper: the variables through which Wine, the dynamic loader and the
// shells load or run a file the variable names, as LD_PRELOAD does; last those through which the
// graphics, media and input libraries a game under Wine loads (the Vulkan loader, the EGL vendor
// loader, the Mesa, VA-API and VDPAU drivers, GStreamer, and SDL, which Wine's HID bus driver loads
// for game controllers in every Wine session) load a shared library or run a program from a file or
// folder the variable names: "VK_ICD_FILENAMES=/tmp/x.json" runs the library that file names inside
// the game, wherever it lies; "SDL_DYNAMIC_API=/tmp/x.so" has SDL load that library in place of
// itself, and "GST_PLUGIN_SCANNER=/tmp/x" has GStreamer run that program to scan its plug-ins
// (README, "On Linux"). WINEDLLOVERRIDES names no file: it lets Wine take a DLL the game folder
// holds before its own, as Windows does anyway, and is the launch method's to set.
inline constexpr std::array<std::string_view, 58> RESERVED_ENV_NAMES = {
    "PATH",          "PATHEXT",           "COMSPEC",      "SYSTEMROOT",         "SYSTEMDRIVE",
    "WINDIR",        "TEMP",              "TMP",          "HOME",               "HOMEDRIVE",
    "HOMEPATH",      "USERPROFILE",       "USERNAME",     "USERDOMAIN",         "COMPUTERNAME",
    "APPDATA",       "LOCALAPPDATA",      "PROGRAMDATA",  "PROGRAMFILES",       "PROGRAMW6432",
    "COMMONPROGRAMFILES", "ALLUSERSPROFILE", "PUBLIC",    "OS",                 "PSMODULEPATH",
    "LD_PRELOAD",    "LD_LIBRARY_PATH",   "DYLD_INSERT_LIBRARIES", "DYLD_LIBRARY_PATH",
    "_NT_SYMBOL_PATH", "GCONV_PATH",      "WINEPREFIX",   "WINELOADER",
    "WINEDLLPATH",   "WINESERVER",        "BASH_ENV",     "ENV",
    "VK_ICD_FILENAMES", "VK_DRIVER_FILES", "VK_ADD_DRIVER_FILES", "VK_LAYER_PATH", "VK_ADD_LAYER_PATH",
    "VK_IMPLICIT_LAYER_PATH", "VK_ADD_IMPLICIT_LAYER_PATH", "__EGL_VENDOR_LIBRARY_FILENAMES",
    "__EGL_VENDOR_LIBRARY_DIRS", "LIBGL_DRIVERS_PATH", "GBM_BACKENDS_PATH", "LIBVA_DRIVERS_PATH",
    "VDPAU_DRIVER_PATH", "GST_PLUGIN_PATH", "GST_PLUGIN_PATH_1_0", "GST_PLUGIN_SYSTEM_PATH",
    "GST_PLUGIN_SYSTEM_PATH_1_0", "GST_PLUGIN_SCANNER", "GST_PLUGIN_SCANNER_1_0", "SDL_DYNAMIC_API",
    "SDL3_DYNAMIC_API"};
// Names that begin with one of these are reserved too: the runtimes' own and the variables this
// program sets for a start, then every variable of the dynamic loader ("LD_AUDIT",
// "LD_DEBUG_OUTPUT" ...), which reaches what LD_PRELOAD reaches, and the desktop's base folders
// ("XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS" ...), which stand in for
// HOME: GStreamer loads every library in "$XDG_DATA_HOME/gstreamer-1.0/plugins", and the Vulkan
// loader takes its drivers and implicit layers from "vulkan/icd.d" and "vulkan/implicit_layer.d"
// below each of them, so "XDG_DATA_HOME={gameRoot}/x" would run a library of the package's in the
// game as GST_PLUGIN_PATH or VK_ADD_IMPLICIT_LAYER_PATH would.
inline constexpr std::array<std::string_view, 8> RESERVED_ENV_PREFIXES = {
    "COR_", "DOTNET_", "CORECLR_", "COMPLUS_", "__COMPAT", "QUORVEL_NATIVE_", "LD_", "XDG_"};

// Judges an environment variable name of a launch section: its form first, then the names and
// prefixes above (compared in ASCII upper case). The manifest checks judge names as a package comes
// in, and the launch-command builder judges a stored section's names again (RefusedVariable): the
// reserved names grew after packages stored in the library came in. Also named `check_env_name`.
std::expected<void, EnvNameClass> classify_env_name(std::string_view name);

// The command of one start, as the launch-command builder fills it: the arguments in the order
// they were appended, the working folder, the variables by name.
struct LaunchCommand {
  std::vector<std::string> args;
  std::optional<std::string> working_dir;
  std::map<std::string, std::string> env;
  friend bool operator==(const LaunchCommand&, const LaunchCommand&) = default;
};

// Expands `args` in order and appends them, then sets `env` in name order, refusing a name
// `classify_env_name` refuses. Stops at the first failure; what was added before it stays in `command`. Also named `expand_launch_section`, the
// builder's step for one section.
std::expected<void, LaunchTemplateError> expand_launch_args_env(
    const PlaceholderValues& launch_context, LaunchMode mode, std::span<const std::string> args,
    const std::map<std::string, std::string>& env, const std::optional<std::string>& option_value,
    LaunchCommand& command);

}  // namespace qv::manifest

// The text forms of the problems and errors.
template <>
struct fmt::formatter<qv::manifest::EnvNameProblem> : fmt::formatter<std::string_view> {
  fmt::format_context::iterator format(qv::manifest::EnvNameProblem problem, fmt::format_context& ctx) const;
};

template <>
struct fmt::formatter<qv::manifest::LaunchTemplateProblem> : fmt::formatter<std::string_view> {
  fmt::format_context::iterator format(const qv::manifest::LaunchTemplateProblem& problem,
                                       fmt::format_context& ctx) const;
};

template <>
struct fmt::formatter<qv::manifest::LaunchTemplateError> : fmt::formatter<std::string_view> {
  fmt::format_context::iterator format(const qv::manifest::LaunchTemplateError& error, fmt::format_context& ctx) const;
};
