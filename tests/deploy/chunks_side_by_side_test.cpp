#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "qv/platform/chunks_side_by_side.hpp"
#include "qv/deploy/fs.hpp"
#include "qv/deploy/journal_checks.hpp"
#include "test_support.hpp"

namespace qv::deploy {
namespace {

TEST(ChunksSideBySideTest, EachItemOnceInItsChunkAndEveryChunkBeforeAStop) {
  struct Case {
    std::size_t count, size;
    unsigned threads;
    std::optional<std::size_t> stop_at;  // the chunk that gives false
  };
  const Case cases[] = {{0, 4, 4, {}},     {1, 4, 4, {}},   {7, 1, 1, {}},     {1000, 64, 1, {}},  {1000, 64, 4, {}},
                        {1000, 1000, 8, {}}, {1001, 10, 8, {}}, {1000, 10, 1, 37}, {1000, 10, 4, 37}, {1000, 10, 8, 0},
                        {1000, 10, 8, 99}};
  for (const auto& c : cases) {
    std::vector<std::atomic<int>> visits(c.count);
    const std::size_t chunks = (c.count + c.size - 1) / c.size;
    std::vector<std::atomic<int>> done(chunks);
    platform::for_chunks_side_by_side(c.count, c.size, c.threads, [&](std::size_t chunk, std::size_t from, std::size_t to) {
      EXPECT_EQ(from, chunk * c.size);
      EXPECT_EQ(to, std::min(c.count, from + c.size));
      for (std::size_t i = from; i < to; ++i) ++visits[i];
      ++done[chunk];
      return !c.stop_at || chunk != *c.stop_at;
    });
    const std::size_t must = c.stop_at ? *c.stop_at + 1 : chunks;
    for (std::size_t k = 0; k < chunks; ++k) {
      EXPECT_LE(done[k].load(), 1) << "chunk " << k;
      if (k < must) {
        EXPECT_EQ(done[k].load(), 1) << "chunk " << k << " of " << c.count << " on " << c.threads;
      }
      for (std::size_t i = k * c.size; i < std::min(c.count, (k + 1) * c.size); ++i) {
        EXPECT_EQ(visits[i].load(), done[k].load()) << "item " << i;
      }
    }
  }
}

TEST(ChunksSideBySideTest, TheFirstFailingChunksExceptionIsThrownOnceAllStopped) {
  for (unsigned threads : {1u, 4u, 8u}) {
    std::atomic<int> running{0};
    try {
      platform::for_chunks_side_by_side(400, 1, threads, [&](std::size_t chunk, std::size_t, std::size_t) {
        ++running;
        if (chunk == 150 || chunk == 151 || chunk == 300) {
          --running;
          throw std::runtime_error("chunk " + std::to_string(chunk));
        }
        --running;
        return true;
      });
      ADD_FAILURE() << "nothing thrown on " << threads;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "chunk 150") << threads;
    }
    EXPECT_EQ(running.load(), 0);
  }
}

// A plan's ops with bad targets at given places, several of them far apart: the check names the
// first in op order.
TEST(CheckOpTargetsTest, TheFirstBadTargetInOpOrderIsReported) {
  InstallContext ctx;
  ctx.install_id = "i";
  ctx.game_root = "/games/g";
  ctx.staging_root = "/staging";
  ctx.roots = {{"game", "/games/g"}};
  auto ops_with = [](const std::set<std::size_t>& outside, const std::set<std::size_t>& elsewhere) {
    DeployOpList ops;
    for (std::size_t i = 0; i < 5000; ++i) {
      const std::string rel = "d" + std::to_string(i % 50) + "/f" + std::to_string(i) + ".dat";
      DeployOp op;
      op.key = "game:/" + rel;
      if (outside.contains(i)) {
        op.target = Path("/elsewhere/" + rel);
      } else if (elsewhere.contains(i)) {
        op.target = Path("/games/g/other/" + rel);  // inside the roots, but not where its file leads
      } else {
        op.target = Path("/games/g/" + rel);
      }
      if (i % 3 != 0) op.new_file = DesiredFile{"game", rel, "/src/" + rel, 1, {}, {}, {}, {}, {}};
      ops.push_back(std::move(op));
    }
    return ops;
  };
  struct Case {
    std::set<std::size_t> outside, elsewhere;
    std::string error;  // empty: no error
  };
  const Case cases[] = {
      {{}, {}, ""},
      {{0}, {}, "target /elsewhere/d0/f0.dat is outside the game's known roots"},
      {{2047}, {}, "target /elsewhere/d47/f2047.dat is outside the game's known roots"},
      {{4999, 2048}, {}, "target /elsewhere/d48/f2048.dat is outside the game's known roots"},
      {{3001}, {100}, "target /games/g/other/d0/f100.dat is outside the game's known roots"},
      {{101, 4500}, {4096}, "target /elsewhere/d1/f101.dat is outside the game's known roots"},
      {{}, {4999}, "target /games/g/other/d49/f4999.dat is outside the game's known roots"},
  };
  auto fs = linux_fs();
  for (const auto& c : cases) {
    const auto ops = ops_with(c.outside, c.elsewhere);
    auto checked = check_op_targets(*fs, ctx, ops);
    if (c.error.empty()) {
      EXPECT_TRUE(checked) << checked.error().to_text();
    } else {
      ASSERT_FALSE(checked) << c.error;
      EXPECT_EQ(checked.error().to_text(), c.error);
    }
  }
}

// The drift of a journal whose files span several chunks: each finding once, in key order, also
// at the chunks' edges, on any number of threads.
TEST(CheckDriftTest, TheFindingsOfManyChunksComeInKeyOrderOnAnyNumberOfThreads) {
  test::TempDir dir;
  InstallContext ctx;
  ctx.install_id = "i";
  ctx.game_root = dir.path() / "game";
  ctx.staging_root = dir.path() / "staging";
  ctx.roots = {{"game", ctx.game_root}};
  Journal j;
  j.install_id = "i";
  j.game_root = ctx.game_root;
  auto rel_of = [](std::size_t i) {
    const std::string n = std::to_string(10000 + i).substr(1);
    return "d" + n.substr(0, 2) + "/f" + n + ".dat";
  };
  for (std::size_t i = 0; i < 3000; ++i) {
    const std::string rel = rel_of(i);
    DeployedFile f;
    f.root = "game";
    f.rel = rel;
    f.source = ctx.staging_root / rel;
    f.target = ctx.game_root / rel;
    f.method = DeployMethod::Copy;
    f.mod_ref = "owner/mod";
    f.version_id = "v";
    const std::string bytes = "file " + rel;
    f.size = bytes.size();
    test::write_text(f.source.std_path(), bytes);
    test::write_text(f.target.std_path(), bytes);
    j.files["game:/" + rel] = f;
  }
  // Gone or changed at a chunk's first and last files and in between.
  std::filesystem::remove((ctx.game_root / rel_of(0)).std_path());
  std::filesystem::remove((ctx.staging_root / rel_of(1023)).std_path());
  test::write_text((ctx.game_root / rel_of(1024)).std_path(), "the player's own, longer than it was");
  test::write_text((ctx.game_root / rel_of(2999)).std_path(), "x");
  const std::vector<std::pair<std::string, DriftKind>> expected = {
      {"game:/" + rel_of(0), DriftKind::TargetMissing},
      {"game:/" + rel_of(1023), DriftKind::SourceMissing},
      {"game:/" + rel_of(1024), DriftKind::TargetModified},
      {"game:/" + rel_of(2999), DriftKind::TargetModified},
  };
  for (unsigned threads : {1u, 3u, 8u}) {
    auto found = check_drift(*linux_fs(), ctx, j, threads);
    ASSERT_TRUE(found) << threads << ": " << found.error().to_text();
    std::vector<std::pair<std::string, DriftKind>> got;
    for (const auto& e : *found) got.emplace_back(e.key, e.kind);
    EXPECT_EQ(got, expected) << threads << " threads";
  }
}

}  // namespace
}  // namespace qv::deploy
