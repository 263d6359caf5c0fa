#include "qv/commands/program/app_update.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <asio/this_coro.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>
#include <vector>

#include "qv/backend/backend.hpp"
#include "qv/backend/games/game_install_records.hpp"
#include "qv/backend/real_backend/install_id.hpp"
#include "qv/backend/real_backend/run_blocking.hpp"
#include "qv/backend/settings/settings.hpp"
#include "qv/commands/app_state.hpp"
#include "qv/commands/program/app_update_signed_release.hpp"
#include "qv/core/updates/update_gate.hpp"
#include "qv/demo/fixture_dataset.hpp"
#include "qv/platform/crypto/secure_random.hpp"
#include "qv/platform/http/http_client.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/log.hpp"
#include "qv/platform/system/folder_owners.hpp"
#include "qv/shell_core/minisign.hpp"
#include "qv/shell_core/plugin_settings.hpp"
#include "qv/shell_core/startup_config.hpp"

namespace qv::commands {

namespace {

namespace fs = std::filesystem;
using backend::AppError;
using core_types::ErrorCode;

constexpr std::string_view kAppUpdateLog = "qv_app::updater";
constexpr std::string_view kNoReleaseText = "Could not fetch a valid release JSON from the remote";
constexpr std::string_view kNotVerifiedText = "The signature verification failed";
constexpr std::string_view kOtherKeyText = "The signature was created with a different key than the one provided";

AppError app_error(ErrorCode code, std::string message) { return AppError{code, std::move(message), std::nullopt}; }
std::unexpected<UpdaterError> updater_fail(std::string text, bool transport = false) {
  return std::unexpected(UpdaterError{std::move(text), transport});
}

bool is_transport(platform::http::ErrorKind kind) {
  using platform::http::ErrorKind;
  return kind == ErrorKind::Connect || kind == ErrorKind::Timeout || kind == ErrorKind::Tls ||
         kind == ErrorKind::Transport || kind == ErrorKind::Redirect || kind == ErrorKind::Decode;
}

const std::string* string_member(const json::JsonValue& object, std::string_view key) {
  const json::JsonValue* v = object.find(key);
  return v ? v->as_string() : nullptr;
}

// What one endpoint answered: a release newer than this program, or none (204, or a release that
// is not newer), and whether a release document was compared.
struct FeedAnswer {
  std::shared_ptr<UpdateHandle> handle;
  bool compared = false;
};

// One endpoint asked as the updater asks it: its answer, or its failure, after which the next
// endpoint is asked: the transport's; a status that is no success (no release came from it); a
// release document that does not read (without a version that reads, or without both its package
// and its signature and without "platforms"); or a newer release that holds no package or no
// signature for this platform.
std::expected<FeedAnswer, UpdaterError> ask_endpoint(const platform::Url& endpoint, const AppUpdaterOptions& options,
                                                     std::string_view app_version, const std::string& install_id,
                                                     std::string_view channel) {
  const shell_core::UpdateTarget target = shell_core::current_update_target();
  auto filled = shell_core::fill_update_endpoint(endpoint, app_version, target, options.transport);
  if (!filled) return updater_fail(filled.error());
  platform::http::ClientOptions client_options;
  client_options.ca_file = options.ca_file;
  platform::http::Client client(client_options);
  platform::http::Request request;
  request.url = filled->href();
  request.timeout = options.timeout;
  request.headers = {{"X-Install-Id", install_id}, {"Accept", "application/json"}};
  auto response = client.send(request);
  if (!response) {
    auto failed =
        updater_fail(fmt::format("error sending request for url ({}): {}", request.url, response.error().message),
                     is_transport(response.error().kind));
    platform::log_debug(kAppUpdateLog, fmt::format("failed to check for updates: {}", failed.error().text));
    return failed;
  }
  FeedAnswer answer;
  if (response->status == 204) {
    platform::log_debug(kAppUpdateLog, "update endpoint returned 204 No Content");
    return answer;
  }
  if (response->status < 200 || response->status > 299) {
    platform::log_debug(kAppUpdateLog, "update endpoint did not respond with a successful status code");
    return updater_fail(std::string(kNoReleaseText));
  }
  auto unreadable = [](std::string text) {
    platform::log_debug(kAppUpdateLog, fmt::format("failed to deserialize update response: {}", text));
    return updater_fail(std::move(text));
  };
  // A release reads with its version and either its package ("url" and "signature") or its
  // "platforms"; one that does not is no answer of this endpoint, whatever version it names.
  auto release = json::parse(response->text());
  if (!release || !release->is_object()) return unreadable("the update feed's release document is not a JSON object");
  const std::string* version = string_member(*release, "version");
  if (version == nullptr) return unreadable("the update feed's release document has no version");
  auto offered = parse_app_version(*version);
  if (!offered) return unreadable(fmt::format("the update feed's version `{}` is not a semantic version", *version));
  const json::JsonValue* platforms = release->find("platforms");
  if (platforms != nullptr && platforms->is_null()) platforms = nullptr;
  if (platforms != nullptr && !platforms->is_object()) return unreadable("the update feed's `platforms` is not an object");
  if (platforms == nullptr) {
    if (string_member(*release, "url") == nullptr) return unreadable("the `url` field was not set on the updater response");
    if (string_member(*release, "signature") == nullptr) {
      return unreadable("the `signature` field was not set on the updater response");
    }
  }
  // Only a higher version is an update: an equal or older release is none (a rollback ships as a
  // newer version), as the update check's own comparator rule says. That rule is followed over the
  // wiring's account of `updater_version_differs`, which would count any other version, an older
  // one too, as an update.
  answer.compared = true;
  auto current = parse_app_version(app_version);
  if (!current || !(*offered > *current)) return answer;

  auto handle = std::make_shared<UpdateHandle>();
  handle->version = *version;
  handle->channel = std::string(channel);
  if (const std::string* notes = string_member(*release, "notes")) handle->notes = *notes;
  const json::JsonValue* entry = &*release;
  if (platforms != nullptr) {
    // The key with the installer kind first, then target and architecture alone.
    const std::string plain = fmt::format("{}-{}", target.target, target.arch);
    const std::string with_kind = fmt::format("{}-{}", plain, target.bundle_type);
    entry = platforms->find(with_kind);
    if (entry == nullptr) entry = platforms->find(plain);
    if (entry == nullptr) return updater_fail(fmt::format("the platform `{}` was not found in the release's platforms", plain));
  }
  const std::string* url = string_member(*entry, "url");
  const std::string* signature = string_member(*entry, "signature");
  if (url == nullptr) return updater_fail("the `url` field was not set on the updater response");
  if (signature == nullptr) return updater_fail("the `signature` field was not set on the updater response");
  handle->url = *url;
  handle->signature = *signature;
  handle->release = std::move(*release);
  handle->install_id = install_id;
  answer.handle = std::move(handle);
  return answer;
}

// A folder only this user can enter, removed with everything in it when it goes.
class PrivateFolder {
 public:
  // In the temporary folder when that passes the folder rule, else in /tmp. A temporary folder
  // another user can write without the sticky bit is refused: they could put a folder of their
  // own in place of this one while the package downloads, and the file checked against the
  // signature would then be theirs to change before it is copied over the program.
  PrivateFolder() {
    std::string pattern = (platform::usable_temp_folder() / "quorvel-update-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    if (platform::check_folder_chain(pattern, {})) {
      path_ = pattern;
    } else {
      std::error_code ec;
      fs::remove(pattern, ec);
    }
  }
  ~PrivateFolder() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::expected<void, UpdaterError> download(const UpdateHandle& handle, const fs::path& target,
                                           std::chrono::milliseconds timeout, const std::optional<std::string>& ca_file) {
  platform::http::ClientOptions client_options;
  client_options.ca_file = ca_file;
  // Redirects are followed only to https addresses: the request carries the installation id,
  // which plain http would show to anyone on the way, as for the release's own address.
  client_options.redirects = platform::http::Redirects::https;
  platform::http::Client client(client_options);
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  if (!out) return updater_fail("cannot write the update package: " + target.string());
  platform::http::Request request;
  request.url = handle.url;
  request.timeout = timeout;
  request.identity_encoding = true;
  request.headers = {{"X-Install-Id", handle.install_id}, {"Accept", "application/octet-stream"}};
  int status = 0;
  std::optional<std::uint64_t> total;
  std::uint64_t received = 0;
  request.on_head = [&](const platform::http::Response& head) {
    status = head.status;
    if (auto length = head.header("Content-Length")) {
      std::uint64_t n = 0;
      if (std::sscanf(std::string(*length).c_str(), "%lu", &n) == 1) total = n;
    }
    return status >= 200 && status <= 299;
  };
  request.on_body = [&](std::string_view chunk) {
    received += chunk.size();
    platform::log_debug(kAppUpdateLog, "downloading app update",
                        {{"received", std::to_string(received)}, {"total", total ? std::to_string(*total) : "None"}});
    out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    return static_cast<bool>(out);
  };
  auto response = client.send(request);
  if (status != 0 && (status < 200 || status > 299)) {
    return updater_fail(fmt::format("Download request failed with status: {}", status));
  }
  if (!response && response.error().message == platform::http::kInsecureRedirectText) {
    return updater_fail(std::string(shell_core::kInsecureDownloadText));
  }
  if (!response) return updater_fail(response.error().message, is_transport(response.error().kind));
  out.close();
  if (!out) return updater_fail("cannot write the update package: " + target.string());
  return {};
}

// Copies the verified package beside `program` under a fresh name, then renames it over `program`.
std::expected<void, UpdaterError> swap_in(const fs::path& package, const fs::path& program) {
  const fs::path folder = program.parent_path();
  std::array<std::uint8_t, 6> random{};
  platform::secure_random_bytes(random);
  std::string suffix;
  for (auto b : random) suffix += fmt::format("{:02x}", b);
  const fs::path staged = folder / ("." + program.filename().string() + ".update-" + suffix);
  int fd = ::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755);
  if (fd < 0) return updater_fail(fmt::format("cannot write beside the program: {}", std::strerror(errno)));
  std::ifstream in(package, std::ios::binary);
  std::vector<char> buffer(1 << 20);
  bool ok = static_cast<bool>(in);
  while (ok && in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    std::streamsize n = in.gcount();
    for (std::streamsize done = 0; ok && done < n;) {
      auto w = ::write(fd, buffer.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) ok = false;
      else done += w;
    }
  }
  ok = ok && !in.bad() && ::fchmod(fd, 0755) == 0 && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok || ::rename(staged.c_str(), program.c_str()) != 0) {
    std::string why = std::strerror(errno);
    ::unlink(staged.c_str());
    return updater_fail("cannot install the update: " + why);
  }
  return {};
}

}  // namespace

