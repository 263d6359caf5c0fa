#include "qv/shell_core/startup_config.hpp"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <tuple>

#include "qv/shell_core/data_folder_check.hpp"

#include "qv/platform/http/url.hpp"
#include "qv/platform/json/record.hpp"
#include "qv/platform/semver.hpp"
#include "qv/platform/unicode.hpp"

template <>
struct qv::json::Record<qv::shell_core::FileConfig> {
  static constexpr std::string_view name = "FileConfig";
  static constexpr bool array_form = false;
  static constexpr auto fields = std::tuple{
      json::field("dataDir", &qv::shell_core::FileConfig::data_dir),
      json::field("demo", &qv::shell_core::FileConfig::demo),
      json::field("apiUrl", &qv::shell_core::FileConfig::api_url),
  };
};

namespace qv::shell_core {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxHops = 4;

// The components of a path, empty ones (doubled or trailing separators) left out.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    auto end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) out.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

bool same_path(const fs::path& a, const fs::path& b) {
  bool a_abs = a.native().starts_with('/');
  bool b_abs = b.native().starts_with('/');
  return a_abs == b_abs && components(a.native()) == components(b.native());
}

// A hop target: absolute, not the current folder, and an existing folder. Links are followed, so
// a data folder kept on another disk behind a symbolic link is reached.
bool accept_hop(const std::string& candidate, const fs::path& current) {
  if (!candidate.starts_with('/')) return false;
  fs::path target(candidate);
  if (same_path(target, current)) return false;
  std::error_code ec;
  auto status = fs::status(target, ec);
  return !ec && status.type() == fs::file_type::directory;
}

std::optional<std::string> unicode_env(const platform::EnvLookup& env, std::string_view name) {
  auto value = env(name);
  if (!value || !platform::is_valid_utf8(*value)) return std::nullopt;
  return value;
}

}  // namespace

std::string_view channel_text(BuildChannel channel) {
  switch (channel) {
    case BuildChannel::stable:
      return "stable";
    case BuildChannel::beta:
      return "beta";
    case BuildChannel::nightly:
      return "nightly";
  }
  return "stable";
}

fs::path startup_base_folder(const platform::EnvLookup& env) {
  auto folders = platform::xdg_folders(env);
  if (const auto& local = folders.get(platform::KnownFolder::LocalAppData)) return *local;
  std::error_code ec;
  auto temp = fs::temp_directory_path(ec);
  if (ec) temp = "/tmp";
  // A folder of this user's own in the shared temporary folder: two users without a home each
  // keep their data apart, and one that another user made first fails the folder rule.
  return temp / ("quorvel-" + std::to_string(::geteuid()));
}

FileConfig read_file_config(const fs::path& folder) {
  std::ifstream in(folder / "config.json", std::ios::binary);
  if (!in) return {};
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return {};
  auto config = json::from_text<FileConfig>(text);
  if (!config) return {};
  return *config;
}

bool is_truthy_flag(std::optional<std::string_view> env_value, std::span<const std::string> args) {
  if (env_value && platform::is_valid_utf8(*env_value)) {
    auto v = platform::trim(*env_value);
    if (v == "1" || v == "on" || v == "yes" || v == "true") return true;
  }
  for (const auto& arg : args) {
    if (arg == "--demo") return true;
  }
  return false;
}

std::optional<std::string> parse_api_url(std::string_view text) {
  auto url = platform::Url::parse(platform::trim(text));
  if (!url) return std::nullopt;
  if (url->scheme() != "https" && url->scheme() != "http") return std::nullopt;
  if (!url->host() || url->host()->empty() || url->query()) return std::nullopt;
  auto href = url->href();
  while (href.ends_with('/')) href.pop_back();
  return href;
}

BuildChannel channel_from_version(std::string_view version) {
  auto parsed = platform::Version::parse(version);
  if (!parsed) return BuildChannel::stable;
  if (parsed->pre_release.starts_with("nightly")) return BuildChannel::nightly;
  if (parsed->pre_release.starts_with("beta")) return BuildChannel::beta;
  return BuildChannel::stable;
}

StartupConfig load_startup_config(const fs::path& base_folder, std::string_view version,
                                  std::span<const std::string> args, const platform::EnvLookup& env) {
  StartupConfig config;
  fs::path data_dir;
  if (auto dir = env("QUORVEL_DATA_DIR")) {
    data_dir = fs::path(*dir);
  } else {
    data_dir = base_folder / "Quorvel";
  }

  // A folder is read only once it passes the folder rule, the first one and each one a "dataDir"
  // leads to: one that fails is the data folder in effect, and nothing of it is read.
  std::optional<std::string> refusal = unsafe_data_folder(data_dir, DataFolderUse::start);
  FileConfig file = refusal ? FileConfig{} : read_file_config(data_dir);
  bool file_demo = file.demo.value_or(false);
  std::optional<std::string> file_api = file.api_url;
  std::optional<std::string> candidate = file.data_dir;
  for (int hop = 0; hop < kMaxHops && candidate && accept_hop(*candidate, data_dir); ++hop) {
    data_dir = fs::path(*candidate);
    if ((refusal = unsafe_data_folder(data_dir, DataFolderUse::start))) break;
    FileConfig next = read_file_config(data_dir);
    if (next.api_url) file_api = next.api_url;
    if (next.demo) file_demo = *next.demo;
    candidate = next.data_dir;
  }
  // What the folders on the way said led to the one refused: none of it is taken.
  if (refusal) {
    file_api.reset();
    file_demo = false;
  }

  auto demo_env = unicode_env(env, "QUORVEL_DEMO");
  config.demo = is_truthy_flag(demo_env ? std::optional<std::string_view>(*demo_env) : std::nullopt, args) ||
                file_demo;
  // The demo keeps its data in the data folder too; the refusal is what the window shows instead.
  if (refusal) config.demo = false;

  std::optional<std::string> api;
  if (auto from_env = unicode_env(env, "PUBLIC_API_URL")) {
    api = parse_api_url(*from_env);
  } else if (file_api) {
    // Taken by the same rule as the environment's; an address in plain http to another machine is
    // refused by the web clients, which send the sign-in's token only over https.
    api = parse_api_url(*file_api);
  }
  config.api_base_url = api ? *api : *parse_api_url(kBuiltInApiOrigin);

  if (config.demo) data_dir /= "demo";
  config.data_dir = data_dir;
  config.logs_dir = data_dir / "logs";
  config.app_version = std::string(version);
  config.channel = channel_from_version(version);
  config.data_dir_refusal = std::move(refusal);
  return config;
}

}  // namespace qv::shell_core
