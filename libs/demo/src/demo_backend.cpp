#include "qv/demo/demo_backend.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "qv/demo/demo_game_paths.hpp"
#include "qv/demo/demo_ids.hpp"
#include "qv/demo/demo_studio_seed.hpp"
#include "qv/demo/demo_texts.hpp"
#include "qv/platform/time.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::demo {
namespace {

constexpr std::string_view kCoreRuntimeRef = "quorvel/quorvel-core";
constexpr std::string_view kDemoCreatorLighting = "qorvstudio/enhanced-vice-city-lighting";

struct SeedDownloading {
  std::string_view ref;
  std::string_view created_at;
  std::uint64_t speed_bps;
  std::uint64_t percent;
};
constexpr std::array<SeedDownloading, 3> kDownloading{{
    {"starfish-fx/hurricane-rain-fx", "2025-03-08T12:04:00Z", 18'874'368, 38},
    {"glades-garage/airboat-handling-tweaks", "2025-03-08T12:05:00Z", 3'355'443, 62},
    {"havana-nights/street-food-vendors", "2025-03-08T12:06:00Z", 7'340'032, 5},
}};

struct SeedDone {
  std::string_view ref;
  std::string_view created_at;
};
constexpr std::array<SeedDone, 2> kDone{{
    {kDemoCreatorLighting, "2025-03-08T11:20:00Z"},
    {"garage-vi/expanded-vehicle-pack", "2025-03-07T20:41:00Z"},
}};

bool shows_in_cinematic(const DemoMod* mod) {
  if (mod == nullptr) return false;
  const auto& categories = mod->mod.categories;
  const bool visual = std::ranges::find(categories, "environment") != categories.end() ||
                      std::ranges::find(categories, "visuals") != categories.end();
  return visual || mod->mod.kind == backend::ModKind::Library;
}

std::vector<DemoProfile> seed_profiles(const DemoCatalog& catalog) {
  std::unordered_map<std::string_view, const DemoMod*> by_ref;
  for (const auto& mod : catalog.library) by_ref.try_emplace(mod.mod.ref, &mod);
  auto find = [&](std::string_view ref) -> const DemoMod* {
    auto found = by_ref.find(ref);
    return found == by_ref.end() ? nullptr : found->second;
  };

  DemoProfile standard{"prof_default", "Default", "Everything I play with.", "2025-01-04T10:00:00Z",
                       "2025-03-08T12:00:00Z", {}};
  DemoProfile cinematic{"prof_cinematic", "Cinematic", "Visual mods only, for screenshots and replays.",
                        "2025-02-11T19:30:00Z", "2025-03-01T21:10:00Z", {}};
  DemoProfile story{"prof_story", "Story clean", "No mods: story mode as shipped.", "2025-01-04T10:05:00Z",
                    "2025-01-04T10:05:00Z", {}};
  standard.entries.reserve(catalog.profileEntries.size());
  cinematic.entries.reserve(catalog.profileEntries.size());
  story.entries.reserve(catalog.profileEntries.size());
  for (const auto& [ref, enabled] : catalog.profileEntries) {
    const DemoMod* mod = find(ref);
    DemoProfileEntry entry{ref, mod == nullptr ? backend::OptionValues{} : demo_option_values(*mod), enabled, ref == kCoreRuntimeRef};
    DemoProfileEntry visual = entry;
    visual.enabled = enabled && shows_in_cinematic(mod);
    DemoProfileEntry clean = entry;
    clean.enabled = false;
    standard.entries.push_back(std::move(entry));
    cinematic.entries.push_back(std::move(visual));
    story.entries.push_back(std::move(clean));
  }
  return {std::move(standard), std::move(cinematic), std::move(story)};
}

DemoDownload seed_download(const DemoMod& mod, std::string id, std::string_view created_at) {
  DemoDownload download;
  download.id = std::move(id);
  download.ref = mod.mod.ref;
  download.name = mod.mod.name;
  download.version = mod.mod.version;
  download.thumbnail_url = mod.mod.thumbnail_url;
  download.size_bytes = mod.mod.size_bytes;
  download.created_at = std::string(created_at);
  return download;
}

}  // namespace

std::optional<DemoDownload> demo_entry_with_id(const std::map<std::string, DemoMod>& catalog, std::string_view ref,
                                               std::uint64_t percent, std::uint64_t rate_bps,
                                               std::string_view created_at) {
  auto found = catalog.find(std::string(ref));
  if (found == catalog.end()) return std::nullopt;
  DemoDownload download = seed_download(found->second, "dl_" + hash12(ref), created_at);
  download.received_bytes = percent * (download.size_bytes / 100);
  download.speed_bps = rate_bps;
  download.state = core_types::DownloadState::Downloading;
  download.completion = download_completion::Install{found->second};
  download.baseSpeed = rate_bps;
  return download;
}

