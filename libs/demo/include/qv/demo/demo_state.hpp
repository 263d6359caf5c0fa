#pragma once
// Everything the demo knows, held in memory behind the demo backend's one lock: the account, the
// simulated game install, the library and catalogue, profiles and load order, what the last
// simulated deploy left in the game folder, downloads, settings, social data and the studio.
//
// The member functions are the pure views and changes the demo operations answer from; the caller
// holds the state's lock for the whole call, and none of them waits or emits an event.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "qv/backend/account/auth_state.hpp"
#include "qv/backend/deploy/deploy_preview.hpp"
#include "qv/backend/games/launch_method_json.hpp"
#include "qv/backend/games/launch_setup_record.hpp"
#include "qv/backend/install/install_plan.hpp"
#include "qv/backend/library_records/library_status.hpp"
#include "qv/backend/library_records/load_order.hpp"
#include "qv/backend/library_records/missing_mod.hpp"
#include "qv/backend/library_records/mod_update.hpp"
#include "qv/backend/settings/platform_notifications.hpp"
#include "qv/backend/settings/settings.hpp"
#include "qv/backend/shared/app_error.hpp"
#include "qv/backend/studio/creator_project.hpp"
#include "qv/backend/studio/studio_member.hpp"
#include "qv/core/games/game_installs.hpp"
#include "qv/core_types/library/profile_view.hpp"
#include "qv/demo/demo_collection.hpp"
#include "qv/demo/demo_mod.hpp"
#include "qv/demo/demo_profile_code.hpp"
#include "qv/demo/demo_queue_records.hpp"
#include "qv/demo/demo_wizard.hpp"
#include "qv/manifest/options/options.hpp"

namespace qv::demo {

using backend::AppError;

class DemoBackend;

// One set-up install, kept as the page's record ("running" is recomputed when listed).
using DemoInstall = core::GameInstallView;
// One install that detection can find.
using DetectableInstall = core::DetectedInstall;

struct DemoProfileEntry {
  std::string ref;
  backend::OptionValues options;  // option id → value
  bool enabled = false;
  bool locked = false;  // keeps its place in the load order
  friend bool operator==(const DemoProfileEntry&, const DemoProfileEntry&) = default;
};

struct DemoProfile {
  std::string id;
  std::string name;
  // None for a profile made in the demo: creating one takes a name only, and an imported code may
  // carry no description; the seeded profiles all have one.
  std::optional<std::string> description;
  std::string created_at;
  std::string updated_at;
  std::vector<DemoProfileEntry> entries;  // the list order is the load order
  friend bool operator==(const DemoProfile&, const DemoProfile&) = default;
};

struct DeployedEntry {
  std::string ref;
  std::string version;
  backend::OptionValues options;
  friend bool operator==(const DeployedEntry&, const DeployedEntry&) = default;
};

// What a deploy of the active profile leaves (or left) in the game folder.
struct DeployedSnapshot {
  std::vector<DeployedEntry> entries;                  // load order
  std::optional<core_types::DeployPreference> deploy_method;  // none: no install was active
  friend bool operator==(const DeployedSnapshot&, const DeployedSnapshot&) = default;
};

// The launch setup saved for one install: the chosen method, the launcher program the user
// pointed at and the method's option values.
struct DemoLaunchSetup {
  std::string method;  // the id of the chosen launch method
  std::optional<std::string> program;
  manifest::OptionValues options;
  friend bool operator==(const DemoLaunchSetup&, const DemoLaunchSetup&) = default;
};

// The user's own social data.
struct DemoSocial {
  std::vector<DemoCollection> collections;      // a collection that changes moves to the front
  std::map<std::string, std::uint8_t> ratings;  // mod reference → stars 1 to 5 (the user's ratings, user_ratings)
  std::map<std::string, bool> follows;          // "{kind}:{target}" → followed
  std::map<std::string, std::string> comments;  // comment id → body
};

// The running install's facts the play and game-run operations need.
struct ActiveInstall {
  std::string install_id;
  core_types::GameBuildState build;
  core_types::InstallStore store = core_types::InstallStore::Manual;
  bool game_running = false;
};

// A mod to plan: its reference, an optional version that replaces the catalogue's, and an enabled
// flag carried for the caller.
struct DemoInstallRequest {
  std::string ref;
  std::optional<std::string> version;
  bool enabled = true;
};

// A taken plan: one record per item to download (not already installed), the refs of all items
// in item order, and the refs of the mods the plan was made for (its roots: the requested items),
// in item order; beside them the plan's own items and root.
struct TakenInstallPlan {
  std::vector<DemoMod> entries;
  // Every item's reference, in item order.
  std::vector<std::string> refs;
  // The mods the plan was made for (its requested items), in item order.
  std::vector<std::string> roots;
  std::vector<backend::InstallPlanItem> items;
  backend::PlanRoot root;
};

// The loader the demo's script and plugin mods need.
inline constexpr std::string_view kDemoScriptHookId = "script-hook";
// A loader's name as the loader list shows it: "Script Hook VI", else "{} loader" of the id's title.
std::string demo_loader_name(std::string_view id);

struct DemoState {
  // Account
  backend::AuthState auth;
  // Becomes signed in when a sign-in completes. Its handle is the one creator handle of the demo,
  // which the studio's packaging checks read (`creator_handle` to them); none for the new player.
  core::AuthUser sign_in_user;
  bool new_player = false;
  std::uint64_t auth_generation = 0;  // +1 on every change of `auth`
  // The show-mature-content choice of the profile set-up; it stays apart from the settings.
  bool show_mature_content = false;

