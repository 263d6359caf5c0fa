#include "qv/core/load_order/load_order.hpp"

#include <string>
#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "qv/core/load_order/load_order_sort.hpp"
#include "qv/core/library/lookups.hpp"
#include "qv/core/deploy/mod_file_collection.hpp"
#include "qv/core/library/transaction_runner.hpp"

namespace qv::core {

namespace {

CoreResult<std::size_t> find_entry(const LoadOrderContext& context, const manifest::RefParts& mod_ref) {
  const auto& entries = context.profile.entries;
  auto found = std::find_if(entries.begin(), entries.end(), [&](const ProfileEntry& e) { return e.mod_ref == mod_ref; });
  if (found == entries.end()) return std::unexpected(CoreError::not_found("Mod in profile", mod_ref.to_string()));
  return static_cast<std::size_t>(found - entries.begin());
}

LoadOrder evaluated(const LoadOrderContext& context) {
  const auto items = load_order_items_of(context);
  return build_load_order(context, evaluate_load_order(items));
}

// What a change of the order did: whether the profile is to be stored, and the issues when the
// change found them itself (otherwise the rules are evaluated over the new order).
struct OrderChange {
  bool store = true;
  std::optional<std::vector<LoadOrderIssue>> issues;
};

// Keeps the events of a transaction's work until the transaction has committed.
class HeldEvents final : public CoreEventSink {
 public:
  void forward_core_event(CoreEvent event) override { held.push_back(std::move(event)); }
  std::vector<CoreEvent> held;
};

// Reads the active profile's order, lets `change` edit it and stores it, all in one library
// transaction, so that two changes made at once both land; the event goes out after the commit.
template <class Change>
CoreResult<LoadOrder> change_active_order(const CorePorts& ports, const std::string& install_id, Change change) {
  auto held = std::make_shared<HeldEvents>();
  auto order = run_in_transaction<LoadOrder>(*ports.repo, [&](LibraryRepo& tx) -> CoreResult<LoadOrder> {
    CorePorts bound = ports;
    bound.repo = std::shared_ptr<LibraryRepo>(std::shared_ptr<void>(), &tx);
    bound.events = held;
    auto context = load_load_order_context(bound, install_id, std::nullopt);
    if (!context) return std::unexpected(context.error());
    CoreResult<OrderChange> outcome = change(*context);
    if (!outcome) return std::unexpected(outcome.error());
    if (outcome->store) {
      if (auto saved = save_profile_and_notify(bound, context->profile); !saved) return std::unexpected(saved.error());
    }
    if (outcome->issues) return build_load_order(*context, std::move(*outcome->issues));
    return evaluated(*context);
  });
  if (order) {
    for (auto& event : held->held) ports.events->forward_core_event(std::move(event));
  }
  return order;
}

}  // namespace

CoreResult<LoadOrderContext> load_load_order_context(const CorePorts& ports, const std::string& install_id,
                                                     const std::optional<std::string>& profile_id) {
  auto profile = resolve_profile_for_install(*ports.repo, install_id, profile_id);
  if (!profile) return std::unexpected(profile.error());
  LoadOrderContext context{std::move(*profile), {}};
  context.versions.reserve(context.profile.entries.size());
  std::vector<std::string> ids;
  ids.reserve(context.profile.entries.size());
  for (const auto& entry : context.profile.entries) ids.push_back(entry.version_id);
  // One shared read for all entries rather than a get_version and a list_version_files call per
  // entry: the same records, at 10,000 mods 35-52 ms against 242-302 ms for load_order_get (the
  // figure at LibraryRepo::shared_versions).
  auto records = ports.repo->shared_versions(context.profile.install_id, ids, true);
  if (!records) return std::unexpected(records.error());
  for (auto& record : *records) {
    if (!record.version) {
      context.versions.emplace_back();
      continue;
    }
    context.versions.emplace_back(LoadOrderSlot{std::move(record.version), std::move(record.files)});
  }
  return context;
}

std::vector<LoadOrderItem> load_order_items_of(const LoadOrderContext& context) {
  std::vector<LoadOrderInput> inputs;
  inputs.reserve(context.profile.entries.size());
  for (std::size_t i = 0; i < context.profile.entries.size(); ++i) {
    const auto& entry = context.profile.entries[i];
    const auto& slot = context.versions[i];
    inputs.push_back(LoadOrderInput{entry.mod_ref, entry.locked, slot ? &slot->version->manifest : nullptr});
  }
  return build_load_order_items(inputs);
}

CoreResult<void> save_profile_and_notify(const CorePorts& ports, StoredProfile& profile) {
  profile.updated_at = ports.clock->now();
  if (auto saved = ports.repo->save_profile(profile); !saved) return saved;
  ports.events->forward_core_event(LibraryChanged{profile.install_id, profile.id});
  return {};
}

LoadOrder build_load_order(const LoadOrderContext& context, std::vector<LoadOrderIssue> issues) {
  std::vector<VersionView> views;
  for (std::size_t i = 0; i < context.profile.entries.size(); ++i) {
    const auto& entry = context.profile.entries[i];
    const auto& slot = context.versions[i];
    if (entry.enabled && slot) views.push_back(VersionView{slot->version.get(), slot->files.get(), &entry.options, slot->version, slot->files});
  }
  const auto collected = collect_mod_files(views, FilesWanted::ConflictsOnly);
  const auto counts = conflict_counts(collected.conflicts);

  LoadOrder order;
  order.profile_id = context.profile.id;
  order.entries.reserve(context.profile.entries.size());
  for (std::size_t i = 0; i < context.profile.entries.size(); ++i) {
    const auto& entry = context.profile.entries[i];
    const auto& slot = context.versions[i];
    LoadOrderEntry row;
    row.position = i + 1;
    row.ref = entry.mod_ref;
    row.enabled = entry.enabled;
    row.locked = entry.locked;
    if (slot) {
      row.name = slot->version->manifest.name;
      row.version = slot->version->version.to_string();
      if (slot->version->remote_meta) row.thumbnail_url = slot->version->remote_meta->thumbnail_url;
      if (entry.enabled) {
        if (auto c = counts.find(entry.mod_ref); c != counts.end()) {
          row.conflicts_won = c->second.won;
          row.conflicts_lost = c->second.lost;
        }
      }
    } else {
      row.name = entry.mod_ref.to_string();
    }
    order.entries.push_back(std::move(row));
  }
  order.issues = std::move(issues);
  return order;
}

CoreResult<LoadOrder> get_load_order(const CorePorts& ports, const std::string& install_id,
                                     const std::optional<std::string>& profile_id) {
  auto context = load_load_order_context(ports, install_id, profile_id);
  if (!context) return std::unexpected(context.error());
  return evaluated(*context);
}

CoreResult<LoadOrder> move_load_order_entry(const CorePorts& ports, const std::string& install_id,
                                            const manifest::RefParts& mod_ref, std::size_t index) {
  return change_active_order(ports, install_id, [&](LoadOrderContext& context) -> CoreResult<OrderChange> {
    auto at = find_entry(context, mod_ref);
    if (!at) return std::unexpected(at.error());
    auto& entries = context.profile.entries;
    if (entries[*at].locked) {
      return std::unexpected(CoreError::conflict(fmt::format("{} is locked in place. Unlock it to move it.", mod_ref)));
    }
    ProfileEntry entry = std::move(entries[*at]);
    auto slot = std::move(context.versions[*at]);
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(*at));
    context.versions.erase(context.versions.begin() + static_cast<std::ptrdiff_t>(*at));
    const auto place = static_cast<std::ptrdiff_t>(std::min(index, entries.size()));
    entries.insert(entries.begin() + place, std::move(entry));
    context.versions.insert(context.versions.begin() + place, std::move(slot));
    return OrderChange{};
  });
}

