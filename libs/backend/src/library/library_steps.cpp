#include "qv/backend/library/library_steps.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

#include "qv/backend/library_records/core_mods_query.hpp"
#include "qv/backend/library_records/file_conflicts.hpp"
#include "qv/backend/library_records/library_enums.hpp"
#include "qv/backend/library_records/library_status_step.hpp"
#include "qv/backend/real_backend/real_backend.hpp"
#include "qv/backend/shared/value_writers.hpp"
#include "qv/backend/studio/studio_records.hpp"
#include "qv/core/deploy/deploy_service.hpp"
#include "qv/core/install/dependency_rows.hpp"
#include "qv/core/install/install_context.hpp"
#include "qv/core/install/staging_folders.hpp"
#include "qv/core/library/library_service.hpp"
#include "qv/core/library/lookups.hpp"
#include "qv/core/load_order/profiles.hpp"
#include "qv/core/session/auth_service.hpp"
#include "qv/core/session/platform_api.hpp"
#include "qv/core/session/platform_task_wait.hpp"
#include "qv/core/updates/compat_verdict.hpp"
#include "qv/core_types/common/ui_json.hpp"
#include "qv/core_types/library/installed_versions.hpp"
#include "qv/core_types/library/library_repo.hpp"
#include "qv/core_types/library/local_version_id.hpp"
#include "qv/manifest/vocabulary.hpp"
#include "qv/manifest/writers/stored_records.hpp"
#include "qv/platform/chunks_side_by_side.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/json/record.hpp"
#include "qv/platform/json/value.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::backend {

namespace {

std::unexpected<AppError> core_failure(core_types::CoreError error) {
  return std::unexpected(AppError::from_core_error(std::move(error)));
}

template <class T>
std::expected<T, AppError> read_text_as(std::string_view text) {
  auto read = json::from_text<T>(text);
  if (!read) return std::unexpected(unexpected_data_shape(read.error()));
  return std::move(*read);
}

}  // namespace

std::expected<LibraryFrame, AppError> library_frame(const RealBackend& backend) {
  auto wired = backend.services();
  if (!wired) return std::unexpected(std::move(wired.error()));
  const WiredServices& services = wired->get();
  auto install = core::current_game_install(*services.ports.repo);
  if (!install) return core_failure(std::move(install.error()));
  return LibraryFrame{services, std::move(*install)};
}

// --- Conversions.

std::expected<core::ModsQuery, AppError> core_mods_query(const ModsQuery& query) {
  auto read = core_mods_query_from_json(mods_query_to_json_value(query));
  if (!read) return std::unexpected(unexpected_data_shape(read.error()));
  return std::move(*read);
}

std::expected<ModsListResponse, AppError> reshape_mods_list_through_text(const core::ModsListResponse& list) {
  std::string text;
  core::write_mods_list_json(list, text);
  return read_text_as<ModsListResponse>(text);
}

namespace {

constexpr std::uint64_t kMostU32 = std::numeric_limits<std::uint32_t>::max();

// The value of a closed word set whose name is `name`, as the UI record's reader takes it.
template <class E>
std::optional<E> word_named(std::string_view name) {
  const auto& names = json::Vocabulary<E>::names;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<E>(i);
  }
  return std::nullopt;
}

// The UI record's words for one core mod, from the names the mod's JSON form writes; none when
// the reader would refuse a name.
struct ModWords {
  ModSource source = ModSource::Platform;
  ModKind kind;
  CompatStatus compat = CompatStatus::Unknown;
  std::optional<ScanStatus> scan_status;
  std::optional<UpdatePolicy> update_policy;
};

std::optional<ModWords> mod_words(const core::LibraryMod& mod) {
  ModWords words;
  auto source = word_named<ModSource>(mod.source == core_types::ModSource::Platform ? "platform" : "local");
  auto compat = word_named<CompatStatus>(core::compat_status_text(mod.compat));
  if (!source || !compat) return std::nullopt;
  words.source = *source;
  words.kind = mod.kind;
  words.compat = *compat;
  if (mod.scan_status) {
    words.scan_status = word_named<ScanStatus>(manifest::name_of(*mod.scan_status));
    if (!words.scan_status) return std::nullopt;
  }
  if (mod.update_policy) {
    const std::string_view name = core::update_policy_choice_text(*mod.update_policy);
    const auto& names = UpdatePolicy::names;
    const auto it = std::find(names.begin(), names.end(), name);
    if (it == names.end()) return std::nullopt;
    words.update_policy = UpdatePolicy(static_cast<std::size_t>(it - names.begin()));
  }
  return words;
}