  // Game
  std::string game_build;
  std::vector<DemoInstall> installs;  // at most one active
  std::vector<DetectableInstall> detectable_installs;
  std::map<std::string, DemoLaunchSetup> launch_setups;  // install id → setup
  bool game_running = false;
  std::uint32_t running_jobs = 0;

  // Library
  std::vector<DemoMod> library;            // installed, library order; a ref at most once
  std::map<std::string, DemoMod> catalog;  // not installed, by ref
  std::vector<DemoProfile> profiles;
  std::string active_profile_id;  // always names a profile
  DeployedSnapshot deployed;
  std::vector<DemoDownload> downloads;  // oldest first
  // The stored install plans by plan id (the plan store, `plans` to the install planning), each
  // taken once.
  std::unordered_map<std::string, backend::InstallPlan> install_plans;
  std::unordered_map<std::string, DemoWizard> wizard_sessions;  // open install-wizard sessions by id
  // The same sessions under the name the install from a file gives them.
  std::unordered_map<std::string, DemoWizard>& wizards() { return wizard_sessions; }
  const std::unordered_map<std::string, DemoWizard>& wizards() const { return wizard_sessions; }

  // Settings
  backend::Settings settings;

  // Social
  DemoSocial social;
  // Comments posted; part of each new id. The state's own layout keeps it as this 64-bit
  // counter, where the social operations speak of a 32-bit comment_count: the same count.
  std::uint64_t comment_seq = 0;
  std::uint32_t report_count = 0;                    // a report leaves no other trace
  std::vector<backend::PlatformNotification> notifications;

  // Studio
  std::vector<backend::StudioProject> projects;
  std::unordered_map<std::string, backend::VersionStatus> versions;  // by version id
  std::unordered_map<std::string, DemoUpload> uploads;
  std::unordered_map<std::string, std::vector<backend::StudioMember>> project_members;

  // ---- Look-ups and the active profile ----

  // The first library mod with the reference, or null.
  const DemoMod* find_library_mod(std::string_view ref) const;
  DemoMod* find_library_mod(std::string_view ref);
  // The installed loader mod that provides the loader id (its slug is the id), or null.
  const DemoMod* find_loader_mod(std::string_view id) const;
  // The first profile with the id, or null.
  const DemoProfile* find_profile(std::string_view id) const;
  // The active profile; its existence is an invariant of the state.
  const DemoProfile& active_profile() const;
  DemoProfile& active_profile();
  // The active install, or GAME_NOT_FOUND.
  std::expected<ActiveInstall, AppError> require_active_install() const;
  // Whether someone is signed in (or in the offline grace period): the library is open to them.
  // Signed out, the library is locked and none of its work runs.
  bool has_present_user() const;
  // What a deploy of the active profile would put into the game folder.
  DeployedSnapshot snapshot_active_profile() const;
  // The mod files the last deploy left in the game folder: each deployed mod's file count, 1 for a
  // mod no longer in the library.
  std::uint64_t deployed_file_count() const;

  // ---- Library records ----

