// The download rows in a temporary library.db: what is written, what reads back, what is skipped.
#include "download_fixture.hpp"

#include <gtest/gtest.h>

#include "qv/platform/log.hpp"
#include "qv/store/transfer_rows.hpp"

namespace qv::net::testing {
namespace {

PersistedDownload sample(const std::filesystem::path& folder) {
  PersistedDownload d;
  d.entry.id = "dl_00000000000000000001";
  d.entry.mod_ref = *manifest::RefParts::from_text("aa/bb");
  d.entry.name = "Bee";
  d.entry.version = *platform::Version::parse("1.2.3-rc.1");
  d.entry.version_id = "ver-1";
  d.entry.size_bytes = 10;
  d.entry.received_bytes = 4;
  d.entry.state = DownloadState::Downloading;
  d.entry.created_at = *platform::parse_rfc3339("2026-03-04T05:06:07.123Z");
  d.request.url = core_types::SecretText("https://cdn.example/p?sig=1");
  d.request.file_name = "p.zip";
  d.request.sha256[0] = 0xab;
  d.request.size = 10;
  d.request.expires_at = *platform::parse_rfc3339("2026-03-04T06:00:00Z");
  d.download_path = folder / "p.zip";
  return d;
}

TEST(DownloadRows, SaveAndRestoreRoundTrip) {
  DownloadHarness h;
  auto d = sample(h.downloads());
  h.store()->save(d);
  auto first = h.store()->load_all();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0], d);

  d.entry.state = DownloadState::Done;
  d.entry.file_path = h.downloads() / "p.zip";
  d.entry.received_bytes = 10;
  d.request.blake3 = core_types::Digest{};
  h.store()->save(d);
  auto lock = h.db()->lock();
  auto rows = store::query_all_downloads(lock->conn());
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].version_ref, "aa/bb@1.2.3-rc.1");
  EXPECT_EQ((*rows)[0].created_at, d.entry.created_at);  // the first created time stays
  EXPECT_EQ((*rows)[0].blake3, std::string(64, '0'));
  EXPECT_EQ(restore_persisted_download((*rows)[0]), d);
}

TEST(DownloadRows, UnreadableRowsAreSkippedAndLeftInTheTable) {
  DownloadHarness h;
  const auto good = download_row_of(sample(h.downloads()), platform::now());
  auto with = [&](auto change) {
    auto row = good;
    change(row);
    return row;
  };
  const struct {
    const char* what;
    store::DownloadRow row;
  } bad[] = {
      {"no at sign", with([](auto& r) { r.version_ref = "aa/bb"; })},
      {"one-letter owner", with([](auto& r) { r.version_ref = "a/bb@1.0.0"; })},
      {"not a version", with([](auto& r) { r.version_ref = "aa/bb@one"; })},
      {"no version id", with([](auto& r) { r.version_id.reset(); })},
      {"no path", with([](auto& r) { r.path.reset(); })},
      {"path without a name", with([](auto& r) { r.path = "/"; })},
      {"path ending in ..", with([](auto& r) { r.path = r.path->parent_path() / ".."; })},
      {"short sha", with([](auto& r) { r.sha256 = std::string(63, 'a'); })},
      {"bad blake3", with([](auto& r) { r.blake3 = std::string(64, 'z'); })},
  };
  for (const auto& c : bad) EXPECT_EQ(restore_persisted_download(c.row), std::nullopt) << c.what;

  auto no_expiry = restore_persisted_download(with([](auto& r) { r.expires_at.reset(); }));
  ASSERT_TRUE(no_expiry);
  EXPECT_EQ(no_expiry->request.expires_at, platform::TimePoint{});
  EXPECT_EQ(no_expiry->entry.file_path, std::nullopt);

  {
    auto lock = h.db()->lock();
    auto& u = h.db()->unwatched_changes();
    ASSERT_TRUE(store::insert_download_row(lock->conn(), u, with([](auto& r) { r.id = "a"; })));
    ASSERT_TRUE(store::insert_download_row(lock->conn(), u, with([](auto& r) {
      r.id = "b";
      r.sha256 = "nope";
    })));
    ASSERT_TRUE(store::insert_download_row(lock->conn(), u, with([](auto& r) { r.id = "c"; })));
  }
  platform::LogCapture log;
  auto loaded = h.store()->load_all();
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(loaded[0].entry.id, "a");
  EXPECT_EQ(loaded[1].entry.id, "c");
  ASSERT_TRUE(log.has_message("skipping unreadable persisted download"));
  EXPECT_FALSE(log.contains("sig="));
  h.store()->remove("b");
  h.store()->remove("never-there");
  EXPECT_FALSE(log.has_message("could not delete download row"));
  auto lock = h.db()->lock();
  EXPECT_EQ(store::query_all_downloads(lock->conn())->size(), 2u);
}

}  // namespace
}  // namespace qv::net::testing
