// Rows of the download queue and of the creator uploads, kept so that they survive a restart.
// Callers lock the library connection and wrap these calls in their own immediate transaction.
// Download rows hold addresses that may carry signed query strings: nothing here logs them.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "qv/core_types/web/download_item.hpp"
#include "qv/store/library_db.hpp"
#include "qv/store/sqlite.hpp"
#include "qv/store/values.hpp"

namespace qv::store {

// The download queue's states are the core's.
using DownloadState = core_types::DownloadState;
enum class UploadState : std::uint8_t { Uploading, Paused, Completing, Processing, Failed, Done };

template <>
struct EnumTexts<DownloadState> {
  static constexpr std::string_view name = "DownloadState";
  static constexpr std::array<std::pair<DownloadState, std::string_view>, 8> values{{
      {DownloadState::Queued, "queued"},
      {DownloadState::Downloading, "downloading"},
      {DownloadState::Paused, "paused"},
      {DownloadState::Verifying, "verifying"},
      {DownloadState::Installing, "installing"},
      {DownloadState::Done, "done"},
      {DownloadState::Failed, "failed"},
      {DownloadState::Cancelled, "cancelled"},
  }};
};

template <>
struct EnumTexts<UploadState> {
  static constexpr std::string_view name = "UploadState";
  static constexpr std::array<std::pair<UploadState, std::string_view>, 6> values{{
      {UploadState::Uploading, "uploading"},
      {UploadState::Paused, "paused"},
      {UploadState::Completing, "completing"},
      {UploadState::Processing, "processing"},
      {UploadState::Failed, "failed"},
      {UploadState::Done, "done"},
  }};
};

struct UploadRow {
  std::string id;
  std::string version_id;
  std::filesystem::path package_path;
  std::string sha256;
  std::uint64_t size = 0;
  std::uint64_t part_size = 0;
  std::uint64_t sent_bytes = 0;
  UploadState state = UploadState::Uploading;
  std::optional<std::string> error;
  UtcTime created_at{};
  UtcTime updated_at{};
  std::string role = "primary";  // "primary" or "optional"
  bool operator==(const UploadRow&) const = default;
};

struct DownloadRow {
  std::string id;
  std::string version_ref;
  std::optional<std::string> version_id;
  std::string name;
  std::optional<std::string> thumbnail_url;
  std::string url;
  std::string sha256;
  std::optional<std::string> blake3;
  std::uint64_t size = 0;
  std::uint64_t received = 0;
  DownloadState state = DownloadState::Queued;
  std::optional<std::string> error;
  std::optional<std::filesystem::path> path;
  std::optional<UtcTime> expires_at;
  UtcTime created_at{};
  UtcTime updated_at{};
  bool operator==(const DownloadRow&) const = default;
};

StoreResult<std::optional<UploadRow>> load_upload_row(Connection& conn, const std::string& id);
StoreResult<std::vector<UploadRow>> query_all_uploads(Connection& conn);
StoreResult<void> insert_upload_row(Connection& conn, std::atomic<std::uint64_t>& unwatched, const UploadRow& row);
StoreResult<std::vector<DownloadRow>> query_all_downloads(Connection& conn);
StoreResult<void> insert_download_row(Connection& conn, std::atomic<std::uint64_t>& unwatched, const DownloadRow& row);

// Runs one statement and adds the rows it changed to `unwatched`; returns that number.
StoreResult<std::uint64_t> execute_counting_changes(Connection& conn, std::atomic<std::uint64_t>& unwatched,
                                                   std::string_view sql, Params params);

inline constexpr std::string_view kDeleteUploadSql = "DELETE FROM upload WHERE id = ?1";
inline constexpr std::string_view kDeleteDownloadSql = "DELETE FROM download WHERE id = ?1";

}  // namespace qv::store