// Whether every text of the mod reads back as written: the JSON reader refuses bytes that are not
// UTF-8. (Version and time texts are ASCII by their making.)
bool texts_read_back(const core::LibraryMod& mod) {
  auto valid = [](std::string_view text) { return platform::is_valid_utf8(text); };
  return valid(mod.ref.owner) && valid(mod.ref.slug) && valid(mod.name) && valid(mod.summary) &&
         (!mod.thumbnail_url || valid(*mod.thumbnail_url)) && std::ranges::all_of(mod.tags, valid) &&
         valid(mod.version_id) && valid(mod.author);
}

std::optional<std::string> version_or_none(const std::optional<platform::Version>& version) {
  if (!version) return std::nullopt;
  return version->to_string();
}

LibraryMod ui_mod(core::LibraryMod&& mod, const ModWords& words) {
  LibraryMod out;
  out.ref = mod.ref.to_string();
  out.source = words.source;
  out.name = std::move(mod.name);
  out.summary = std::move(mod.summary);
  out.thumbnail_url = std::move(mod.thumbnail_url);
  out.categories.reserve(mod.categories.size());
  for (const ModCategory category : mod.categories) out.categories.emplace_back(manifest::name_of(category));
  out.tags = std::move(mod.tags);
  out.kind = words.kind;
  out.version = mod.version.to_string();
  out.version_id = std::move(mod.version_id);
  out.enabled = mod.enabled;
  out.compat = words.compat;
  out.update_available = version_or_none(mod.update_available);
  out.pinned = mod.pinned;
  out.has_code = mod.has_code;
  out.author = std::move(mod.author);
  out.size_bytes = mod.size_bytes;
  out.installed_at = core_types::ui_time_text(mod.installed_at);
  out.updated_at = core_types::ui_time_text(mod.updated_at);
  out.load_order = static_cast<std::uint32_t>(mod.load_order);
  out.verified_creator = mod.verified_creator;
  out.scan_status = words.scan_status;
  out.update_policy = words.update_policy;
  out.rollback_to = version_or_none(mod.rollback_to);
  return out;
}

}  // namespace

std::expected<ModsListResponse, AppError> reshape_mods_list(core::ModsListResponse list) {
  // When the list's JSON text would read back as it is (every number within the UI record's
  // width, every text UTF-8, every word one the reader knows), the UI record is made from the
  // core's values directly, member for member what the reader would give; otherwise the text is
  // written and read, and its reader names the value it refuses. At 10,000 mods (perf over the
  // first and the repeated mods list after a start) the text took about 40 ms of CPU per list
  // (writing 22, reading 18), the direct way about 6 ms. Through the command on a deployed library
  // of 10,000 mods (library_scale_bench, three runs of each way one after the other, load 11-19):
  // the repeated mods list 23-30 ms against 60-62 ms through the text, the first after a start
  // 174-197 ms against 206-228 ms and the one after it 25-31 ms against 61-65 ms.
  const auto fits = [](std::uint64_t n) { return n <= kMostU32; };
  bool as_is = fits(list.counts.all) && fits(list.counts.enabled) && fits(list.counts.disabled) &&
               fits(list.counts.updates) && fits(list.total);
  // Each item is looked at and made side by side (each from its own values alone): one after
  // another, the 10,000 items of the first mods list after a start took 9-16 ms (with the answer's
  // hand-over to the command), side by side 4-8 ms.
  constexpr std::size_t kRun = 256;
  std::vector<std::optional<ModWords>> words(list.items.size());
  if (as_is) {
    platform::for_each_side_by_side(list.items.size(), kRun, [&](std::size_t i) {
      const core::LibraryMod& mod = list.items[i];
      auto found = mod_words(mod);
      if (found && fits(mod.load_order) && texts_read_back(mod)) words[i] = *found;
    });
    as_is = std::all_of(words.begin(), words.end(), [](const auto& w) { return w.has_value(); });
  }
  if (!as_is) return reshape_mods_list_through_text(list);
  ModsListResponse out;
  out.items.resize(list.items.size());
  platform::for_each_side_by_side(list.items.size(), kRun,
                                  [&](std::size_t i) { out.items[i] = ui_mod(std::move(list.items[i]), *words[i]); });
  out.counts = ModCounts{static_cast<std::uint32_t>(list.counts.all), static_cast<std::uint32_t>(list.counts.enabled),
                         static_cast<std::uint32_t>(list.counts.disabled),
                         static_cast<std::uint32_t>(list.counts.updates)};
  out.total = static_cast<std::uint32_t>(list.total);
  return out;
}

