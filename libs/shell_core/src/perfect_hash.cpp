#include "qv/shell_core/perfect_hash.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <numeric>

namespace qv::shell_core {

namespace {

struct SipState {
  std::uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }
  void compress(std::uint64_t m) {
    v3 ^= m;
    round();
    v0 ^= m;
  }
};

std::uint64_t load_le(const unsigned char* p, std::size_t n) {
  std::uint64_t out = 0;
  for (std::size_t i = 0; i < n; ++i) out |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  return out;
}

// SipHash-1-3/128 over the concatenation of two pieces, without copying them.
std::pair<std::uint64_t, std::uint64_t> siphash_pieces(std::uint64_t k0, std::uint64_t k1, std::string_view a,
                                                        std::string_view b) {
  SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL ^ 0xee, k0 ^ 0x6c7967656e657261ULL,
             k1 ^ 0x7465646279746573ULL};
  const std::size_t total = a.size() + b.size();
  unsigned char block[8];
  std::size_t filled = 0;
  for (std::string_view piece : {a, b}) {
    for (char c : piece) {
      block[filled++] = static_cast<unsigned char>(c);
      if (filled == 8) {
        s.compress(load_le(block, 8));
        filled = 0;
      }
    }
  }
  std::uint64_t last = load_le(block, filled) | (static_cast<std::uint64_t>(total & 0xff) << 56);
  s.compress(last);
  s.v2 ^= 0xee;
  s.round();
  s.round();
  s.round();
  std::uint64_t h1 = s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
  s.v1 ^= 0xdd;
  s.round();
  s.round();
  s.round();
  std::uint64_t h2 = s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
  return {h1, h2};
}

}  // namespace

PerfectHashes perfect_hashes(std::uint64_t hash_key, std::string_view key) {
  char length[8];
  auto n = static_cast<std::uint64_t>(key.size());
  for (int i = 0; i < 8; ++i) length[i] = static_cast<char>((n >> (8 * i)) & 0xff);
  auto [h1, h2] = siphash_pieces(0, hash_key, std::string_view(length, 8), key);
  return {static_cast<std::uint32_t>(h1 >> 32), static_cast<std::uint32_t>(h1), static_cast<std::uint32_t>(h2)};
}

PerfectHashLayout build_perfect_hash(std::span<const std::string_view> keys, std::uint64_t seed) {
  const std::size_t n = keys.size();
  const std::size_t buckets_count = (n + 4) / 5;
  for (std::uint64_t hash_key = seed;; ++hash_key) {
    std::vector<PerfectHashes> hashes;
    for (auto k : keys) hashes.push_back(perfect_hashes(hash_key, k));
    std::vector<std::vector<std::size_t>> buckets(buckets_count);
    for (std::size_t i = 0; i < n; ++i) buckets[hashes[i].g % buckets_count].push_back(i);
    std::vector<std::size_t> order(buckets_count);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t x, std::size_t y) { return buckets[x].size() > buckets[y].size(); });

    PerfectHashLayout layout{hash_key, std::vector<Displacement>(buckets_count, {0, 0}),
                             std::vector<std::size_t>(n, n)};
    std::vector<std::size_t> generation(n, 0);
    std::size_t current = 0;
    bool ok = true;
    for (auto b : order) {
      bool placed = buckets[b].empty();
      for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
        for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
          ++current;
          bool fits = true;
          std::vector<std::size_t> slots;
          for (auto key : buckets[b]) {
            auto slot = static_cast<std::uint32_t>(d2 + hashes[key].f1 * d1 + hashes[key].f2) % n;
            if (layout.slot_to_key[slot] != n || generation[slot] == current) {
              fits = false;
              break;
            }
            generation[slot] = current;
            slots.push_back(slot);
          }
          if (!fits) continue;
          layout.displacements[b] = {d1, d2};
          for (std::size_t i = 0; i < slots.size(); ++i) layout.slot_to_key[slots[i]] = buckets[b][i];
          placed = true;
        }
      }
      if (!placed) {
        ok = false;
        break;
      }
    }
    if (ok) return layout;
  }
}

}  // namespace qv::shell_core
