#pragma once
// A read-only perfect-hash map generated at build time: one SipHash-1-3 (128-bit output, keys
// k0 = 0 and k1 = the map's hash key) over the key's length as 8 little-endian bytes followed by
// its bytes gives g, f1 and f2; the displacement pair (d1, d2) at g mod pairs gives the slot
// (d2 + f1 * d1 + f2) mod 2^32 mod entries. A lookup compares one key and allocates nothing.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::shell_core {

struct PerfectHashes {
  std::uint32_t g;
  std::uint32_t f1;
  std::uint32_t f2;
};

PerfectHashes perfect_hashes(std::uint64_t hash_key, std::string_view key);

using Displacement = std::pair<std::uint32_t, std::uint32_t>;

inline std::size_t perfect_slot(const PerfectHashes& h, std::span<const Displacement> pairs, std::size_t entries) {
  const auto& [d1, d2] = pairs[h.g % pairs.size()];
  return static_cast<std::uint32_t>(d2 + h.f1 * d1 + h.f2) % entries;
}

// `Entry` has a member `key` (std::string_view).
template <class Entry>
struct PerfectHashMap {
  std::uint64_t hash_key = 0;
  std::span<const Displacement> displacements;
  std::span<const Entry> entries;

  const Entry* find(std::string_view key) const {
    if (displacements.empty() || entries.empty()) return nullptr;
    const Entry& e = entries[perfect_slot(perfect_hashes(hash_key, key), displacements, entries.size())];
    return e.key == key ? &e : nullptr;
  }
};

// What a generator needs to lay out a map: the hash key, the displacement pairs and, for each
// slot, the index of the key that stands there.
struct PerfectHashLayout {
  std::uint64_t hash_key = 0;
  std::vector<Displacement> displacements;
  std::vector<std::size_t> slot_to_key;
};

// Finds a layout for distinct keys (at least one), trying hash keys from `seed` on.
PerfectHashLayout build_perfect_hash(std::span<const std::string_view> keys, std::uint64_t seed = 0x51f15e5eedULL);

}  // namespace qv::shell_core