AppError updater_error_to_app_error(const UpdaterError& error) {
  bool offline = error.transport || error.text.find("error sending request") != std::string::npos;
  return app_error(offline ? ErrorCode::Offline : ErrorCode::ApiError, error.text);
}

std::vector<std::string> update_endpoints(std::string_view api_base_url, bool beta) {
  std::string_view channel = beta ? "beta" : "stable";
  std::vector<std::string> out;
  out.push_back(fmt::format("{}/v1/app/update/{{{{target}}}}/{{{{arch}}}}/{{{{current_version}}}}?channel={}",
                            api_base_url, channel));
  if (api_base_url == shell_core::kBuiltInApiOrigin) out.push_back(fmt::format("{}/app/latest-{}.json", kUpdateCdnOrigin, channel));
  return out;
}

std::expected<std::vector<platform::Url>, AppError> parse_update_endpoints(const std::vector<std::string>& texts) {
  std::vector<platform::Url> out;
  for (const auto& text : texts) {
    auto url = platform::Url::parse(text);
    if (!url) {
      return std::unexpected(
          app_error(ErrorCode::Internal, fmt::format("bad update endpoint: {}", platform::describe_url_error(url.error()))));
    }
    out.push_back(std::move(*url));
  }
  return out;
}

AppUpdateAvailable AppUpdater::build_update_available(const UpdateHandle& handle) const {
  auto notice = core::parse_update_notice(handle.release);
  auto current = parse_app_version(state_.config().app_version);
  bool below_notice = current && notice.min_supported && *current < *notice.min_supported;
  return AppUpdateAvailable{handle.version, handle.notes.value_or(""), notice.critical,
                            notice.forced || below_notice || is_app_version_unsupported(gate())};
}

