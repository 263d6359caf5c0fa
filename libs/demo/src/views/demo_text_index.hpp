#pragma once
// A table from text to a small number, open addressing with linear probing over one flat array.
// The load-order views build a few of these per call over thousands of texts (references, game
// files), where a node-based map spends most of its time allocating and chasing pointers. The
// texts are borrowed: they must outlive the table.
#include <cstdint>
#include <functional>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::demo {

class TextIndexTable {
 public:
  static constexpr std::uint32_t kAbsent = std::numeric_limits<std::uint32_t>::max();

  // Room for `expected` texts without growing.
  explicit TextIndexTable(std::size_t expected = 0) { rebuild(capacity_for(expected)); }

  // The number kept for `text`, keeping `value` when the text is new (second: it was new).
  std::pair<std::uint32_t, bool> try_emplace(std::string_view text, std::uint32_t value) {
    if ((size_ + 1) * 4 > slots_.size() * 3) rebuild(slots_.size() * 2);
    const std::size_t hash = hash_of(text);
    Slot& slot = probe(text, hash);
    if (slot.value != kAbsent) return {slot.value, false};
    slot = {text, value, static_cast<std::uint32_t>(hash)};
    ++size_;
    return {value, true};
  }

  // Keeps `value` for `text`, replacing what it had; `hash` when the caller has it already. True
  // when the text was new.
  bool insert_or_assign(std::string_view text, std::uint32_t value) { return insert_or_assign(text, value, hash_of(text)); }
  bool insert_or_assign(std::string_view text, std::uint32_t value, std::size_t hash) {
    if ((size_ + 1) * 4 > slots_.size() * 3) rebuild(slots_.size() * 2);
    Slot& slot = probe(text, hash);
    const bool inserted = slot.value == kAbsent;
    if (inserted) ++size_;
    slot = {text, value, static_cast<std::uint32_t>(hash)};
    return inserted;
  }

  // The number kept for `text`, or kAbsent.
  std::uint32_t find(std::string_view text) const { return find(text, hash_of(text)); }
  std::uint32_t find(std::string_view text, std::size_t hash) const {
    return const_cast<TextIndexTable*>(this)->probe(text, hash).value;
  }
  bool contains(std::string_view text) const { return find(text) != kAbsent; }
  static std::size_t hash_of(std::string_view text) { return std::hash<std::string_view>{}(text); }
  std::size_t size() const { return size_; }

 private:
  struct Slot {
    std::string_view text;
    std::uint32_t value = kAbsent;
    std::uint32_t hash = 0;
  };


  static std::size_t capacity_for(std::size_t expected) {
    std::size_t capacity = 16;
    while (capacity * 3 < expected * 4 + 4) capacity *= 2;
    return capacity;
  }

  // The slot holding `text`, or the empty slot where it would go.
  Slot& probe(std::string_view text, std::size_t hash) {
    const std::size_t mask = slots_.size() - 1;
    const auto low = static_cast<std::uint32_t>(hash);
    for (std::size_t i = low & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (slot.value == kAbsent || (slot.hash == low && slot.text == text)) return slot;
    }
  }

  void rebuild(std::size_t capacity) {
    std::vector<Slot> old(capacity);
    old.swap(slots_);
    const std::size_t mask = capacity - 1;
    for (const Slot& slot : old) {
      if (slot.value == kAbsent) continue;
      std::size_t i = slot.hash & mask;
      while (slots_[i].value != kAbsent) i = (i + 1) & mask;
      slots_[i] = slot;
    }
  }

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
};

}  // namespace qv::demo
