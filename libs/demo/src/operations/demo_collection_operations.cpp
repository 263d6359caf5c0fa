// The demo's collections: the user's own ones (create, update, add mods, delete, publish a
// profile, list, show) kept in the demo state, and the install of a shared collection link,
// whose mods are picked from the link, as a job that ends with a new profile.
#include "qv/backend/backend_records.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "qv/backend/real_backend/service_endpoints.hpp"
#include "qv/backend/shared/user_text.hpp"
#include "qv/backend/shared/value_writers.hpp"
#include "qv/backend/social/collection_answers.hpp"
#include "qv/demo/demo_backend.hpp"
#include "qv/demo/demo_collections.hpp"
#include "qv/demo/demo_ids.hpp"
#include "qv/demo/demo_jobs.hpp"
#include "qv/demo/demo_texts.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::demo {

using backend::AsyncResult;
using backend::ErrorCode;

namespace {

constexpr std::size_t kMaxCollectionNameChars = 80;

std::expected<std::string, AppError> collection_name(std::string_view name) {
  return backend::validate_required_text(backend::collapse_white_space(name), "Collection name", kMaxCollectionNameChars);
}

std::string collection_id_of(std::string_view seed) { return "col_" + hash12(seed); }

backend::MyCollection my_collection(const DemoCollection& collection) {
  return {collection.id, collection.name, collection.description, collection.visibility,
          static_cast<std::uint32_t>(collection.items.size()), collection.updated_at};
}

}  // namespace

AsyncResult<backend::CreatedCollection> DemoBackend::collections_create(std::string name, std::optional<std::string> description,
                                                                        backend::CollectionVisibility visibility,
                                                                        std::vector<backend::CollectionItemInput> items) {
  if (auto user = require_online_user(); !user) co_return std::unexpected(std::move(user.error()));
  auto checked_name = collection_name(name);
  if (!checked_name) co_return std::unexpected(std::move(checked_name.error()));
  auto checked_description = check_collection_description(description);
  if (!checked_description) co_return std::unexpected(std::move(checked_description.error()));
  auto checked_items = DemoState::resolve_collection_items(std::move(items));
  if (!checked_items) co_return std::unexpected(std::move(checked_items.error()));
  DemoCollection collection;
  {
    auto locked = lock_state();
    const std::string now = demo_now_text();
    auto& collections = locked->social.collections;
    collection = {collection_id_of(fmt::format("{}|{}|{}", *checked_name, now, collections.size())), std::move(*checked_name),
                  std::move(*checked_items), now, std::move(*checked_description), visibility};
    collections.insert(collections.begin(), collection);
  }
  co_return backend::CreatedCollection{collection.id};
}

AsyncResult<void> DemoBackend::collections_update(std::string id, std::string name, std::optional<std::string> description,
                                                  backend::CollectionVisibility visibility,
                                                  std::optional<std::vector<backend::CollectionItemInput>> items) {
  if (auto user = require_online_user(); !user) co_return std::unexpected(std::move(user.error()));
  auto checked_name = collection_name(name);
  if (!checked_name) co_return std::unexpected(std::move(checked_name.error()));
  auto checked_description = check_collection_description(description);
  if (!checked_description) co_return std::unexpected(std::move(checked_description.error()));
  std::optional<std::vector<backend::CollectionItemInput>> checked_items;
  if (items) {
    auto resolved = DemoState::resolve_collection_items(std::move(*items));
    if (!resolved) co_return std::unexpected(std::move(resolved.error()));
    checked_items = std::move(*resolved);
  }
  {
    auto locked = lock_state();
    auto found = find_demo_collection(locked->social.collections, id);
    if (!found) co_return std::unexpected(std::move(found.error()));
    DemoCollection& collection = **found;
    collection.name = std::move(*checked_name);
    collection.description = std::move(*checked_description);
    collection.visibility = visibility;
    if (checked_items) collection.items = std::move(*checked_items);
    const std::string touched = collection.id;
    DemoState::touch_collection(locked->social.collections, touched);
  }
  co_return std::expected<void, AppError>{};
}

