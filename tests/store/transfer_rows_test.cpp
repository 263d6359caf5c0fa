#include <gtest/gtest.h>

#include <chrono>

#include "qv/platform/log.hpp"
#include "qv/store/transfer_rows.hpp"
#include "temp_dir.hpp"

namespace qv::store {
namespace {

using namespace std::chrono;
using test::TempDir;

class TransferRows : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = open_library_db(dir / "library.db", MIGRATIONS);
    ASSERT_TRUE(opened);
    db = *opened;
  }

  // Writes inside an immediate transaction, as the download and upload stores do.
  template <class F>
  StoreResult<void> in_transaction(F&& f) {
    auto guard = db->lock();
    EXPECT_TRUE(guard->conn().execute_batch("BEGIN IMMEDIATE"));
    StoreResult<void> r = f(guard->conn());
    EXPECT_TRUE(guard->conn().execute_batch(r ? "COMMIT" : "ROLLBACK"));
    return r;
  }

  DownloadRow download(std::string id, UtcTime created) {
    DownloadRow d;
    d.id = std::move(id);
    d.version_ref = "alice/cars@1.0.0";
    d.name = "Cars";
    d.url = "https://cdn.example.test/pkg.qorv?X-Signature=secret-token";
    d.sha256 = std::string(64, 'a');
    d.size = 100;
    d.state = DownloadState::Queued;
    d.created_at = created;
    d.updated_at = created;
    return d;
  }

  TempDir dir;
  std::shared_ptr<LibraryDb> db;
};

TEST_F(TransferRows, UploadSavedTwiceKeepsItsCreationTime) {
  UtcTime t1 = precise_utc_now();
  UploadRow u{"up1", "v1", dir / "pkg.qorv", "abc", 10, 5, 0, UploadState::Uploading, std::nullopt, t1, t1, "primary"};
  ASSERT_TRUE(in_transaction([&](Connection& c) { return insert_upload_row(c, db->unwatched_changes(), u); }));
  UploadRow second = u;
  second.created_at = t1 + hours(1);
  second.updated_at = t1 + hours(1);
  second.sent_bytes = 5;
  second.state = UploadState::Paused;
  second.role = "optional";
  second.error = "network";
  ASSERT_TRUE(in_transaction([&](Connection& c) { return insert_upload_row(c, db->unwatched_changes(), second); }));
  auto guard = db->lock();
  auto loaded = load_upload_row(guard->conn(), "up1");
  ASSERT_TRUE(loaded && *loaded);
  UploadRow expected = second;
  expected.created_at = t1;
  EXPECT_EQ(**loaded, expected);
  EXPECT_FALSE(*load_upload_row(guard->conn(), "missing"));
}

TEST_F(TransferRows, DownloadsListInCreationOrderWithOptionalColumnsAbsent) {
  UtcTime t = precise_utc_now();
  std::vector<DownloadRow> rows{download("b", t), download("a", t), download("c", t - seconds(5))};
  rows[0].expires_at = t + hours(1);
  rows[0].path = dir / "pkg.qorv";
  rows[0].blake3 = std::string(64, 'b');
  ASSERT_TRUE(in_transaction([&](Connection& c) -> StoreResult<void> {
    for (const auto& r : rows) {
      if (auto w = insert_download_row(c, db->unwatched_changes(), r); !w) return w;
    }
    return {};
  }));
  auto guard = db->lock();
  auto all = query_all_downloads(guard->conn());
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 3u);
  EXPECT_EQ((*all)[0], rows[2]);
  EXPECT_EQ((*all)[1], rows[1]);
  EXPECT_EQ((*all)[2], rows[0]);
  EXPECT_FALSE((*all)[1].version_id || (*all)[1].thumbnail_url || (*all)[1].blake3 || (*all)[1].error ||
               (*all)[1].path || (*all)[1].expires_at);
}

TEST_F(TransferRows, UnknownStateOrOffsetTimeOnRead) {
  UtcTime t = precise_utc_now();
  ASSERT_TRUE(in_transaction([&](Connection& c) { return insert_download_row(c, db->unwatched_changes(), download("a", t)); }));
  auto guard = db->lock();
  ASSERT_TRUE(guard->conn().execute("UPDATE download SET expires_at = '2025-03-07T10:00:00.000+01:00'"));
  auto all = query_all_downloads(guard->conn());
  ASSERT_TRUE(all);
  EXPECT_EQ(timestamp_to_text(*(*all)[0].expires_at), "2025-03-07T09:00:00.000Z");

  ASSERT_TRUE(guard->conn().execute("UPDATE download SET state = 'canceled'"));
  auto failed = query_all_downloads(guard->conn());
  ASSERT_FALSE(failed);
  auto* sqlite = failed.error().as<StoreError::Sqlite>();
  ASSERT_NE(sqlite, nullptr);
  ASSERT_TRUE(sqlite->error.store_cause);
  EXPECT_EQ(sqlite->error.store_cause->message(), "invalid value for `DownloadState`: \"canceled\"");
}

TEST_F(TransferRows, WritesLeaveTheChangeTokenAloneAndCountDeletes) {
  auto token = *db->data_version();
  UtcTime t = precise_utc_now();
  ASSERT_TRUE(in_transaction([&](Connection& c) { return insert_download_row(c, db->unwatched_changes(), download("a", t)); }));
  ASSERT_TRUE(in_transaction([&](Connection& c) { return insert_download_row(c, db->unwatched_changes(), download("a", t)); }));
  EXPECT_EQ(*db->data_version(), token);
  std::uint64_t before = db->unwatched_changes();
  ASSERT_TRUE(in_transaction([&](Connection& c) -> StoreResult<void> {
    auto n = execute_counting_changes(c, db->unwatched_changes(), kDeleteDownloadSql, {"missing"});
    EXPECT_EQ(*n, 0u);
    n = execute_counting_changes(c, db->unwatched_changes(), kDeleteDownloadSql, {"a"});
    EXPECT_EQ(*n, 1u);
    return {};
  }));
  EXPECT_EQ(db->unwatched_changes(), before + 1);
  EXPECT_EQ(*db->data_version(), token);
}

TEST_F(TransferRows, SignedAddressesNeverReachTheLog) {
  platform::LogCapture capture;
  DownloadRow bad = download("a", precise_utc_now());
  bad.path = std::filesystem::path(std::string("/tmp/\xff.qorv"));
  auto r = in_transaction([&](Connection& c) { return insert_download_row(c, db->unwatched_changes(), bad); });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message().find("secret-token"), std::string::npos);
  ASSERT_TRUE(in_transaction([&](Connection& c) { return insert_download_row(c, db->unwatched_changes(), download("b", precise_utc_now())); }));
  EXPECT_FALSE(capture.contains("secret-token"));
}

}  // namespace
}  // namespace qv::store
