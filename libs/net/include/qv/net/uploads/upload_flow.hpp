#pragma once
// One run of an upload: start or resume it at the service, send the missing parts a few at a
// time, complete it and, for a version's package, follow the version through processing and
// review. Pause and cancel end a run at its next wait that watches them.
#include <memory>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "qv/net/uploads/upload_manager.hpp"

namespace qv::net {

struct UploadOutcome {
  enum class Kind { Done, Processing, Paused, Cancelled, Failed };
  Kind kind = Kind::Done;
  std::string failure;  // Failed

  static UploadOutcome failed(std::string text) { return {Kind::Failed, std::move(text)}; }
  bool operator==(const UploadOutcome&) const = default;
};

asio::awaitable<UploadOutcome> run_version_upload(std::shared_ptr<UploadManager> manager, std::string upload_id,
                                                  std::optional<UploadStartResponse> start,
                                                  UploadManager::ControlReceiver& control);

// The task a manager starts: the flow, then its outcome written onto the upload (when `ticket`
// is still the upload's newest task).
asio::awaitable<void> run_upload_task(std::shared_ptr<UploadManager> manager, std::string upload_id,
                                      std::optional<UploadStartResponse> start,
                                      UploadManager::ControlReceiver control, std::uint64_t ticket);

// Pause gives paused; cancel asks the service to drop the upload (a failure is only a warning)
// and gives cancelled.
asio::awaitable<UploadOutcome> finish_on_stop_request(UploadControl value, std::string upload_id, ApiClient client);

// What the version's status decides after completion: done, processing or failed.
asio::awaitable<UploadOutcome> follow_version_status(std::shared_ptr<UploadManager> manager, std::string version_id,
                                                     UploadManager::ControlReceiver& control);

}  // namespace qv::net