namespace {

std::vector<DemoDownload> seed_downloads(const DemoCatalog& catalog) {
  std::vector<DemoDownload> out;
  for (const auto& row : kDownloading) {
    auto download = demo_entry_with_id(catalog.catalog, row.ref, row.percent, row.speed_bps, row.created_at);
    if (download) out.push_back(std::move(*download));
  }
  for (const auto& row : kDone) {
    const auto found = std::ranges::find(catalog.library, row.ref, [](const DemoMod& m) -> const std::string& {
      return m.mod.ref;
    });
    if (found == catalog.library.end()) continue;
    DemoDownload download = seed_download(*found, "dl_" + hash12(std::string(row.ref) + "#done"), row.created_at);
    download.received_bytes = download.size_bytes;
    download.state = core_types::DownloadState::Done;
    out.push_back(std::move(download));
  }
  return out;
}

// The creator's notices lead to the site's creator dashboard, which the window shows as the studio.
std::vector<backend::PlatformNotification> seed_notifications() {
  const std::string creator_link = "/creator";
  std::vector<backend::PlatformNotification> out;
  out.push_back(make_demo_notification("ntf_demo_1", "review_outcome", "Version 2.4.1 is live",
                                       "Enhanced Vice City Lighting 2.4.1 passed review and is published.",
                                       creator_link, 2, false));
  out.push_back(make_demo_notification("ntf_demo_2", "comment_reply", "vicecruiser replied to your comment",
                                       "Same here — the night presets look great with the new fog settings.",
                                       fmt::format("/mods/{}#comment-demo-1", kDemoCreatorLighting), 7, false));
  out.push_back(make_demo_notification("ntf_demo_3", "mod_update", "Realistic Traffic was updated",
                                       "Version 3.1.0 — smarter lane changes and fewer traffic jams at night.",
                                       "/mods/qol-labs/realistic-traffic", 30, true));
  out.push_back(make_demo_notification("ntf_demo_4", "review_outcome", "Upload status updated",
                                       "Changes requested: add at least one in-game screenshot to the gallery.",
                                       creator_link, 80, true));
  out.push_back(make_demo_notification("ntf_demo_5", "system", "Welcome to Creator Studio",
                                       "Publish, update and track your mods right from the app.", std::nullopt, 400,
                                       true));
  return out;
}

backend::Settings seed_settings() {
  backend::Settings settings;
  settings.language = "en";
  settings.download_concurrency = 3;
  settings.download_bandwidth_kbps = std::nullopt;
  settings.upload_bandwidth_kbps = std::nullopt;
  settings.reduced_transparency = false;
  settings.app_channel = backend::AppChannel::stable;
  settings.telemetry = true;
  settings.crash_reports = true;
  settings.game_crash_reports = true;
  settings.show_nsfw = false;
  settings.unblur_nsfw_thumbnails = false;
  settings.close_to_tray = false;
  settings.os_notifications = true;
  settings.auto_deploy = true;
  settings.theme = backend::Theme::light;
  settings.mod_updates = backend::ModUpdatesMode::notify;
  settings.keep_previous_versions = 1;
  return settings;
}

void emit_auth(const DemoShared& shared, const backend::AuthState& state) {
  if (shared.events) shared.events->emit_auth_state(state);
}

}  // namespace

core::AuthUser demo_auth_user(bool new_player) {
  core::AuthUser user;
  if (new_player) {
    user.id = "user_01JDEMO0NEWPLAYER";
    user.email = "new.player@demo.quorvel.example";
    return user;
  }
  user.id = "user_01JDEMO0QORVSTUDIO";
  user.email = "studio@demo.quorvel.example";
  user.handle = "qorvstudio";
  user.display_name = "Qorv Studio";
  // The creator role alone. The seed's own description makes the demo creator a tester too, but
  // the demo's sign-in gives this persona the creator role only and knows three account roles
  // (creator, moderator and admin); the page's account record reads those three and refuses any
  // other, so a tester role would keep the persona from reaching the page.
  user.roles = {core::UserRole::Creator};
  return user;
}

std::chrono::nanoseconds scaled_demo_delay(const DemoBackend& backend, std::uint64_t milliseconds) {
  double seconds = static_cast<double>(milliseconds) * backend.shared()->delay_scale / 1000.0;
  if (std::isnan(seconds) || seconds < 0.001) seconds = 0.001;
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
}

backend::PlatformNotification make_demo_notification(std::string id, std::string type, std::string title,
                                                     std::string body, std::optional<std::string> href,
                                                     std::int32_t hours, bool read) {
  const platform::TimePoint created = platform::now() - std::chrono::hours(hours);
  backend::PlatformNotification out;
  out.id = std::move(id);
  out.type = std::move(type);
  out.title = std::move(title);
  out.body = std::move(body);
  out.href = std::move(href);
  out.created_at = platform::format_rfc3339_auto(created);
  if (read) out.read_at = platform::format_rfc3339_auto(created + std::chrono::hours(1));
  return out;
}