AsyncResult<backend::CollectionItemsAdded> DemoBackend::collections_add_items(std::string id,
                                                                              std::vector<backend::CollectionItemInput> items) {
  if (auto user = require_online_user(); !user) co_return std::unexpected(std::move(user.error()));
  std::uint32_t added = 0;
  {
    auto locked = lock_state();
    auto found = find_demo_collection(locked->social.collections, id);
    if (!found) co_return std::unexpected(std::move(found.error()));
    DemoCollection& collection = **found;
    auto checked = DemoState::resolve_collection_items(std::move(items));
    if (!checked) co_return std::unexpected(std::move(checked.error()));
    std::erase_if(*checked, [&](const backend::CollectionItemInput& item) {
      return std::ranges::any_of(collection.items, [&](const backend::CollectionItemInput& k) { return k.mod_ref == item.mod_ref; });
    });
    if (collection.items.size() + checked->size() > kMaxCollectionItems) {
      co_return std::unexpected(demo_error(ErrorCode::Validation, "Collections hold at most 500 mods."));
    }
    added = static_cast<std::uint32_t>(checked->size());
    std::ranges::move(*checked, std::back_inserter(collection.items));
    if (added > 0) {
      const std::string touched = collection.id;
      DemoState::touch_collection(locked->social.collections, touched);
    }
  }
  co_return backend::CollectionItemsAdded{added};
}

AsyncResult<void> DemoBackend::collections_delete(std::string id) {
  if (auto user = require_online_user(); !user) co_return std::unexpected(std::move(user.error()));
  {
    auto locked = lock_state();
    auto found = find_demo_collection(locked->social.collections, id);
    if (!found) co_return std::unexpected(std::move(found.error()));
    const std::string removed = (*found)->id;
    std::erase_if(locked->social.collections, [&](const DemoCollection& c) { return c.id == removed; });
  }
  co_return std::expected<void, AppError>{};
}

AsyncResult<backend::PublishedCollection> DemoBackend::collections_publish(std::string profile_id, std::string name,
                                                                           std::optional<std::string> description,
                                                                           backend::CollectionVisibility visibility,
                                                                           std::optional<std::string> collection_id) {
  if (auto user = require_online_user(); !user) co_return std::unexpected(std::move(user.error()));
  auto checked_name = backend::validate_required_text(name, "Collection name", kMaxCollectionNameChars);
  if (!checked_name) co_return std::unexpected(std::move(checked_name.error()));
  auto checked_description = check_collection_description(description);
  if (!checked_description) co_return std::unexpected(std::move(checked_description.error()));
  std::string published_id;
  {
    auto locked = lock_state();
    const DemoProfile* profile = locked->find_profile(profile_id);
    if (profile == nullptr) co_return std::unexpected(demo_profile_not_found());
    if (!std::ranges::any_of(profile->entries, &DemoProfileEntry::enabled)) {
      co_return std::unexpected(demo_error(ErrorCode::Validation, "Enable at least one mod in this profile first."));
    }
    std::vector<backend::CollectionItemInput> items;
    for (const auto& entry : profile->entries) {
      if (!entry.enabled) continue;
      const DemoMod* mod = locked->find_library_mod(entry.ref);
      if (mod == nullptr || mod->mod.source == backend::ModSource::Local) continue;
      items.push_back({mod->mod.ref, mod->mod.version_id, mod->mod.version, std::nullopt});
    }
    auto checked_items = DemoState::resolve_collection_items(std::move(items));
    if (!checked_items) co_return std::unexpected(std::move(checked_items.error()));
    auto& collections = locked->social.collections;
    const std::string now = demo_now_text();
    if (!collection_id || platform::trim(*collection_id).empty()) {
      DemoCollection collection{collection_id_of(fmt::format("{}|{}|{}", profile_id, *checked_name, now)), std::move(*checked_name),
                                std::move(*checked_items), now, std::move(*checked_description), visibility};
      published_id = collection.id;
      collections.insert(collections.begin(), std::move(collection));
    } else {
      auto found = find_demo_collection(collections, *collection_id);
      if (!found) co_return std::unexpected(std::move(found.error()));
      DemoCollection& collection = **found;
      collection.name = std::move(*checked_name);
      collection.description = std::move(*checked_description);
      collection.visibility = visibility;
      collection.items = std::move(*checked_items);
      published_id = collection.id;
      DemoState::touch_collection(collections, published_id);
    }
  }
  std::string url = fmt::format("{}/collections/{}", backend::kBuiltInSiteOrigin, published_id);
  co_return backend::PublishedCollection{std::move(published_id), std::move(url)};
}

AsyncResult<std::vector<backend::MyCollection>> DemoBackend::collections_mine() {
  if (auto user = require_online_user(); !user) co_return std::unexpected(std::move(user.error()));
  std::vector<backend::MyCollection> out;
  {
    auto locked = lock_state();
    for (const auto& collection : locked->social.collections) out.push_back(my_collection(collection));
  }
  co_return out;
}

