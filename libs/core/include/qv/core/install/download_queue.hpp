#pragma once
// The queue of package downloads. The core declares what it calls of it; the application
// wiring hands it an implementation (the download manager of the web client library).

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qv/core_types/common/digest.hpp"
#include "qv/core_types/common/error.hpp"
#include "qv/core_types/common/secret_text.hpp"
#include "qv/core_types/web/download_item.hpp"
#include "qv/manifest/versions/mod_ref.hpp"
#include "qv/platform/semver.hpp"
#include "qv/platform/time.hpp"

namespace qv::core {

using namespace qv::core_types;

// One download as the queue lists it.
using DownloadEntry = DownloadRecord;

// What the install executor asks the queue to fetch: a download ticket's facts and the mod's.
struct DownloadRequest {
  SecretText url;  // signed address of the ticket: never logged or shown
  std::string file_name;  // the name the service suggests
  Digest sha256{};
  std::uint64_t size = 0;
  platform::TimePoint expires_at{};
  std::optional<Digest> blake3;
  std::filesystem::path folder;  // the library's downloads folder
  manifest::RefParts mod_ref;
  std::string name;
  std::string version_id;
  std::optional<std::string> thumbnail_url;
  platform::Version version;
};

class DownloadQueue {
 public:
  virtual ~DownloadQueue() = default;

  // Adds a download and starts it; gives its new id.
  virtual CoreResult<std::string> enqueue(DownloadRequest request) = 0;
  virtual CoreResult<void> pause(const std::string& id) = 0;
  virtual CoreResult<void> resume(const std::string& id) = 0;
  virtual CoreResult<void> cancel(const std::string& id) = 0;
  // Every download, oldest first (equal times by id).
  virtual std::vector<DownloadEntry> list() = 0;
  // The newest unfinished download of the same version and SHA-256, its address and digests
  // refreshed from the request (a paused one is resumed); none when there is no such download.
  // The install plan's steps call this step `find_active`; the download manager's name is kept.
  virtual CoreResult<std::optional<std::string>> reuse(const DownloadRequest& request) = 0;
  // Blocks until the download is done and gives its file, or gives its failure. Setting `cancel`
  // cancels the download and ends the wait. Call it from a blocking thread, never from a task of
  // the runtime.
  virtual CoreResult<std::filesystem::path> wait(const std::string& id,
                                                 std::shared_ptr<const std::atomic<bool>> cancel) = 0;
};

}  // namespace qv::core
