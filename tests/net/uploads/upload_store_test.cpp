// The upload rows in library.db and the manager's restore from them.
#include <gtest/gtest.h>

#include "qv/platform/log.hpp"
#include "upload_fixture.hpp"

namespace qv::net::testing {
namespace {

std::optional<store::UploadRow> row_of(UploadHarness& h, const std::string& id) {
  auto lock = h.db()->lock();
  auto row = store::load_upload_row(lock->conn(), id);
  return row ? *row : std::nullopt;
}

TEST(UploadStore, SecondSaveKeepsCreatedAtAndRewritesTheRest) {
  UploadHarness h;
  auto u = h.saved("up-a", "v1", UploadPhase::Uploading);
  auto first = row_of(h, "up-a");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->created_at, first->updated_at);
  std::this_thread::sleep_for(5ms);
  u.sent_bytes = 12;
  u.phase = UploadPhase::Failed;
  u.error = "part 3: not signed in";
  u.role = UploadRole::Optional;
  h.store()->save(u);
  auto second = row_of(h, "up-a");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->created_at, first->created_at);
  EXPECT_GT(second->updated_at, first->updated_at);
  EXPECT_EQ(second->sent_bytes, 12u);
  EXPECT_EQ(second->state, store::UploadState::Failed);
  EXPECT_EQ(second->error, "part 3: not signed in");
  EXPECT_EQ(second->role, "optional");
  auto loaded = h.store()->load_all();
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0], u);

  h.store()->remove("up-a");
  h.store()->remove("up-none");
  EXPECT_FALSE(row_of(h, "up-a"));
  EXPECT_TRUE(h.store()->load_all().empty());
}

TEST(UploadStore, LoadSkipsDoneRowsAndKeepsCreationOrder) {
  UploadHarness h;
  h.saved("up-b", "v1", UploadPhase::Paused);
  std::this_thread::sleep_for(2ms);
  h.saved("up-a", "v1", UploadPhase::Done);
  std::this_thread::sleep_for(2ms);
  h.saved("up-c", "v2", UploadPhase::Processing);
  auto loaded = h.store()->load_all();
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(loaded[0].upload_id, "up-b");
  EXPECT_EQ(loaded[1].upload_id, "up-c");
  EXPECT_EQ(loaded[0].role, UploadRole::Primary);
}

TEST(UploadStore, AnUnknownStateLoadsNothingWithAWarning) {
  UploadHarness h;
  h.saved("up-a", "v1", UploadPhase::Paused);
  h.saved("up-b", "v1", UploadPhase::Paused);
  {
    auto lock = h.db()->lock();
    ASSERT_TRUE(lock->conn().execute_batch("UPDATE upload SET state = 'stalled' WHERE id = 'up-b'"));
  }
  platform::LogCapture logs;
  EXPECT_TRUE(h.store()->load_all().empty());
  EXPECT_TRUE(logs.has_message("could not load persisted uploads"));
}

TEST(UploadManager, RestartListsRunningUploadsPausedAndSendsNothing) {
  UploadHarness h;
  h.saved("up-a", "v1", UploadPhase::Uploading, 40, 16);
  h.saved("up-b", "v1", UploadPhase::Completing, 40, 40);
  h.saved("up-c", "v2", UploadPhase::Failed);
  auto m = h.start();
  EXPECT_EQ(m->get("up-a")->phase, UploadPhase::Paused);
  EXPECT_EQ(m->get("up-a")->sent_bytes, 16u);
  EXPECT_EQ(m->get("up-b")->phase, UploadPhase::Paused);
  EXPECT_EQ(m->get("up-c")->phase, UploadPhase::Failed);
  EXPECT_EQ(m->snapshot().size(), 3u);
  // Nothing was saved, told or sent; the row still holds the stored phase.
  EXPECT_TRUE(h.heard().empty());
  EXPECT_EQ(row_of(h, "up-a")->state, store::UploadState::Uploading);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(h.server.starts(), 0);
  EXPECT_TRUE(h.server.parts().empty());
  EXPECT_FALSE(m->task_running("up-a"));
}

}  // namespace
}  // namespace qv::net::testing