CoreResult<LoadOrder> set_load_order_locked(const CorePorts& ports, const std::string& install_id,
                                            const manifest::RefParts& mod_ref, bool locked) {
  return change_active_order(ports, install_id, [&](LoadOrderContext& context) -> CoreResult<OrderChange> {
    auto at = find_entry(context, mod_ref);
    if (!at) return std::unexpected(at.error());
    context.profile.entries[*at].locked = locked;
    return OrderChange{};
  });
}

CoreResult<LoadOrder> auto_sort_load_order(const CorePorts& ports, const std::string& install_id) {
  return change_active_order(ports, install_id, [](LoadOrderContext& context) -> CoreResult<OrderChange> {
    AutoSortResult sorted = sort_load_order(load_order_items_of(context));
    if (sorted.changed) {
      auto& entries = context.profile.entries;
      // Each reference of the sorted order takes the first entry of that mod not taken yet.
      std::map<manifest::RefParts, std::deque<std::size_t>> places;
      for (std::size_t i = 0; i < entries.size(); ++i) places[entries[i].mod_ref].push_back(i);
      std::vector<ProfileEntry> new_entries;
      std::vector<std::optional<LoadOrderSlot>> new_versions;
      new_entries.reserve(entries.size());
      new_versions.reserve(entries.size());
      for (const auto& ref : sorted.order) {
        auto found = places.find(ref);
        if (found == places.end() || found->second.empty()) continue;
        const std::size_t i = found->second.front();
        found->second.pop_front();
        new_entries.push_back(std::move(entries[i]));
        new_versions.push_back(std::move(context.versions[i]));
      }
      entries = std::move(new_entries);
      context.versions = std::move(new_versions);
    }
    return OrderChange{sorted.changed, std::move(sorted.issues)};
  });
}

}  // namespace qv::core
