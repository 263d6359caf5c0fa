#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <string>

#include "qv/deploy/ordered_chunks.hpp"

namespace qv::deploy {
namespace {

// Chunks of uneven length, so that threads finish them out of order.
std::string chunk_text(std::size_t i) { return std::to_string(i) + std::string((i % 7) * 3000, '.') + ";"; }

std::string expected_text(std::size_t count) {
  std::string all;
  for (std::size_t i = 0; i < count; ++i) all += chunk_text(i);
  return all;
}

void make_chunk(std::size_t i, std::string& text) {
  for (char c : chunk_text(i)) text.push_back(c);
}

TEST(OrderedChunksTest, ChunksAreHandedOnInOrderEachOnceWithABoundedNumberHeld) {
  struct Case {
    std::size_t count;
    unsigned threads;
  };
  const Case cases[] = {{0, 1}, {0, 4}, {1, 1}, {1, 4}, {2, 8}, {5, 1}, {5, 2}, {50, 3}, {300, 4}, {300, 8}};
  for (const auto& c : cases) {
    std::atomic<int> held{0}, most{0};
    std::string taken;
    make_chunks_in_order(
        c.count, c.threads,
        [&](std::size_t i, std::string& text) {
          EXPECT_TRUE(text.empty());
          const int now = ++held;
          int seen = most.load();
          while (now > seen && !most.compare_exchange_weak(seen, now)) {
          }
          make_chunk(i, text);
        },
        [&](std::string_view text) {
          taken += text;
          --held;
        });
    EXPECT_EQ(taken, expected_text(c.count)) << c.count << " chunks on " << c.threads;
    EXPECT_LE(most.load(), 2 * static_cast<int>(std::max(1u, c.threads))) << c.count << " chunks on " << c.threads;
  }
}

TEST(OrderedChunksTest, AFailedChunkStopsTheRunAfterTheChunksBeforeIt) {
  struct Case {
    unsigned threads;
    std::size_t failing;
    bool in_take;  // the taker fails rather than the maker
  };
  const Case cases[] = {{1, 0, false}, {1, 7, false}, {4, 0, false}, {4, 7, false}, {4, 199, false},
                        {1, 7, true},  {4, 7, true},  {8, 150, true}};
  for (const auto& c : cases) {
    std::string taken;
    std::size_t handed = 0;
    try {
      make_chunks_in_order(
          200, c.threads,
          [&](std::size_t i, std::string& text) {
            if (!c.in_take && i == c.failing) throw std::runtime_error("chunk " + std::to_string(i));
            make_chunk(i, text);
          },
          [&](std::string_view text) {
            if (c.in_take && handed == c.failing) throw std::runtime_error("chunk " + std::to_string(handed));
            ++handed;
            taken += text;
          });
      ADD_FAILURE() << "no failure with " << c.threads << " threads";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "chunk " + std::to_string(c.failing));
    }
    EXPECT_EQ(taken, expected_text(c.failing)) << c.threads << " threads, failing at " << c.failing;
  }
}

}  // namespace
}  // namespace qv::deploy