asio::awaitable<asio::any_io_executor> AppUpdater::network_pool() const {
  if (options_.network) co_return options_.network;
  co_return co_await asio::this_coro::executor;
}

asio::awaitable<CheckResult> AppUpdater::check_app_update() {
  const shell_core::StartupConfig& config = state_.config();
  if (config.demo) {
    // The demo announces the release its built-in data set names, read anew on every check.
    auto dataset = demo::load_demo_dataset();
    if (!dataset) co_return std::unexpected(app_error(ErrorCode::Internal, dataset.error()));
    const demo::FixtureRelease& release = dataset->app_release;
    auto offered = platform::Version::parse(release.version);
    auto current = platform::Version::parse(config.app_version);
    if (!offered || !current || !(*offered > *current)) co_return std::optional<AppUpdateAvailable>{};
    std::string notes;
    for (const auto& line : release.highlights) {
      if (!notes.empty()) notes += "\n";
      notes += "- " + line;
    }
    co_return std::optional<AppUpdateAvailable>(AppUpdateAvailable{release.version, notes, false, false});
  }
  bool beta = false;
  if (backend::BackendHandle backend = state_.backend()) {
    auto reading = backend->settings_get();
    auto settings = co_await std::move(reading);
    beta = settings && settings->app_channel == backend::AppChannel::beta;
  }
  auto choosing = network_pool();
  asio::any_io_executor pool = co_await std::move(choosing);
  auto asking = backend::run_blocking(pool, [this, beta] { return check_feed(beta); }, "the program update check");
  auto found = co_await std::move(asking);
  if (!found) co_return std::unexpected(std::move(found.error()));
  auto keeping = state_.set_pending_app_update(*found);
  co_await std::move(keeping);
  std::optional<AppUpdateAvailable> offer;
  if (*found) offer = build_update_available(**found);
  co_return offer;
}

