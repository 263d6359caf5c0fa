#pragma once
// Where the download manager keeps its list across restarts. Failures never reach the manager:
// they are logged as warnings and the list in memory stays authoritative.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qv/net/downloads/download_records.hpp"
#include "qv/store/library_db.hpp"
#include "qv/store/transfer_rows.hpp"

namespace qv::net {

class DownloadStore {
 public:
  virtual ~DownloadStore() = default;
  virtual void save(const PersistedDownload& download) = 0;
  // The store's delete of a row; `delete` itself is a C++ keyword.
  virtual void remove(const std::string& id) = 0;
  // Every readable download, oldest first (equal times by id).
  virtual std::vector<PersistedDownload> load_all() = 0;
};

// The "download" table of library.db. Rows hold signed addresses: nothing here logs one.
class LibraryDownloadStore final : public DownloadStore {
 public:
  explicit LibraryDownloadStore(std::shared_ptr<store::LibraryDb> db) : db_(std::move(db)) {}
  void save(const PersistedDownload& download) override;
  void remove(const std::string& id) override;
  std::vector<PersistedDownload> load_all() override;

 private:
  std::shared_ptr<store::LibraryDb> db_;
};

// The row of a download; "updated_at" is `now`.
store::DownloadRow download_row_of(const PersistedDownload& download, platform::TimePoint now);
// The download of a row, or none when the row can't be read back.
std::optional<PersistedDownload> restore_persisted_download(const store::DownloadRow& row);

}  // namespace qv::net
