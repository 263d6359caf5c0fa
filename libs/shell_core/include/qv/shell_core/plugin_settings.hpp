#pragma once
// The settings the shell hands two of its plug-ins when it starts them: the deep-link plug-in
// ("deep-link": which command-line addresses are the program's links) and the update plug-in
// ("updater": where to look for a new version of the program, the key every update must be signed
// with, how the installer runs). Both are JSON values of the shell configuration; a value that
// cannot be read stops the program's start.
//
// Addresses the updater talks to must use https. Only a caller that says so (the tests, with their
// servers on this machine) may reach the local machine (localhost, 127.0.0.1, [::1]) over plain
// http; the program never does.
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qv/platform/http/url.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::shell_core {

// One protocol record of the deep-link settings.
struct DeepLinkProtocol {
  std::vector<std::string> schemes;
  std::vector<std::string> domains;
  std::optional<std::string> name;
  std::optional<std::string> role;
};

struct DeepLinkSettings {
  // "desktop": one record or a list of them, kept as a list.
  std::vector<DeepLinkProtocol> desktop;
};

// Reads the "deep-link" value: an object whose "desktop" is one protocol record or a list of them
// ("mobile" and unknown keys are passed over). The error names the key and the cause.
std::expected<DeepLinkSettings, std::string> read_deep_link_settings(const json::JsonValue& value);

// The link of a command line, as the deep-link plug-in takes it: `args` holds the program's path
// first, and only a command line of exactly one argument after it counts (the same for the first
// start and for the command line a second start hands over). The argument must parse as a URL
// whose scheme (lower case, as parsed) is one of the configured schemes; the URL comes back in its
// standard form. Anything else is no link, without a message.
std::optional<std::string> deep_link_from_command_line(std::span<const std::string> args,
                                                       const DeepLinkSettings& settings);

enum class InstallMode { basic_ui, quiet, passive };

struct UpdaterSettings {
  std::vector<platform::Url> endpoints;  // in the order they are tried
  std::string pubkey;                    // Base64 of a minisign public-key file; may be empty
  InstallMode install_mode = InstallMode::passive;
};

inline constexpr std::string_view kInsecureEndpointText =
    "The configured updater endpoint must use a secure protocol like `https`.";
inline constexpr std::string_view kNoEndpointsText = "Updater does not have any endpoints set.";
inline constexpr std::string_view kInsecureDownloadText = "The update download address must use a secure protocol like `https`.";

// Reads the "updater" value: "endpoints" (texts, each a URL passing check_update_endpoint),
// "pubkey" (required; an empty key makes every update fail its signature check), "windows" with
// "installMode" ("basicUi", "quiet", "passive", the default "passive"). The "dangerous..."
// switches that would relax the transport checks are refused when set to true.
std::expected<UpdaterSettings, std::string> read_updater_settings(const json::JsonValue& value);

// Which transport the updater's addresses may use beyond https.
struct UpdateTransport {
  // Plain http to this machine: for the tests' local servers only.
  bool loopback_http = false;
};

// https (or what `transport` allows besides); else kInsecureEndpointText.
std::expected<platform::Url, std::string> check_update_endpoint(std::string_view text, UpdateTransport transport = {});
// The same rule for a replacement list of endpoints; an empty list is kNoEndpointsText.
std::expected<std::vector<platform::Url>, std::string> check_update_endpoints(std::span<const std::string> texts,
                                                                              UpdateTransport transport = {});
// The address of an update package from a release, parsed. Any scheme is taken: the package is
// checked by its signature, and an address that is not secure enough (update_download_is_secure)
// is warned about and downloaded all the same.
std::expected<platform::Url, std::string> check_update_download_url(std::string_view text);
// https (or what `transport` allows besides).
bool update_download_is_secure(const platform::Url& url, UpdateTransport transport = {});

// What the endpoints' placeholders are filled with.
struct UpdateTarget {
  std::string target;       // the system: "linux"
  std::string arch;         // the processor: "x86_64", "aarch64"
  std::string bundle_type;  // the kind of package this program was installed from, or "unknown"
};

// The running program's target.
UpdateTarget current_update_target();

// Fills an endpoint's placeholders: the version written as text with control characters, "+" and
// every byte above 127 percent-encoded, then the percent-encoded placeholders
// ("%7B%7Bcurrent_version%7D%7D", target, arch, bundle_type) and after them the plain ones
// ("{{current_version}}", ...). The result is parsed again and must still pass the endpoint rule.
std::expected<platform::Url, std::string> fill_update_endpoint(const platform::Url& endpoint, std::string_view version,
                                                               const UpdateTarget& target, UpdateTransport transport = {});

}  // namespace qv::shell_core