std::expected<std::shared_ptr<UpdateHandle>, backend::AppError> AppUpdater::check_feed(bool beta) {
  const shell_core::StartupConfig& config = state_.config();
  auto texts = options_.endpoints ? options_.endpoints(config.api_base_url, beta)
                                  : update_endpoints(config.api_base_url, beta);
  auto endpoints = parse_update_endpoints(texts);
  if (!endpoints) return std::unexpected(endpoints.error());
  if (endpoints->empty()) return std::unexpected(app_error(ErrorCode::Internal, "no update endpoint"));
  // The list replaces the updater's configured endpoints, so each must pass its transport rule.
  if (auto secure = shell_core::check_update_endpoints(texts, options_.transport); !secure) {
    return std::unexpected(updater_error_to_app_error({std::move(secure.error()), false}));
  }
  const std::string install_id = backend::load_install_id(config.data_dir);

  std::optional<FeedAnswer> answer;
  std::size_t position = 0;
  std::optional<UpdaterError> last_error;
  for (std::size_t i = 0; i < endpoints->size(); ++i) {
    auto asked = ask_endpoint((*endpoints)[i], options_, config.app_version, install_id, beta ? "beta" : "stable");
    if (!asked) {
      platform::log_debug(kAppUpdateLog, fmt::format("update feed failed: {}", asked.error().text), {{"endpoint", i}});
      last_error = std::move(asked.error());
      continue;
    }
    answer = std::move(*asked);
    position = i;
    break;
  }
  if (!answer) return std::unexpected(updater_error_to_app_error(*last_error));

  std::optional<std::string> version;
  if (answer->handle) version = answer->handle->version;
  const json::JsonValue none;
  auto change = gate_change_from_check(version, answer->handle ? answer->handle->release : none, position, answer->compared);
  if (store_update_gate(gate(), change)) {
    platform::log_info(kAppUpdateLog, "minimum supported version changed",
                       {{"read_only", is_app_version_unsupported(gate()) ? "true" : "false"}});
  }
  return std::move(answer->handle);
}

asio::awaitable<std::expected<void, AppError>> AppUpdater::install() {
  if (state_.config().demo) {
    co_return std::unexpected(app_error(
        ErrorCode::Conflict, fmt::format("The demo can't install app updates. Install the latest Quorvel VI from {}.",
                                         kMakerSiteDomain)));
  }
  backend::BackendHandle backend = state_.backend();
  if (!backend) co_return std::unexpected(app_error(ErrorCode::Conflict, std::string(update_text::work_running)));
  auto asking = backend->has_running_work();
  if (co_await std::move(asking)) {
    co_return std::unexpected(app_error(ErrorCode::Conflict, std::string(update_text::work_running)));
  }
  auto listing = backend->games_list();
  // Only an install the backend names as running refuses; a list it cannot give is passed over.
  auto installs = co_await std::move(listing);
  if (installs && std::ranges::any_of(*installs, [](const backend::GameInstall& i) { return i.running; })) {
    co_return std::unexpected(app_error(ErrorCode::GameRunning, std::string(update_text::game_running)));
  }
  auto taking = state_.take_pending_app_update();
  std::shared_ptr<UpdateHandle> handle = co_await std::move(taking);
  if (!handle) {
    auto checking = check_app_update();
    auto checked = co_await std::move(checking);
    if (!checked) co_return std::unexpected(checked.error());
    auto taking_again = state_.take_pending_app_update();
    handle = co_await std::move(taking_again);
    if (!handle) co_return std::unexpected(app_error(ErrorCode::NotFound, std::string(update_text::no_update)));
  }
  auto choosing = network_pool();
  asio::any_io_executor pool = co_await std::move(choosing);
  auto installing = backend::run_blocking(
      pool,
      [this, handle] {
        return install_update_package(*handle, options_.pubkey, state_.config().app_version, options_.program,
                                      options_.timeout, options_.ca_file, options_.transport);
      },
      "the program update's install");
  auto installed = co_await std::move(installing);
  if (!installed) co_return std::unexpected(installed.error());
  if (!*installed) co_return std::unexpected(updater_error_to_app_error(installed->error()));
  if (options_.before_exit) options_.before_exit();
  co_return std::expected<void, AppError>{};
}