std::expected<DemoBackend, AppError> DemoBackend::create(std::shared_ptr<backend::UiEventSink> events,
                                                         std::filesystem::path data_dir, double delay_scale,
                                                         DemoAuthMode mode, asio::any_io_executor executor) {
  auto catalog = load_demo_catalog();
  if (!catalog) return std::unexpected(demo_error(backend::ErrorCode::Internal, std::move(catalog.error())));
  return from_catalog(std::move(*catalog), std::move(events), std::move(data_dir), delay_scale, mode,
                      std::move(executor));
}

DemoBackend DemoBackend::from_catalog(DemoCatalog catalog, std::shared_ptr<backend::UiEventSink> events,
                                      std::filesystem::path data_dir, double delay_scale, DemoAuthMode mode,
                                      asio::any_io_executor executor) {
  auto shared = std::make_shared<DemoShared>();
  DemoState& state = shared->state;
  state.game_build = catalog.dataset.game_build;

  state.profiles = seed_profiles(catalog);
  DemoStudioSeed studio = build_demo_studio_seed(catalog.dataset);
  state.projects = std::move(studio.projects);
  state.versions = std::move(studio.versions);
  state.downloads = seed_downloads(catalog);

  state.new_player = mode == DemoAuthMode::new_user;
  state.sign_in_user = demo_auth_user(state.new_player);
  if (mode == DemoAuthMode::signed_in) {
    state.auth.state = backend::AuthSignedIn{state.sign_in_user};
  } else {
    state.auth.state = backend::AuthSignedOut{};
  }
  state.settings = seed_settings();

  DemoInstall install;
  install.id = "inst_steam";
  const DemoSeedFolders folders = demo_seed_folders(data_dir, install.id);
  install.root = folders.steam_root;
  install.staging_root = folders.steam_staging;
  install.build = core_types::GameBuildState{state.game_build, core_types::BuildStatus::Known};
  install.store = core_types::InstallStore::Steam;
  install.gsd_revision = 42;
  install.active = true;
  install.ready = true;
  install.running = false;
  install.staging_same_volume = core::SameVolume::Yes;
  install.deploy_method = core_types::DeployPreference::Hardlink;
  state.installs.push_back(std::move(install));

  DetectableInstall detectable;
  detectable.root = folders.epic_root;
  detectable.build = core_types::GameBuildState{state.game_build, core_types::BuildStatus::Known};
  detectable.already_added = false;
  detectable.store = core_types::InstallStore::Epic;
  state.detectable_installs.push_back(std::move(detectable));

  state.library = std::move(catalog.library);
  state.catalog = std::move(catalog.catalog);
  state.active_profile_id = "prof_default";
  state.notifications = seed_notifications();
  state.deployed = state.snapshot_active_profile();

  shared->data_dir = std::move(data_dir);
  shared->events = std::move(events);
  shared->delay_scale = std::isnan(delay_scale) ? 0.0001 : std::max(delay_scale, 0.0001);
  shared->executor = std::move(executor);
  return DemoBackend(std::move(shared));
}

backend::AuthState DemoBackend::set_auth_state(backend::AuthState state) const {
  {
    auto locked = lock_state();
    locked->auth = state;
    ++locked->auth_generation;
  }
  emit_auth(*shared_, state);
  return state;
}

void DemoBackend::complete_sign_in() const {
  backend::AuthState next;
  {
    auto locked = lock_state();
    if (!std::holds_alternative<backend::AuthSigningIn>(locked->auth.state)) return;
    core::AuthUser user = locked->sign_in_user;
    if (user.handle) {
      next.state = backend::AuthSignedIn{std::move(user)};
    } else {
      next.state = backend::AuthNeedsProfile{std::move(user)};
    }
    locked->auth = next;
    ++locked->auth_generation;
  }
  emit_auth(*shared_, next);
}

std::expected<core::AuthUser, AppError> DemoBackend::require_online_user() const {
  backend::AuthState auth;
  {
    auto locked = lock_state();
    auth = locked->auth;
  }
  if (auto* signed_in = std::get_if<backend::AuthSignedIn>(&auth.state)) return signed_in->user;
  if (std::holds_alternative<backend::AuthOfflineGrace>(auth.state)) {
    return std::unexpected(
        demo_error(backend::ErrorCode::Offline, "You're offline. This needs a connection to Quorvel."));
  }
  return std::unexpected(demo_error(backend::ErrorCode::NotSignedIn, "Sign in to Quorvel to do this."));
}

std::expected<core::AuthUser, AppError> DemoBackend::require_creator() const {
  auto user = require_online_user();
  if (!user) return user;
  const auto& roles = user->roles;
  if (std::ranges::find(roles, core::UserRole::Creator) != roles.end() ||
      std::ranges::find(roles, core::UserRole::Admin) != roles.end()) {
    return user;
  }
  return std::unexpected(
      demo_error(backend::ErrorCode::PermissionDenied, "Creator Studio is for creators. Become a creator first."));
}

std::expected<void, AppError> DemoBackend::require_present_user() const {
  if (lock_state()->has_present_user()) return {};
  return std::unexpected(demo_error(backend::ErrorCode::NotSignedIn, "Sign in to Quorvel to do this."));
}

}  // namespace qv::demo