namespace {

json::JsonValue version_or_null(const std::optional<platform::Version>& version) {
  return version ? json::JsonValue(version->to_string()) : json::JsonValue(nullptr);
}

template <class T, class Build>
json::JsonValue list_value(const std::vector<T>& items, Build build) {
  json::Array list;
  list.reserve(items.size());
  for (const auto& item : items) list.push_back(build(item));
  return json::JsonValue(std::move(list));
}

// The 24 members of the mod at the top of the detail's value: "verifiedCreator", "scanStatus" and
// "updatePolicy" left out when the core has none, the other absent values null.
void put_detail_mod_members(json::Object& o, const core::LibraryMod& mod) {
  o.insert_or_assign("ref", mod.ref.to_string());
  o.insert_or_assign("source", mod.source == core_types::ModSource::Local ? "local" : "platform");
  o.insert_or_assign("name", mod.name);
  o.insert_or_assign("summary", mod.summary);
  o.insert_or_assign("thumbnailUrl", text_or_null(mod.thumbnail_url));
  o.insert_or_assign("categories", list_value(mod.categories, [](ModCategory category) {
                       return json::JsonValue(std::string(manifest::name_of(category)));
                     }));
  o.insert_or_assign("tags", list_value(mod.tags, [](const std::string& tag) { return json::JsonValue(tag); }));
  o.insert_or_assign("kind", std::string(manifest::name_of(mod.kind)));
  o.insert_or_assign("version", mod.version.to_string());
  o.insert_or_assign("versionId", mod.version_id);
  o.insert_or_assign("enabled", mod.enabled);
  put_compat_field(o, mod.compat);
  o.insert_or_assign("updateAvailable", version_or_null(mod.update_available));
  o.insert_or_assign("pinned", mod.pinned);
  o.insert_or_assign("hasCode", mod.has_code);
  o.insert_or_assign("author", mod.author);
  o.insert_or_assign("sizeBytes", mod.size_bytes);
  o.insert_or_assign("installedAt", core_types::ui_time_text(mod.installed_at));
  o.insert_or_assign("updatedAt", core_types::ui_time_text(mod.updated_at));
  o.insert_or_assign("loadOrder", mod.load_order);
  if (mod.verified_creator) o.insert_or_assign("verifiedCreator", *mod.verified_creator);
  if (mod.scan_status) put_scan_status_field(o, mod.scan_status);
  if (mod.update_policy) put_update_policy_field(o, *mod.update_policy);
  o.insert_or_assign("rollbackTo", version_or_null(mod.rollback_to));
}

json::JsonValue dependency_value(const core::LibraryDependency& dependency) {
  json::Object o;
  o.insert_or_assign("ref", dependency.ref);
  o.insert_or_assign("name", dependency.name);
  o.insert_or_assign("range", dependency.range);
  o.insert_or_assign("relation", std::string(core::dependency_relation_text(dependency.relation)));
  o.insert_or_assign("satisfied", dependency.satisfied);
  o.insert_or_assign("installedVersion", text_or_null(dependency.installed_version));
  return json::JsonValue(std::move(o));
}

json::JsonValue changelog_entry_value(const core::ChangelogEntry& entry) {
  json::Object o;
  o.insert_or_assign("version", entry.version.to_string());
  o.insert_or_assign("date", core_types::ui_time_text(entry.date));
  o.insert_or_assign("notes", entry.notes);
  return json::JsonValue(std::move(o));
}

json::JsonValue option_view_value(const core::ModOption& option) {
  json::Object o;
  o.insert_or_assign("id", option.id);
  o.insert_or_assign("type", option.type);
  o.insert_or_assign("label", option.label);
  o.insert_or_assign("description", text_or_null(option.description));
  o.insert_or_assign("choices", list_value(option.choices, [](const core::ModOption::ChoiceView& choice) {
                       json::Object c;
                       c.insert_or_assign("value", choice.value);
                       c.insert_or_assign("label", choice.label);
                       c.insert_or_assign("description", text_or_null(choice.description));
                       return json::JsonValue(std::move(c));
                     }));
  o.insert_or_assign("value", option_value_value(option.value));
  return json::JsonValue(std::move(o));
}

// The detail as the JSON value that LibraryModDetail reads back, member by member.
json::JsonValue mod_detail_value(const core::LibraryModDetail& detail) {
  json::Object o;
  put_detail_mod_members(o, detail.mod);
  o.insert_or_assign("description", detail.description);
  o.insert_or_assign("heroImageUrl", text_or_null(detail.hero_image_url));
  o.insert_or_assign("dependencies", list_value(detail.dependencies, dependency_value));
  o.insert_or_assign("changelog", list_value(detail.changelog, changelog_entry_value));
  o.insert_or_assign("options", list_value(detail.options, option_view_value));
  o.insert_or_assign("filesCount", detail.files_count);
  o.insert_or_assign("stagingPath", detail.staging_path);
  o.insert_or_assign("notes", text_or_null(detail.notes));
  // The core always lists the profiles that use the mod (an empty list when none does), so the
  // member is never left out.
  o.insert_or_assign("profiles", list_value(detail.profiles, [](const core::ProfileRef& profile) {
                       json::Object p;
                       p.insert_or_assign("id", profile.id);
                       p.insert_or_assign("name", profile.name);
                       return json::JsonValue(std::move(p));
                     }));
  return json::JsonValue(std::move(o));
}

}  // namespace

