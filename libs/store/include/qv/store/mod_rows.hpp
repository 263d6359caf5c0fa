// Rows of the table mod.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "qv/store/core_enums.hpp"
#include "qv/store/library_db.hpp"

namespace qv::store {

inline constexpr std::string_view kModColumns =
    "id, install_id, owner, slug, source, name, categories, update_policy, pinned_version, notes, created_at, "
    "updated_at";

struct ModRow {
  std::int64_t id = 0;
  std::string install_id;
  std::string owner;
  std::string slug;
  core_types::ModSource source = core_types::ModSource::Local;
  std::string name;
  std::vector<std::string> categories;
  core_types::UpdatePolicy update_policy = core_types::UpdatePolicy::Notify;
  std::optional<std::string> pinned_version;
  std::optional<std::string> notes;
  UtcTime created_at{};
  UtcTime updated_at{};

  // "owner/slug", the key mods are ordered by.
  std::string reference_text() const { return owner + "/" + slug; }
};

StoreResult<std::optional<ModRow>> load_mod_row(Connection& conn, std::int64_t id);
StoreResult<std::optional<ModRow>> find_mod_row(Connection& conn, const std::string& install_id,
                                                const std::string& owner, const std::string& slug);
// The install's mods, ordered by name (case ignored), then id.
StoreResult<std::vector<ModRow>> query_install_mod_rows(Connection& conn, const std::string& install_id);
// The same rows in no set order, for readers that look them up by id.
StoreResult<std::vector<ModRow>> scan_install_mod_rows(Connection& conn, const std::string& install_id);
// Inserts the mod, or updates source, name, categories and updated_at of the existing reference.
StoreResult<ModRow> upsert_mod_row(Connection& conn, const std::string& install_id, const std::string& owner,
                                   const std::string& slug, core_types::ModSource source, const std::string& name,
                                   const std::vector<std::string>& categories, UtcTime now);
StoreResult<void> update_mod_policy(Connection& conn, std::int64_t id, core_types::UpdatePolicy policy,
                                    const std::optional<std::string>& pinned_version, UtcTime now);
StoreResult<void> update_mod_notes(Connection& conn, std::int64_t id, const std::optional<std::string>& notes,
                                   UtcTime now);
StoreResult<bool> delete_mod_row(Connection& conn, std::int64_t id);

// Orders items by the byte order of their "owner/slug" key, each key built once.
template <class T, class KeyOf>
void sort_by_reference(std::vector<T>& items, KeyOf key_of) {
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) keys.emplace_back(key_of(items[i]), i);
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<T> sorted;
  sorted.reserve(items.size());
  for (auto& k : keys) sorted.push_back(std::move(items[k.second]));
  items = std::move(sorted);
}

}  // namespace qv::store