AsyncResult<json::JsonValue> DemoBackend::collection_get(std::string id) {
  auto user = require_online_user();
  if (!user) co_return std::unexpected(std::move(user.error()));
  const std::string handle = user->handle.value_or("me");
  json::Object owner{{"handle", json::JsonValue(handle)},
                     {"displayName", json::JsonValue(user->display_name.value_or(handle))},
                     {"avatarUrl", user->avatar_url ? json::JsonValue(*user->avatar_url) : json::JsonValue()},
                     {"verified", json::JsonValue(false)},
                     {"kind", json::JsonValue("user")}};
  json::JsonValue out;
  {
    auto locked = lock_state();
    auto found = find_demo_collection(locked->social.collections, id);
    if (!found) co_return std::unexpected(std::move(found.error()));
    const DemoCollection& collection = **found;
    json::Array items;
    std::uint64_t position = 0;
    for (const auto& item : collection.items) {
      const DemoMod* mod = locked->find_library_mod(item.mod_ref);
      if (mod == nullptr) {
        if (auto listed = locked->catalog.find(item.mod_ref); listed != locked->catalog.end()) mod = &listed->second;
      }
      json::Object row{{"position", json::JsonValue(position++)},
                       {"mod", collection_item_mod_view(item, mod)},
                       {"versionId", json::JsonValue(item.version_id)},
                       {"version", json::JsonValue(item.version)}};
      if (item.options) {
        json::Object options;
        for (const auto& [key, value] : *item.options) options.insert_or_assign(key, value);
        row.insert_or_assign("options", json::JsonValue(std::move(options)));
      }
      items.emplace_back(std::move(row));
    }
    out = json::JsonValue(json::Object{{"id", json::JsonValue(collection.id)},
                                   {"name", json::JsonValue(collection.name)},
                                   {"description", collection.description ? json::JsonValue(*collection.description) : json::JsonValue()},
                                   {"owner", json::JsonValue(std::move(owner))},
                                   {"visibility", backend::visibility_to_json(collection.visibility)},
                                   {"items", json::JsonValue(std::move(items))},
                                   {"updatedAt", json::JsonValue(collection.updated_at)}});
  }
  co_return out;
}

AsyncResult<backend::InstallPlan> DemoBackend::collection_install_plan(std::string collection_id) {
  if (auto user = require_online_user(); !user) co_return std::unexpected(std::move(user.error()));
  auto id = check_collection_id(collection_id);
  if (!id) co_return std::unexpected(std::move(id.error()));
  backend::InstallPlan plan;
  {
    auto locked = lock_state();
    if (auto active = locked->require_active_install(); !active) co_return std::unexpected(std::move(active.error()));
    plan = locked->plan_install(demo_collection_picks(*locked, *id));
  }
  co_return plan;
}

AsyncResult<backend::JobStarted> DemoBackend::collection_install(std::string collection_id, std::optional<std::string> plan_id,
                                                                 bool code_consent) {
  if (auto user = require_online_user(); !user) co_return std::unexpected(std::move(user.error()));
  auto id = check_collection_id(collection_id);
  if (!id) co_return std::unexpected(std::move(id.error()));
  TakenInstallPlan taken;
  {
    auto locked = lock_state();
    if (auto active = locked->require_active_install(); !active) co_return std::unexpected(std::move(active.error()));
    std::string used = plan_id.value_or(std::string());
    if (platform::trim(used).empty()) used = locked->plan_install(demo_collection_picks(*locked, *id)).plan_id;
    auto took = locked->take_install_plan(used, code_consent);
    if (!took) co_return std::unexpected(std::move(took.error()));
    taken = std::move(*took);
  }
  std::vector<std::pair<DemoMod, DownloadCompletion>> queued;
  for (auto& mod : taken.entries) {
    DownloadCompletion completion = download_completion::InstallDisabled{mod};
    queued.emplace_back(std::move(mod), std::move(completion));
  }
  // The job checks and enables the plan's roots (the collection's mods) and reports the refs of
  // all the plan's items as changed, as the job's own rule has it; the collection install's rule
  // would hand it the item refs to check and the downloaded mods' refs to report.
  DemoCollectionInstall input{queue_downloads(std::move(queued)), std::move(taken.roots), std::move(*id),
                              std::move(taken.refs)};
  // The job id is made by the job start, as every demo job's is: "job_" and the UUID's 32 digits
  // without hyphens (not the hyphenated UUID text).
  std::string job = start_demo_job(*this, backend::JobKind::install, [input = std::move(input)](DemoJobRun run) mutable {
    return demo_collection_install_job(std::move(run), std::move(input));
  });
  co_return backend::JobStarted{std::move(job)};
}

}  // namespace qv::demo
