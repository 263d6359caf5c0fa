#pragma once
// What the program settles once, before the window exists: the data folder (with its log folder),
// demo mode, the web API's base address and the release channel. Nothing here fails or logs (the
// logger is not set up yet); every problem falls back to a default.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "qv/platform/system/known_folders.hpp"

namespace qv::shell_core {

enum class BuildChannel { stable, beta, nightly };

// "stable", "beta", "nightly".
std::string_view channel_text(BuildChannel channel);

struct StartupConfig {
  std::string api_base_url;  // normalised, no trailing "/"
  std::filesystem::path data_dir;
  std::filesystem::path logs_dir;  // data_dir / "logs"
  std::string app_version;
  bool demo = false;
  BuildChannel channel = BuildChannel::stable;
  // Set when the data folder fails the folder rule (unsafe_data_folder): the text that says which
  // folder and what to do. Nothing of that folder is read: its config.json gives nothing, demo mode
  // is off, open_data_folder gives the run a private folder of its own as `data_dir`, and the
  // backend stays in recovery mode with this text.
  std::optional<std::string> data_dir_refusal;
};

// The three optional values of "config.json" in a data folder.
struct FileConfig {
  std::optional<std::string> data_dir;  // "dataDir"
  std::optional<bool> demo;             // "demo"
  std::optional<std::string> api_url;   // "apiUrl"
};

// The web API this program talks to when nothing else is configured.
inline constexpr std::string_view kBuiltInApiOrigin = "https://api.quorvel.app";

// The folder the data folder lives in by default: the user's local data folder (XDG_DATA_HOME,
// else ~/.local/share), or, when there is none, "quorvel-<uid>" in the temporary folder.
std::filesystem::path startup_base_folder(const platform::EnvLookup& env);

// Reads "QUORVEL_DATA_DIR", "QUORVEL_DEMO" and "PUBLIC_API_URL" through `env`, then the
// "config.json" files along the data folder's redirects (at most four hops), each folder only once
// it passes the folder rule; the first that fails is the data folder, refused. The API address is
// "PUBLIC_API_URL", else "apiUrl", each taken as parse_api_url takes it; a "PUBLIC_API_URL" that it
// refuses gives the built-in origin, not "apiUrl". `args` is the full command line, the program
// path first.
StartupConfig load_startup_config(const std::filesystem::path& base_folder, std::string_view version,
                                  std::span<const std::string> args, const platform::EnvLookup& env);

// "config.json" in `folder`: all three values absent when the file is missing, unreadable, not
// exactly one JSON object (a byte-order mark counts as not JSON), has a key twice or a value of the
// wrong type. Other keys are skipped.
FileConfig read_file_config(const std::filesystem::path& folder);

// Demo switch: the environment text, trimmed, is exactly "1", "on", "yes" or "true", or some
// argument is exactly "--demo".
bool is_truthy_flag(std::optional<std::string_view> env_value, std::span<const std::string> args);

// The accepted form of a base address: an absolute http(s) URL with a host and no query, written
// in its standard form without trailing "/". A plain http address of another machine is taken
// here; the web clients refuse to send anything to it, since it would receive the user's
// sign-in tokens in the clear.
std::optional<std::string> parse_api_url(std::string_view text);

// nightly when the version's pre-release begins with "nightly", beta for "beta", else stable.
BuildChannel channel_from_version(std::string_view version);

inline StartupConfig clone_startup_config(const StartupConfig& config) { return config; }

}  // namespace qv::shell_core
