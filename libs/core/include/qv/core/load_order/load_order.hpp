#pragma once
// The load order of a profile: read it with its file-conflict counts and issues, move an entry,
// lock or unlock one, and sort the whole order automatically.

#include <memory>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qv/core/core_ports.hpp"
#include "qv/core/load_order/load_order_rules.hpp"

namespace qv::core {

struct LoadOrderEntry {
  std::uint64_t position = 0;  // from 1
  manifest::RefParts ref;
  std::string name;     // the reference text when the version is gone
  std::string version;  // empty when the version is gone
  std::optional<std::string> thumbnail_url;
  bool enabled = false;
  bool locked = false;
  std::uint64_t conflicts_won = 0;
  std::uint64_t conflicts_lost = 0;
  bool operator==(const LoadOrderEntry&) const = default;
};

struct LoadOrder {
  std::string profile_id;
  std::vector<LoadOrderEntry> entries;
  std::vector<LoadOrderIssue> issues;
  bool operator==(const LoadOrder&) const = default;
};

// One entry's installed version with its files, as the library's repository shares them (never
// null); none when the library no longer has it.
struct LoadOrderSlot {
  std::shared_ptr<const VersionRecord> version;
  std::shared_ptr<const std::vector<VersionFile>> files;
};

struct LoadOrderContext {
  ProfileRecord profile;
  std::vector<std::optional<LoadOrderSlot>> versions;  // one per entry, same order
};

CoreResult<LoadOrderContext> load_load_order_context(const CorePorts& ports, const std::string& install_id,
                                                     const std::optional<std::string>& profile_id);
std::vector<LoadOrderItem> load_order_items_of(const LoadOrderContext& context);
// Stamps the profile with the clock's time, stores it through the ports' repository and announces
// the change of the profile through the ports' event sink.
CoreResult<void> save_profile_and_notify(const CorePorts& ports, StoredProfile& profile);
LoadOrder build_load_order(const LoadOrderContext& context, std::vector<LoadOrderIssue> issues);

// The load order of the profile (the install's active one without an id); writes nothing.
CoreResult<LoadOrder> get_load_order(const CorePorts& ports, const std::string& install_id,
                                     const std::optional<std::string>& profile_id);
// Moves the mod's entry of the active profile to the 0-based index (past the end: last). A locked
// entry is refused with Conflict "{} is locked in place. Unlock it to move it." and nothing is written.
CoreResult<LoadOrder> move_load_order_entry(const CorePorts& ports, const std::string& install_id,
                                            const manifest::RefParts& mod_ref, std::size_t index);
// Sets the entry's locked flag to the wanted value; the load order commands call it
// `set_load_order_lock`.
CoreResult<LoadOrder> set_load_order_locked(const CorePorts& ports, const std::string& install_id,
                                            const manifest::RefParts& mod_ref, bool locked);
// Sorts the active profile; saves only when the order changed.
CoreResult<LoadOrder> auto_sort_load_order(const CorePorts& ports, const std::string& install_id);

}  // namespace qv::core