std::expected<LibraryModDetail, AppError> reshape_mod_detail(const core::LibraryModDetail& detail) {
  auto read = LibraryModDetail::deserialize(mod_detail_value(detail));
  if (!read) return std::unexpected(unexpected_data_shape(read.error()));
  return std::move(*read);
}

std::expected<LoadOrder, AppError> reshape_load_order(const core::LoadOrder& order) {
  json::Array entries;
  entries.reserve(order.entries.size());
  for (const auto& entry : order.entries) {
    json::Object o;
    o.insert_or_assign("position", entry.position);
    o.insert_or_assign("ref", entry.ref.to_string());
    o.insert_or_assign("name", entry.name);
    o.insert_or_assign("version", entry.version);
    o.insert_or_assign("thumbnailUrl", entry.thumbnail_url ? json::JsonValue(*entry.thumbnail_url) : json::JsonValue());
    o.insert_or_assign("enabled", entry.enabled);
    o.insert_or_assign("locked", entry.locked);
    o.insert_or_assign("conflictsWon", entry.conflicts_won);
    o.insert_or_assign("conflictsLost", entry.conflicts_lost);
    entries.emplace_back(std::move(o));
  }
  json::Object value;
  value.insert_or_assign("profileId", order.profile_id);
  value.insert_or_assign("entries", std::move(entries));
  value.insert_or_assign("issues", order_issues_to_value(order.issues));
  return reshape<LoadOrder>(json::JsonValue(std::move(value)));
}

std::expected<std::vector<FileConflict>, AppError> reshape_file_conflicts(
    const std::vector<core_types::FileConflict>& conflicts) {
  auto read = FileConflict::deserialize(FileConflict::to_value_list(conflicts));
  if (!read) return std::unexpected(unexpected_data_shape(read.error()));
  return std::move(*read);
}

std::expected<ModsListResponse, AppError> empty_mods_list() {
  json::Object counts;
  for (const char* key : {"all", "enabled", "disabled", "updates"}) counts.insert_or_assign(key, 0u);
  json::Object answer;
  answer.insert_or_assign("items", json::Array{});
  answer.insert_or_assign("counts", std::move(counts));
  answer.insert_or_assign("total", 0u);
  return reshape<ModsListResponse>(json::JsonValue(std::move(answer)));
}

LibraryStatusMap not_installed_statuses(std::span<const std::string> texts) {
  std::vector<LibraryStatusEntry> entries;
  entries.reserve(texts.size());
  for (const auto& text : texts) entries.emplace_back(text, NotInstalled{});
  return gather_status_entries(std::move(entries));
}