void AppUpdater::report(const CheckResult& result, const UiEvents& events) const {
  if (result && *result) {
    events.emit_app_update_available(**result);
  } else if (result) {
    platform::log_debug(kAppUpdateLog, "app is up to date");
  } else if (result.error().code == ErrorCode::Offline) {
    platform::log_debug(kAppUpdateLog, "update check skipped: offline");
  } else {
    platform::log_warn(kAppUpdateLog, "update check failed", {{"error", backend::app_error_text(result.error())}});
  }
}

asio::awaitable<void> run_app_update_checks(AppUpdater& updater, UiEvents events, platform::Sleeper& sleeper) {
  co_await sleeper.sleep(std::chrono::seconds(10));
  for (;;) {
    // Made apart from the await, so that no temporary lives across the suspension.
    auto checking = updater.check_app_update();
    CheckResult result = co_await std::move(checking);
    updater.report(result, events);
    co_await sleeper.sleep(std::chrono::hours(6));
  }
}

std::expected<void, UpdaterError> install_update_package(const UpdateHandle& handle, std::string_view pubkey,
                                                         std::string_view running_version, const fs::path& program,
                                                         std::chrono::milliseconds timeout,
                                                         const std::optional<std::string>& ca_file,
                                                         shell_core::UpdateTransport transport) {
  auto url = shell_core::check_update_download_url(handle.url);
  if (!url) return updater_fail(url.error());
  if (program.empty() || ::access(program.parent_path().c_str(), W_OK) != 0) {
    return updater_fail(fmt::format(
        "the program folder {} is not writable: this copy is managed by the system's package manager; update it there",
        program.parent_path().string()));
  }
  if (pubkey.empty()) return updater_fail("the update's signature cannot be verified: this build has no update signing key");
  auto key = shell_core::minisign::parse_public_key(pubkey);
  if (!key) return updater_fail("the update signing key is invalid: " + key.error());
  auto signature = shell_core::minisign::parse_signature(handle.signature);
  if (!signature) return updater_fail("the update's signature is invalid: " + signature.error());
  if (signature->key_id != key->key_id) return updater_fail(std::string(kOtherKeyText));
  // The signed comment says which release the package is; one that is not the offer is not even
  // downloaded.
  if (auto verified = shell_core::minisign::verify_trusted_comment(*key, *signature); !verified) {
    return updater_fail(fmt::format("{}: {}", kNotVerifiedText, verified.error()));
  }
  auto signed_release = parse_signed_release(signature->trusted_comment);
  if (!signed_release) return updater_fail("the update is not the offered release: " + signed_release.error());
  const ReleaseOffer offer{handle.version, kUpdatePlatformKey, handle.channel, running_version};
  if (auto same = check_signed_release(*signed_release, offer); !same) {
    return updater_fail("the update is not the offered release: " + same.error());
  }

  PrivateFolder folder;
  if (folder.path().empty()) return updater_fail("cannot make a private temporary folder for the update");
  const fs::path package = folder.path() / "package";
  if (!shell_core::update_download_is_secure(*url, transport)) {
    platform::log_warn(kAppUpdateLog, fmt::format("the update download URL {} does not use the `https` protocol", handle.url));
  }
  if (auto got = download(handle, package, timeout, ca_file); !got) return got;
  platform::log_info(kAppUpdateLog, "app update downloaded, installing");
  if (auto verified = shell_core::minisign::verify_file(*key, *signature, package); !verified) {
    return updater_fail(fmt::format("{}: {}", kNotVerifiedText, verified.error()));
  }
  return swap_in(package, program);
}

}  // namespace qv::commands
