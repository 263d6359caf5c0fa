#pragma once
// The download manager's records: what it keeps of a request, what it saves per download, its
// settings and the value that stops a running download.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "qv/core/install/download_queue.hpp"
#include "qv/core_types/common/digest.hpp"
#include "qv/core_types/common/secret_text.hpp"
#include "qv/platform/time.hpp"

namespace qv::net {

using core::DownloadEntry;
using core_types::DownloadState;

// The part of a request a download keeps: where to fetch it and what it must be.
struct DownloadRequestPart {
  core_types::SecretText url;
  std::string file_name;
  core_types::Digest sha256{};
  std::uint64_t size = 0;
  platform::TimePoint expires_at{};
  std::optional<core_types::Digest> blake3;
  bool operator==(const DownloadRequestPart&) const = default;
};

// An independent copy of a download's entry, every text and list duplicated: what the manager
// hands out of its lock.
inline DownloadEntry clone_download_entry(const DownloadEntry& entry) { return DownloadEntry(entry); }

// What is saved of one download and restored after a restart.
struct PersistedDownload {
  DownloadEntry entry;
  DownloadRequestPart request;
  std::filesystem::path download_path;  // the file the job writes (its partial file beside it)
  bool operator==(const PersistedDownload&) const = default;
};

// The value of a job's control channel; any other non-zero value counts as pause.
enum class JobControl : std::uint8_t { Run = 0, Pause = 1, Cancel = 2 };

struct DownloadConfig {
  std::optional<std::uint64_t> bandwidth_limit;  // bytes per second; none: no limit
  std::chrono::nanoseconds retry_base_delay = std::chrono::seconds(1);
  std::chrono::nanoseconds progress_interval = std::chrono::milliseconds(250);
  std::chrono::nanoseconds save_interval = std::chrono::seconds(1);
  std::chrono::nanoseconds stall_limit = std::chrono::seconds(30);
  std::uint64_t concurrency = 3;
  std::uint32_t attempts = 6;
};

// Told of every change of a download (the backend turns it into the list the UI shows).
using DownloadListener = std::function<void(const DownloadEntry&)>;

}  // namespace qv::net