std::expected<LibraryStatusMap, AppError> library_status_answer(const core::LibraryStatusMap& statuses) {
  // The core orders by owner, then slug; the answer by the text "owner/slug" ("ab-c/y" before
  // "ab/x").
  std::vector<LibraryStatusEntry> entries;
  entries.reserve(statuses.size());
  for (const auto& [ref, status] : statuses) {
    auto pair = library_status_to_json(ref, status);
    if (!pair) return std::unexpected(std::move(pair.error()));
    entries.push_back(std::move(*pair));
  }
  return gather_status_entries(std::move(entries));
}

// --- The steps.

std::expected<ModsListResponse, AppError> list_library_mods_blocking(const RealBackend& backend,
                                                                     const core::ModsQuery& query) {
  auto frame = library_frame(backend);
  if (!frame) return std::unexpected(std::move(frame.error()));
  auto list = frame->wired.library_service->list_library_mods(frame->install.id, query);
  if (!list) return core_failure(std::move(list.error()));
  return reshape_mods_list(std::move(*list));
}

std::expected<LibraryModDetail, AppError> get_library_mod_blocking(const RealBackend& backend,
                                                                   const manifest::RefParts& mod_ref) {
  auto frame = library_frame(backend);
  if (!frame) return std::unexpected(std::move(frame.error()));
  auto detail = frame->wired.library_service->get_library_mod(frame->install.id, mod_ref);
  if (!detail) return core_failure(std::move(detail.error()));
  return reshape_mod_detail(*detail);
}

std::expected<LibraryStatusMap, AppError> library_status_of_blocking(const RealBackend& backend,
                                                                  const std::vector<manifest::RefParts>& refs) {
  auto frame = library_frame(backend);
  if (!frame) return std::unexpected(std::move(frame.error()));
  auto statuses = frame->wired.library_service->library_status_of(frame->install.id, refs);
  if (!statuses) return core_failure(std::move(statuses.error()));
  return library_status_answer(*statuses);
}

std::expected<std::filesystem::path, AppError> mod_folder_path_blocking(const RealBackend& backend,
                                                                        const manifest::RefParts& mod_ref) {
  auto frame = library_frame(backend);
  if (!frame) return std::unexpected(std::move(frame.error()));
  auto folder = frame->wired.library_service->mod_folder_path(frame->install.id, mod_ref);
  if (!folder) return core_failure(std::move(folder.error()));
  // The command's opener looks at what stands there before it opens anything.
  return std::move(*folder);
}

std::expected<void, AppError> uninstall_mods_blocking(const RealBackend& backend,
                                                      const std::vector<manifest::RefParts>& refs) {
  auto frame = library_frame(backend);
  if (!frame) return std::unexpected(std::move(frame.error()));
  auto removed = frame->wired.library_service->uninstall_mods(frame->install, refs);
  if (!removed) return core_failure(std::move(removed.error()));
  return {};
}

std::expected<void, AppError> set_mod_options_blocking(const RealBackend& backend, const manifest::RefParts& mod_ref,
                                                       const OptionValues& values) {
  auto frame = library_frame(backend);
  if (!frame) return std::unexpected(std::move(frame.error()));
  // The core keeps the given map as the entry's whole set of values, as its own rule for the
  // profile's entries has it; an option left out falls back to its default. The library
  // operations' account of it speaks of a merge with the stored values. The page always sends
  // every option of the mod, so both come to the same.
  auto stored = core::set_mod_options(frame->wired.ports, frame->install.id, mod_ref, values, std::nullopt);
  if (!stored) return core_failure(std::move(stored.error()));
  return {};
}

std::expected<void, AppError> set_mods_enabled_blocking(const RealBackend& backend,
                                                        const std::vector<manifest::RefParts>& refs, bool enabled,
                                                        const std::optional<std::string>& profile_id) {
  auto frame = library_frame(backend);
  if (!frame) return std::unexpected(std::move(frame.error()));
  auto stored = core::set_mods_enabled(frame->wired.ports, frame->install.id, refs, enabled, profile_id);
  if (!stored) return core_failure(std::move(stored.error()));
  return {};
}

