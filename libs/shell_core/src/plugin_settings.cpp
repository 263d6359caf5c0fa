#include "qv/shell_core/plugin_settings.hpp"

#include <fmt/format.h>

namespace qv::shell_core {
namespace {

using Result = std::expected<void, std::string>;

std::string describe(const std::string& plugin, std::string_view cause) {
  return fmt::format("error deserializing the configuration of plugin `{}`: {}", plugin, cause);
}

Result read_text_list(const json::JsonValue* value, std::string_view key, std::vector<std::string>& out) {
  if (!value) return {};
  const json::Array* list = value->as_array();
  if (!list) return std::unexpected(fmt::format("`{}` must be a list of texts", key));
  for (const auto& item : *list) {
    const std::string* text = item.as_string();
    if (!text) return std::unexpected(fmt::format("`{}` must be a list of texts", key));
    out.push_back(*text);
  }
  return {};
}

Result read_optional_text(const json::JsonValue* value, std::string_view key, std::optional<std::string>& out) {
  if (!value || value->is_null()) return {};
  const std::string* text = value->as_string();
  if (!text) return std::unexpected(fmt::format("`{}` must be a text", key));
  out = *text;
  return {};
}

std::expected<DeepLinkProtocol, std::string> read_protocol(const json::JsonValue& value) {
  if (!value.is_object()) return std::unexpected(std::string("a protocol must be an object"));
  DeepLinkProtocol protocol;
  if (!value.find("schemes")) return std::unexpected(std::string("missing field `schemes`"));
  if (auto r = read_text_list(value.find("schemes"), "schemes", protocol.schemes); !r) return std::unexpected(r.error());
  if (auto r = read_text_list(value.find("domains"), "domains", protocol.domains); !r) return std::unexpected(r.error());
  if (auto r = read_optional_text(value.find("name"), "name", protocol.name); !r) return std::unexpected(r.error());
  if (auto r = read_optional_text(value.find("role"), "role", protocol.role); !r) return std::unexpected(r.error());
  return protocol;
}

// https only; plain http to this machine only where the caller's transport allows it (the tests'
// local servers).
bool secure_enough(const platform::Url& url, UpdateTransport transport) {
  return url.scheme() == "https" || (transport.loopback_http && url.scheme() == "http" && url.is_loopback());
}

// The version as it goes into an address: control characters, "+" and every byte above 127
// percent-encoded.
std::string encode_version(std::string_view version) {
  std::string out;
  for (unsigned char c : version) {
    if (c < 32 || c == 127 || c == '+' || c > 127) {
      out += fmt::format("%{:02X}", c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

std::expected<DeepLinkSettings, std::string> read_deep_link_settings(const json::JsonValue& value) {
  const std::string plugin = "deep-link";
  if (!value.is_object()) return std::unexpected(describe(plugin, "the settings must be an object"));
  DeepLinkSettings settings;
  const json::JsonValue* desktop = value.find("desktop");
  if (!desktop) return settings;
  if (const json::Array* list = desktop->as_array()) {
    for (const auto& item : *list) {
      auto protocol = read_protocol(item);
      if (!protocol) return std::unexpected(describe(plugin, protocol.error()));
      settings.desktop.push_back(std::move(*protocol));
    }
  } else {
    auto protocol = read_protocol(*desktop);
    if (!protocol) return std::unexpected(describe(plugin, protocol.error()));
    settings.desktop.push_back(std::move(*protocol));
  }
  return settings;
}

std::optional<std::string> deep_link_from_command_line(std::span<const std::string> args,
                                                       const DeepLinkSettings& settings) {
  if (args.size() != 2) return std::nullopt;
  auto url = platform::Url::parse(args[1]);
  if (!url) return std::nullopt;
  for (const auto& protocol : settings.desktop) {
    for (const auto& scheme : protocol.schemes) {
      if (url->scheme() == scheme) return url->href();
    }
  }
  return std::nullopt;
}

std::expected<platform::Url, std::string> check_update_endpoint(std::string_view text, UpdateTransport transport) {
  auto url = platform::Url::parse(text);
  if (!url) {
    return std::unexpected(fmt::format("the updater endpoint `{}` is not a URL: {}", text,
                                       platform::describe_url_error(url.error())));
  }
  if (!secure_enough(*url, transport)) return std::unexpected(std::string(kInsecureEndpointText));
  return *url;
}

std::expected<std::vector<platform::Url>, std::string> check_update_endpoints(std::span<const std::string> texts,
                                                                              UpdateTransport transport) {
  if (texts.empty()) return std::unexpected(std::string(kNoEndpointsText));
  std::vector<platform::Url> urls;
  for (const auto& text : texts) {
    auto url = check_update_endpoint(text, transport);
    if (!url) return std::unexpected(url.error());
    urls.push_back(std::move(*url));
  }
  return urls;
}

std::expected<platform::Url, std::string> check_update_download_url(std::string_view text) {
  auto url = platform::Url::parse(text);
  if (!url) {
    return std::unexpected(fmt::format("the update download address is not a URL: {}",
                                       platform::describe_url_error(url.error())));
  }
  return *url;
}

bool update_download_is_secure(const platform::Url& url, UpdateTransport transport) { return secure_enough(url, transport); }

std::expected<UpdaterSettings, std::string> read_updater_settings(const json::JsonValue& value) {
  const std::string plugin = "updater";
  if (!value.is_object()) return std::unexpected(describe(plugin, "the settings must be an object"));
  UpdaterSettings settings;
  std::vector<std::string> endpoints;
  if (auto r = read_text_list(value.find("endpoints"), "endpoints", endpoints); !r) {
    return std::unexpected(describe(plugin, r.error()));
  }
  for (const auto& text : endpoints) {
    auto url = check_update_endpoint(text);
    if (!url) return std::unexpected(describe(plugin, url.error()));
    settings.endpoints.push_back(std::move(*url));
  }
  const json::JsonValue* pubkey = value.find("pubkey");
  if (!pubkey) return std::unexpected(describe(plugin, "missing field `pubkey`"));
  if (!pubkey->as_string()) return std::unexpected(describe(plugin, "`pubkey` must be a text"));
  settings.pubkey = *pubkey->as_string();
  // The transport checks stay on: a configuration that turns them off is refused rather than
  // obeyed.
  for (std::string_view key :
       {"dangerousInsecureTransportProtocol", "dangerousAcceptInvalidCerts", "dangerousAcceptInvalidHostnames"}) {
    const json::JsonValue* flag = value.find(key);
    if (flag && flag->as_bool() && *flag->as_bool()) {
      return std::unexpected(describe(plugin, fmt::format("`{}` is not supported by this program", key)));
    }
  }
  if (const json::JsonValue* windows = value.find("windows"); windows && !windows->is_null()) {
    if (!windows->is_object()) return std::unexpected(describe(plugin, "`windows` must be an object"));
    if (const json::JsonValue* mode = windows->find("installMode"); mode && !mode->is_null()) {
      const std::string* text = mode->as_string();
      if (text && *text == "basicUi") {
        settings.install_mode = InstallMode::basic_ui;
      } else if (text && *text == "quiet") {
        settings.install_mode = InstallMode::quiet;
      } else if (text && *text == "passive") {
        settings.install_mode = InstallMode::passive;
      } else {
        return std::unexpected(
            describe(plugin, "unknown `installMode`, expected one of `basicUi`, `quiet`, `passive`"));
      }
    }
  }
  return settings;
}

UpdateTarget current_update_target() {
#if defined(__x86_64__)
  std::string arch = "x86_64";
#elif defined(__aarch64__)
  std::string arch = "aarch64";
#else
  std::string arch = "unknown";
#endif
  return {"linux", std::move(arch), "unknown"};
}

std::expected<platform::Url, std::string> fill_update_endpoint(const platform::Url& endpoint, std::string_view version,
                                                               const UpdateTarget& target, UpdateTransport transport) {
  std::string text = endpoint.href();
  const std::string encoded = encode_version(version);
  // A parsed URL holds the placeholders of its path with encoded braces, those of its query as
  // written: the encoded forms go first.
  replace_all(text, "%7B%7Bcurrent_version%7D%7D", encoded);
  replace_all(text, "%7B%7Btarget%7D%7D", target.target);
  replace_all(text, "%7B%7Barch%7D%7D", target.arch);
  replace_all(text, "%7B%7Bbundle_type%7D%7D", target.bundle_type);
  replace_all(text, "{{current_version}}", encoded);
  replace_all(text, "{{target}}", target.target);
  replace_all(text, "{{arch}}", target.arch);
  replace_all(text, "{{bundle_type}}", target.bundle_type);
  return check_update_endpoint(text, transport);
}

}  // namespace qv::shell_core