  backend::LibraryMod library_mod(const DemoMod& mod) const;
  backend::LibraryModDetail mod_detail(const DemoMod& mod, std::string staging_path) const;
  std::vector<backend::LibraryDependency> mod_dependencies(const DemoMod& mod) const;
  std::vector<backend::ProfileRef> mod_profile_refs(std::string_view ref) const;
  backend::LibraryStatus install_status(std::string_view ref) const;
  std::expected<void, AppError> rollback_to_previous(std::string_view ref);
  // Trims every mod's kept versions to the setting; the refs whose lists were cut, library order.
  std::vector<std::string> apply_keep_previous_versions();
  std::string install_library_mod(DemoMod mod);
  std::string install_library_mod_disabled(DemoMod mod);
  std::expected<void, AppError> apply_mod_update(std::string_view ref, std::string_view version);
  core_types::ProfileSummary profile_summary(const DemoProfile& profile) const;
  // The installs as the page lists them: running only the active one while the game runs, and
  // the launch method the name of the demo loader's method that the install's saved setup names.
  std::vector<core::GameInstallView> list_game_installs() const;

  // ---- Local mods (these two take the lock themselves: the caller must not hold it) ----

  // The first free "local/{slug}", then "local/{slug}-2", "-3", ... (only the library counts),
  // searched under one hold of the lock.
  static std::string free_local_ref(const DemoBackend& backend, std::string_view slug);
  // The record of a mod installed from a local file, built from catalogue mod 0 after the game
  // build was copied under the lock. The record is not put into the library.
  static DemoMod add_local_mod(const DemoBackend& backend, std::string ref, std::string name,
                                      std::string version, backend::ModKind kind, std::uint64_t size_bytes,
                                      std::uint32_t files_count);

  // ---- Collections ----

  // Moves the collection with exactly this id to the front with the current time; nothing when none.
  static void touch_collection(std::vector<DemoCollection>& collections, std::string_view id);
  // At most 500 items (VALIDATION "Collections hold at most 500 mods."), each with a version id
  // (VALIDATION "Unknown version in the collection."); of the same mod the first item stays.
  static std::expected<std::vector<backend::CollectionItemInput>, AppError> resolve_collection_items(
      std::vector<backend::CollectionItemInput> items);

  // ---- Launch setups ----

  // The method marked as chosen when the saved setup names it, with the saved option values and
  // program filled in; supportsBuild is true either way.
  static backend::LaunchMethod fill_launch_method(backend::LaunchMethod method, const DemoLaunchSetup* saved);
  // The launch setup of the install (NOT_FOUND "Game install not found." when there is none).
  std::expected<backend::LaunchSetup, AppError> launch_setup(std::string_view install_id) const;

  // ---- Load order, conflicts and deploy preview ----

  std::vector<backend::FileConflict> profile_file_map(const DemoProfile& profile) const;
  // The dependency problems of the profile's order: a required mod missing, disabled or loading
  // after its dependant, and two enabled mods that don't work together.
  std::vector<backend::LoadOrderIssue> load_order_issues(const DemoProfile& profile) const;
  // The profile's load order (the active profile when no id is given), or NOT_FOUND.
  std::expected<backend::LoadOrder, AppError> load_order_view(std::optional<std::string_view> profile_id) const;
  // What a deploy of the active profile would change, or GAME_NOT_FOUND without an active install.
  std::expected<backend::DeployPreview, AppError> deploy_preview() const;
  // Sorts the active profile's unlocked entries after their dependencies, keeping the old order
  // wherever the dependencies allow; stamps the profile as updated.
  void auto_sort_load_order();

  // ---- Downloads ----

  // The queue as the page lists it: newest "createdAt" first, then by id.
  std::vector<core_types::DownloadItem> download_items() const;

  // ---- Install plans ----