std::expected<void, AppError> pin_mod_version_blocking(const RealBackend& backend, const manifest::RefParts& mod_ref,
                                                       const std::optional<platform::Version>& version) {
  auto frame = library_frame(backend);
  if (!frame) return std::unexpected(std::move(frame.error()));
  auto pinned = frame->wired.library_service->pin_mod_version(frame->install.id, mod_ref, version);
  if (!pinned) return core_failure(std::move(pinned.error()));
  return {};
}

std::expected<void, AppError> set_update_policy_blocking(const RealBackend& backend, const manifest::RefParts& mod_ref,
                                                         UpdatePolicy policy) {
  auto frame = library_frame(backend);
  if (!frame) return std::unexpected(std::move(frame.error()));
  core::UpdatePolicyChoice choice = core::UpdatePolicyChoice::Notify;
  switch (policy) {
    case UpdatePolicy::Auto: choice = core::UpdatePolicyChoice::Auto; break;
    case UpdatePolicy::Notify: choice = core::UpdatePolicyChoice::Notify; break;
    case UpdatePolicy::Never: choice = core::UpdatePolicyChoice::Never; break;
  }
  // "never" pins the mod to the version in use and moves the other profiles to it, as the library
  // service's own policy change does, which never stores "never". The command's account has the
  // opposite rule: it stores "never" in the mod's record as it stores "auto" and "notify", and
  // leaves the profiles alone; the service, which owns the record, is followed. "auto" and
  // "notify" store the policy and remove any pin.
  auto stored = frame->wired.library_service->set_update_policy(frame->install.id, mod_ref, choice);
  if (!stored) return core_failure(std::move(stored.error()));
  return {};
}

namespace {

std::expected<LoadOrder, AppError> load_order_answer(core_types::CoreResult<core::LoadOrder> order) {
  if (!order) return core_failure(std::move(order.error()));
  return reshape_load_order(*order);
}

}  // namespace

std::expected<LoadOrder, AppError> get_load_order_blocking(const RealBackend& backend,
                                                           const std::optional<std::string>& profile_id) {
  auto frame = library_frame(backend);
  if (!frame) return std::unexpected(std::move(frame.error()));
  return load_order_answer(core::get_load_order(frame->wired.ports, frame->install.id, profile_id));
}

std::expected<LoadOrder, AppError> move_load_order_entry_blocking(const RealBackend& backend,
                                                                  const manifest::RefParts& mod_ref,
                                                                  std::uint32_t position) {
  auto frame = library_frame(backend);
  if (!frame) return std::unexpected(std::move(frame.error()));
  const std::size_t index = position == 0 ? 0 : static_cast<std::size_t>(position) - 1;
  return load_order_answer(core::move_load_order_entry(frame->wired.ports, frame->install.id, mod_ref, index));
}

std::expected<LoadOrder, AppError> auto_sort_load_order_blocking(const RealBackend& backend) {
  auto frame = library_frame(backend);
  if (!frame) return std::unexpected(std::move(frame.error()));
  return load_order_answer(core::auto_sort_load_order(frame->wired.ports, frame->install.id));
}

std::expected<LoadOrder, AppError> set_load_order_lock_blocking(const RealBackend& backend,
                                                                const manifest::RefParts& mod_ref, bool locked) {
  auto frame = library_frame(backend);
  if (!frame) return std::unexpected(std::move(frame.error()));
  return load_order_answer(core::set_load_order_locked(frame->wired.ports, frame->install.id, mod_ref, locked));
}

std::expected<std::vector<FileConflict>, AppError> profile_conflicts_blocking(
    const RealBackend& backend, const std::optional<std::string>& profile_id) {
  auto frame = library_frame(backend);
  if (!frame) return std::unexpected(std::move(frame.error()));
  auto conflicts = frame->wired.deploy->compute_profile_conflicts(frame->install, profile_id);
  if (!conflicts) return core_failure(std::move(conflicts.error()));
  return reshape_file_conflicts(conflicts->conflicts);
}

// --- The compatibility vote.

