// The upload rows in library.db and the manager's restore from them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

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

// library.db is input: an upload read back from it names the file it sends and what that file held.
// A row another user wrote naming one of the user's own files (a private key, with a made-up digest),
// a file that changed since, a file in a folder other users can write or a path without a folder
// sends nothing when resumed, not even the request to resume: the upload fails saying why and what
// to do (never the digest the file has). A row naming its own unchanged file in the user's folder
// resumes.
TEST(UploadManager, ARestoredUploadSendsItsFileOnlyWhenItIsTheOneItBeganWith) {
  UploadHarness h;
  const auto key = h.root() / "home/.ssh/id_ed25519";
  std::filesystem::create_directories(key.parent_path());
  std::ofstream(key) << "-----BEGIN OPENSSH PRIVATE KEY-----";
  const auto shared = h.root() / "shared";
  std::filesystem::create_directories(shared);
  auto changed = h.saved("up-changed", "v1", UploadPhase::Paused);
  std::ofstream(changed.package_path, std::ios::trunc) << std::string(40, 'z');
  auto planted = changed;
  planted.upload_id = "up-key";
  planted.package_path = key;
  planted.size = std::filesystem::file_size(key);
  planted.sha256 = std::string(64, 'a');
  h.store()->save(planted);
  auto in_shared = h.saved("up-shared", "v1", UploadPhase::Failed);
  std::filesystem::rename(in_shared.package_path, shared / "up-shared.zip");
  in_shared.package_path = shared / "up-shared.zip";
  h.store()->save(in_shared);
  ::chmod(shared.c_str(), 0777);
  auto relative = h.saved("up-relative", "v1", UploadPhase::Paused);
  relative.package_path = "up-relative.zip";
  h.store()->save(relative);
  h.saved("up-good", "v2", UploadPhase::Paused);

  const struct {
    std::string id;
    std::string error;
  } cases[] = {
      {"up-key", key.string() + " changed since this upload began; publish the version again."},
      {"up-changed", changed.package_path.string() + " changed since this upload began; publish the version again."},
      {"up-shared", fmt::format("The folder of the upload's file {0} can't be used safely: other users can write to "
                                "{0}, and so change which file the app sends. Move the file to a folder of your own, "
                                "or take their write access to {0} away (chmod go-w).",
                                shared.string())},
      {"up-relative",
       "up-relative.zip can't be sent again: the upload names no folder of it; publish the version again."},
  };
  auto m = h.start();
  for (const auto& c : cases) {
    ASSERT_TRUE(m->resume(c.id)) << c.id;
    ASSERT_TRUE(h.settled(c.id)) << c.id;
    EXPECT_EQ(m->get(c.id)->phase, UploadPhase::Failed) << c.id;
    EXPECT_EQ(m->get(c.id)->error, c.error) << c.id;
    // The row is written once the outcome is recorded, just after the task lets its upload go.
    EXPECT_TRUE(eventually([&] {
      auto row = row_of(h, c.id);
      return row && row->error == c.error;
    })) << c.id;
  }
  EXPECT_EQ(h.server.starts(), 0);
  EXPECT_TRUE(h.server.parts().empty());

  h.server.set_upload("up-good", 4, 10);
  ASSERT_TRUE(m->resume("up-good"));
  ASSERT_TRUE(h.reaches("up-good", UploadPhase::Done));
  EXPECT_EQ(h.server.starts(), 1);
  EXPECT_EQ(h.server.parts().size(), 10u);
}

}  // namespace
}  // namespace qv::net::testing