  // Plans the requests, stores the plan and returns a copy.
  backend::InstallPlan plan_install(const std::vector<DemoInstallRequest>& requests);
  // Stores a plan; more than 64 stored plans are all discarded first.
  void store_install_plan(backend::InstallPlan plan);
  // Takes the stored plan named by the trimmed id: NOT_FOUND when none is stored, PERMISSION_DENIED
  // when it holds code and there is no consent, DEPENDENCY_UNSATISFIED with the first error issue's
  // message; a refused take leaves the plan stored.
  std::expected<TakenInstallPlan, AppError> take_install_plan(std::string_view plan_id, bool code_consent);
  // check_demo_mods_installed under the name the collection and profile install jobs call it by.
  static std::expected<void, AppError> check_installed_refs(const std::vector<DemoMod>& library,
                                                            const std::vector<std::string>& refs);
  // The entries of a profile's missing-mods list whose mods the library lacks, in list order, as the
  // missing-mods install hands them to its job; VALIDATION "Nothing to install." when none is left.
  std::expected<std::vector<backend::MissingMod>, AppError> missing_mods(const std::vector<backend::MissingMod>& mods) const;
};

// ---- Helpers of the records above ----

// The worst compatibility of the items still to install becomes the plan's, with its issue ("Waiting
// for an update…", "Not compatible…", "Not tested…") appended when it is not "compatible".
void apply_demo_plan_compat(backend::InstallPlan& plan, std::string_view game_build);
// The install plan item of a mod that is not installed.
backend::InstallPlanItem demo_plan_item(const DemoCatalogMod& mod, backend::PlanItemReason reason);
// DEPENDENCY_UNSATISFIED "{A mod|Some mods} couldn't be installed: {refs}." when refs are
// missing from the library (exact text match), the missing refs in their order. The collection
// and profile install jobs make this check once their downloads are done, as
// `DemoState::check_installed_refs`.
std::expected<void, AppError> check_demo_mods_installed(const std::vector<DemoCatalogMod>& library,
                                                        const std::vector<std::string>& refs);
inline std::expected<void, AppError> DemoState::check_installed_refs(const std::vector<DemoMod>& library,
                                                                     const std::vector<std::string>& refs) {
  return check_demo_mods_installed(library, refs);
}
// Whether a deploy is due: the preview works, is not up to date and has no error.
bool demo_deploy_needed(const DemoState& state);
// The same question under the name the end of a game run asks it by.
inline bool demo_deploy_due(const DemoState& state) { return demo_deploy_needed(state); }
// The catalogue record of a mod (a made-up one when the catalogue lacks it), at the version given.
DemoCatalogMod demo_catalog_mod(const DemoState& state, std::string_view ref, const std::optional<std::string>& version);
// A profile's missing mods as plan requests: refs and versions checked, options dropped. The
// missing-mods plan and install check their list with it before they take the state's lock, and
// the plan is made for the whole checked list. This check is also called `DemoState::missing_mods`;
// that name stays with the install's filter (the entries the library lacks), which has to read the
// library, while this check reads no state, so the two can't be one function.
std::expected<std::vector<DemoInstallRequest>, AppError> demo_install_requests(
    const std::vector<backend::MissingMod>& mods);

// What a deploy of the profile puts into the game folder: each enabled entry whose mod the library
// holds, with the library's version text and the entry's option values, in load order.
std::vector<DeployedEntry> collect_demo_state_entries(const std::vector<DemoMod>& library, const DemoProfile& profile);

// A reference the library holds, with that mod's default option values.
using DemoKnownRef = std::pair<std::string, backend::OptionValues>;
// Each reference the library holds, in the given order; references not in the library are passed
// over.
std::vector<DemoKnownRef> collect_demo_known_refs(const DemoState& state, std::span<const std::string> refs);

// The entries of an imported profile that the active profile has: one per wanted entry whose
// reference `present` holds (a reference named twice gives two), with the wanted enabled flag,
// unlocked and the present entry's option values; wanted entries without a match are passed over.
std::vector<DemoProfileEntry> collect_demo_profile_entries(std::span<const ProfileCodeEntry> wanted,
                                                           const std::vector<DemoProfileEntry>& present);

// The library mods a taken plan brings: for each item not already installed, the catalogue record
// of its reference at the planned version, with the item's name and size; installed items are
// passed over.
std::vector<DemoMod> collect_demo_plan_mods(const DemoState& state, const std::vector<backend::InstallPlanItem>& items);

// The updates the library's mods are offered, in library order: one per mod with an offer, from its
// installed version to the offer's, with the policy it is checked under ("pinned" while pinned).
std::vector<backend::ModUpdate> collect_demo_mod_updates(const std::vector<DemoMod>& library);

// The demo's failure record: the code and the fixed English message, no details.
AppError demo_error(backend::ErrorCode code, std::string message);

// NOT_FOUND "Game install not found." for an install id that no install of the demo has.
AppError demo_install_not_found();

// GAME_NOT_FOUND "No GTA VI install is set up yet. Add your game folder in Settings." when no
// install is active.
AppError demo_no_active_install();

// GAME_RUNNING "GTA VI is running. Close the game first, then try again." while the game runs.
AppError demo_game_running();

// NOT_FOUND "Profile not found." for a profile id that no profile of the demo has.
AppError demo_profile_not_found();

// NOT_FOUND "{ref} isn't installed." for a mod the library does not hold.
AppError demo_not_installed(std::string_view ref);

// "/" as "\", trailing "\" removed, lower-cased (full Unicode).
std::string normalize_path_for_compare(std::string_view path);
// The same folder, or one inside the other.
bool path_is_within(std::string_view a, std::string_view b);

}  // namespace qv::demo