std::vector<manifest::CommunityReports> merged_community_reports(std::vector<manifest::CommunityReports> stored,
                                                                 const manifest::CommunityReports& answer) {
  std::erase_if(stored, [&](const manifest::CommunityReports& entry) {
    return manifest::build_versions_equal(entry.build, answer.build);
  });
  stored.push_back(answer);
  // The build order ignores trailing zero components (1.0.2.0 and 1.0.2 are one build).
  std::stable_sort(stored.begin(), stored.end(),
                   [](const manifest::CommunityReports& a, const manifest::CommunityReports& b) {
                     return a.build < b.build;
                   });
  return stored;
}

namespace {

constexpr std::string_view kNotFromCatalogue = "Only mods installed from Quorvel can be rated for compatibility.";

}  // namespace

std::expected<core_types::social_reply::CompatReport, AppError> mod_compat_report_blocking(const CompatContext& context, const std::string& install_id,
                                                           const manifest::RefParts& mod_ref, bool works) {
  const core::CorePorts& ports = context.ports;
  // 1. Only a signed-in user votes; offline grace cannot reach the service.
  const core::SessionState session = context.auth->state();
  if (std::holds_alternative<core::session_state::OfflineGrace>(session)) {
    return core_failure(core_types::CoreError::offline("this needs a connection to the platform"));
  }
  if (!std::holds_alternative<core::session_state::SignedIn>(session)) {
    return core_failure(core_types::CoreError::not_signed_in());
  }
  // 2. The install's library with the game's definition.
  auto definition = ports.gsd->definition_for(core::kGameId);
  if (!definition) return core_failure(std::move(definition.error()));
  auto library = core::load_install_context(*ports.repo, install_id, *definition);
  if (!library) return core_failure(std::move(library.error()));
  // 3. The build voted on.
  if (!library->install.build_version) {
    return std::unexpected(AppError{ErrorCode::Validation,
                                    "Your game build isn't identified yet, so there's nothing to vote on. Launch "
                                    "the game once, then try again.",
                                    std::nullopt});
  }
  const manifest::BuildVersion build = *library->install.build_version;
  // 4. The mod, 5. its version in use: the profile's, else the newest installed.
  const auto mod = std::find_if(library->mods.begin(), library->mods.end(),
                                [&](const core_types::StoredMod& m) { return m.mod_ref == mod_ref; });
  if (mod == library->mods.end()) return core_failure(core_types::CoreError::not_found("mod", mod_ref.to_string()));
  const core_types::StoredVersion* version =
      core_types::version_for_entry(library->versions, mod_ref, core_types::profile_entry_for(library->profile, mod_ref));
  if (version == nullptr || mod->source == core_types::ModSource::Local || core_types::is_local_version_id(version->id)) {
    return std::unexpected(AppError{ErrorCode::Validation, std::string(kNotFromCatalogue), std::nullopt});
  }
  const std::string version_id = version->id;
  // 6. The vote.
  auto reply = core::wait_platform_task(ports.api->social(core::social::CompatReport{version_id, build, works}));
  if (!reply) return core_failure(std::move(reply.error()));
  const auto* tally = std::get_if<core_types::social_reply::CompatReport>(&*reply);
  if (tally == nullptr) return core_failure(core_types::CoreError::internal("unexpected answer to a compatibility vote"));
  const manifest::CommunityReports counted{tally->build, tally->votes_up, tally->votes_down};
  // 7, 8. The tally joins the version's stored catalogue data. The record is read again inside the
  // transaction that writes it, and only its community list changes: writing back the copy read
  // before the request would undo a catalogue refresh of its other members that landed while the
  // vote was under way, losing the newer data. A version removed meanwhile is the save's not-found.
  auto saved = ports.repo->transaction([&](core_types::LibraryRepo& tx) -> core_types::CoreResult<void> {
    auto current = tx.get_version(install_id, version_id);
    if (!current) return std::unexpected(current.error());
    core_types::RemoteMeta meta;
    if (*current && (*current)->remote_meta) meta = *(*current)->remote_meta;
    meta.community = merged_community_reports(std::move(meta.community), counted);
    return tx.set_remote_meta(install_id, version_id, meta);
  });
  if (!saved) return core_failure(std::move(saved.error()));
  // 9. The page learns of the change. The change of an install's library as a whole carries a
  // profile, not references: a change of named mods is ModsChanged, which reaches the page as the
  // same "library://changed" with these references.
  if (ports.events) ports.events->forward_core_event(core::ModsChanged{install_id, {mod_ref}});
  return *tally;
}

}  // namespace qv::backend
