#pragma once
// The upload manager's list in the "upload" table of library.db. Each write is its own immediate
// transaction; failures are logged as warnings and never reach the manager.
#include <memory>
#include <string>
#include <vector>

#include "qv/net/uploads/upload_manager.hpp"
#include "qv/store/library_db.hpp"
#include "qv/store/transfer_rows.hpp"

namespace qv::net {

class LibraryUploadStore final : public UploadStore {
 public:
  explicit LibraryUploadStore(std::shared_ptr<store::LibraryDb> db) : db_(std::move(db)) {}
  // Keeps the row's first created_at; updated_at is now.
  void save(const PersistedUpload& upload) override;
  void remove(const std::string& upload_id) override;
  // Every row but the done ones, oldest first (equal times by id); nothing at all when a row
  // can't be read.
  std::vector<PersistedUpload> load_all() override;

 private:
  std::shared_ptr<store::LibraryDb> db_;
};

store::UploadRow upload_row_of(const PersistedUpload& upload, store::UtcTime created_at, store::UtcTime updated_at);
PersistedUpload persisted_upload_of(const store::UploadRow& row);

}  // namespace qv::net
