// The version upload flow, its status polling and the task that records its outcome.
#include "qv/net/uploads/upload_flow.hpp"

#include <algorithm>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <system_error>
#include <variant>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/error.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/this_coro.hpp>
#include <fmt/format.h>

#include "download_internal.hpp"
#include "qv/archive/hash.hpp"
#include "qv/core_types/common/unsafe_folder.hpp"
#include "qv/net/client/reply_decoders.hpp"
#include "qv/net/uploads/upload_part.hpp"
#include "qv/net/uploads/upload_records.hpp"
#include "qv/platform/async/async_notifier.hpp"
#include "qv/platform/async/task_failure.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/log.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::net {
namespace {

using namespace asio::experimental::awaitable_operators;

constexpr std::string_view kUploadFlowLog = "qv_net::upload";

struct UploadCompleteResponse {
  std::string processing_id;
};

}  // namespace
}  // namespace qv::net

template <>
struct qv::json::Record<qv::net::UploadCompleteResponse> {
  using R = qv::net::UploadCompleteResponse;
  static constexpr std::string_view name = "UploadCompleteResponse";
  static constexpr auto fields = std::tuple{json::field("processingId", &R::processing_id)};
};

namespace qv::net {
namespace {

// A part task that ended without giving a result (it threw, or was stopped).
struct PartEnded {
  std::string description;
};
// The wait for a finished part was called off.
struct PartWaitStopped {};
using PartResult = std::variant<PartDone, std::string, PartEnded, PartWaitStopped>;
// Wrapped so that racing it against the control value keeps it whole.
struct FinishedPart {
  PartResult result;
};

// The part tasks of one run. Everything but `finished` is touched only on the run's strand.
struct PartSet {
  std::mutex mutex;
  std::deque<PartResult> finished;
  platform::AsyncNotifier notifier;
  struct Task {
    asio::cancellation_signal signal;
    bool done = false;
  };
  std::list<Task> tasks;

  void abort_all() {
    for (auto& t : tasks) {
      if (!t.done) t.signal.emit(asio::cancellation_type::terminal);
    }
  }
  std::optional<PartResult> pop() {
    std::lock_guard lock(mutex);
    if (finished.empty()) return std::nullopt;
    PartResult r = std::move(finished.front());
    finished.pop_front();
    return r;
  }
};

// The runtime's text for a part task that ended without a result: one stopped by its abort signal
// was cancelled, one that threw anything else panicked.
std::string part_task_end_text(std::uint64_t number, const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::system_error& e) {
    if (e.code() == asio::error::operation_aborted) return platform::task_cancelled_text(number);
  } catch (...) {
  }
  return platform::task_panicked_text(number, failure);
}

void spawn_part(const asio::any_io_executor& exec, const std::shared_ptr<PartSet>& set, PartJob job) {
  auto& task = set->tasks.emplace_back();
  auto* slot_owner = &task;
  // The part task takes its number from the blocking tasks' counter, so that the runtime's text for
  // its end names one task of the run.
  const std::uint64_t number = platform::next_blocking_task_number();
  auto finished = [set, slot_owner, number](std::exception_ptr e, std::expected<PartDone, std::string> r) {
    slot_owner->done = true;
    PartResult result = e ? PartResult(PartEnded{part_task_end_text(number, e)})
                          : (r ? PartResult(std::move(*r)) : PartResult(std::move(r.error())));
    {
      std::lock_guard lock(set->mutex);
      set->finished.push_back(std::move(result));
    }
    set->notifier.notify();
  };
  asio::co_spawn(exec, upload_part(std::move(job)), asio::bind_cancellation_slot(task.signal.slot(), std::move(finished)));
}

asio::awaitable<FinishedPart> next_finished(std::shared_ptr<PartSet> set) {
  for (;;) {
    const auto seen = set->notifier.version();
    if (auto r = set->pop()) co_return FinishedPart{std::move(*r)};
    co_await set->notifier.changed(seen);
    const auto state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() != asio::cancellation_type::none) co_return FinishedPart{PartWaitStopped{}};
  }
}

// Stops every running part when the run ends, however it ends.
struct AbortPartsOnExit {
  std::shared_ptr<PartSet> set;
  ~AbortPartsOnExit() { set->abort_all(); }
};

// Bytes of part `n` (from 1) of a file of `size` bytes in parts of `part_size` (at least 1).
std::uint64_t part_length(std::uint32_t n, std::uint64_t part_size, std::uint64_t size) {
  if (n == 0) return 0;
  const std::uint64_t index = n - 1;
  if (index > size / part_size) return 0;
  const std::uint64_t offset = index * part_size;
  if (offset >= size) return 0;
  return std::min(part_size, size - offset);
}

std::string completion_body(const std::map<std::uint32_t, UploadPart>& received) {
  std::string out = "{\"parts\":[";
  bool first = true;
  for (const auto& [n, part] : received) {
    if (!first) out += ',';
    first = false;
    write_upload_part(part, out);
  }
  out += "]}";
  return out;
}

// The text of a rejection: the review's "note" when it is a string.
std::string rejection_text(const VersionStatus& status) {
  if (status.review && status.review->is_object()) {
    if (const json::JsonValue* note = status.review->find("note"); note && note->is_string()) return *note->as_string();
  }
  return "the version was rejected";
}

}  // namespace

asio::awaitable<UploadOutcome> finish_on_stop_request(UploadControl value, std::string upload_id, ApiClient client) {
  if (value == UploadControl::Cancel) {
    auto aborting = abort_upload_on_server(std::move(client), std::move(upload_id));
    co_await std::move(aborting);
    co_return UploadOutcome{UploadOutcome::Kind::Cancelled, {}};
  }
  co_return UploadOutcome{UploadOutcome::Kind::Paused, {}};
}

asio::awaitable<UploadOutcome> follow_version_status(std::shared_ptr<UploadManager> manager, std::string version_id,
                                                     UploadManager::ControlReceiver& control) {
  const auto& deps = manager->deps();
  const auto deadline = deps.monotonic() + manager->config().processing_wait_limit;
  const std::string path = fmt::format("/v1/versions/{}/status", urlencode_form_value(version_id));
  const ApiClient client = manager->client();
  for (;;) {
    auto polling = client.request("GET", path, std::nullopt, true);
    auto polled = co_await std::move(polling);
    if (polled) {
      auto status = decode_record_body<VersionStatus>(*polled);
      if (!status) co_return UploadOutcome::failed(status.error().message());
      const std::string& text = status->status;
      if (text == "rejected") co_return UploadOutcome::failed(rejection_text(*status));
      if (text != "draft" && text != "uploading" && text != "processing") {
        co_return UploadOutcome{UploadOutcome::Kind::Done, {}};
      }
    } else if (is_transient_upload_error(polled.error())) {
      platform::log_debug(kUploadFlowLog, "version status poll failed; retrying", {{"error", polled.error().message()}});
    } else {
      co_return UploadOutcome::failed(polled.error().message());
    }
    if (deps.monotonic() >= deadline) co_return UploadOutcome{UploadOutcome::Kind::Processing, {}};
    auto sleeping = deps.sleeper->sleep(manager->config().status_poll_interval);
    auto watching = wait_for_control(control);
    auto race = std::move(sleeping) || std::move(watching);
    auto woke = co_await std::move(race);
    // A pause or cancel no longer stops anything once the file is complete: the run only stops
    // following the version.
    if (woke.index() == 1) co_return UploadOutcome{UploadOutcome::Kind::Processing, {}};
  }
}

namespace {

// Why an upload read back from library.db may not send its file: the row names the file and what
// it held, and another user who wrote the row (or who can change the file's folder) could name any
// file of the user's. It is sent again only from a folder no other user can change and while it
// still holds the bytes the row says it was registered with; none when both hold.
std::optional<std::string> restored_upload_refusal(const PersistedUpload& upload) {
  static constexpr core_types::FolderRole kFileFolder{"The folder of the upload's file", "which file the app sends",
                                                      "the file"};
  const std::filesystem::path& file = upload.package_path;
  if (!file.is_absolute() || !file.has_parent_path()) {
    return fmt::format("{} can't be sent again: the upload names no folder of it; publish the version again.",
                       platform::utf8_lossy(file.native()));
  }
  if (auto unsafe = core_types::unsafe_folder(file.parent_path(), {}, kFileFolder)) return unsafe;
  auto same = archive::verify_file_hashes(file, upload.size, upload.sha256, std::nullopt);
  if (!same) {
    // The digest the file has is not named: the row's reader would learn it of any file.
    const std::string name = platform::utf8_lossy(file.native());
    if (same.error().is<archive::archive_error::HashMismatch>()) {
      return fmt::format("{} changed since this upload began; publish the version again.", name);
    }
    return fmt::format("{} can't be sent again ({}); publish the version again.", name, same.error().message());
  }
  return std::nullopt;
}

}  // namespace

asio::awaitable<UploadOutcome> run_version_upload(std::shared_ptr<UploadManager> manager, std::string upload_id,
                                                  std::optional<UploadStartResponse> start,
                                                  UploadManager::ControlReceiver& control) {
  const auto entry = manager->entry(upload_id);
  if (!entry) co_return UploadOutcome{UploadOutcome::Kind::Cancelled, {}};
  const std::string version_id = entry->version_id;
  const std::filesystem::path package_path = entry->package_path;
  const std::uint64_t size = entry->size;
  const UploadRole role = entry->role;
  const ApiClient client = manager->client();

  // An upload restored from the store sends nothing, not even the request to resume, before its
  // file was checked against its row.
  if (!manager->file_checked(upload_id)) {
    std::optional<std::string> refused;
    auto check = [upload = *entry] { return restored_upload_refusal(upload); };
    try {
      refused = co_await on_blocking_pool(client.http().blocking, check);
    } catch (const std::exception& e) {
      refused = fmt::format("upload task: {}", e.what());
    }
    if (refused) co_return UploadOutcome::failed(std::move(*refused));
    manager->mark_file_checked(upload_id);
  }

  // Start or resume at the service.
  UploadStartResponse answer;
  if (start) {
    answer = std::move(*start);
  } else {
    UploadStartRequest request{upload_file_name(package_path), size, entry->sha256, role};
    auto starting = start_version_upload(client, version_id, std::move(request));
    auto watching = wait_for_control(control);
    auto race = std::move(starting) || std::move(watching);
    auto raced = co_await std::move(race);
    if (raced.index() == 1) {
      const UploadControl value = std::get<1>(raced);
      auto stopping = finish_on_stop_request(value, upload_id, client);
      co_return co_await std::move(stopping);
    }
    auto& started = std::get<0>(raced);
    if (!started) co_return UploadOutcome::failed(started.error().message());
    answer = std::move(*started);
  }
  if (answer.upload_id != upload_id) {
    co_return UploadOutcome::failed(fmt::format("server switched upload id to {}", answer.upload_id));
  }

  // What the service holds already.
  const std::uint64_t part_size = answer.part_size == 0 ? 1 : answer.part_size;
  std::map<std::uint32_t, UploadPart> received;
  for (auto& part : answer.received_parts) {
    const auto n = part.n;
    received.insert_or_assign(n, std::move(part));
  }
  std::uint64_t sent = 0;
  for (const auto& [n, part] : received) sent += part_length(n, part_size, size);
  manager->update(upload_id, [&](PersistedUpload& u) {
    u.part_size = part_size;
    u.sent_bytes = sent;
    u.phase = UploadPhase::Uploading;
    u.error.reset();
  });
  // The pending numbers, lowest first: every number up to "partCount" that the service does not
  // hold yet. They are counted off one by one rather than listed up front, as "partCount" comes
  // from the reply and may be anything up to 4,294,967,295: a list of them would take up to 16 GiB.
  std::uint64_t next_pending = 1;

  // The parts, a few at a time, lowest number first.
  auto set = std::make_shared<PartSet>();
  AbortPartsOnExit stop_parts{set};
  const auto executor = co_await asio::this_coro::executor;
  const std::uint64_t in_flight = std::max<std::uint64_t>(manager->config().parts_in_flight, 1);
  const auto buffers = std::make_shared<PartBufferPool>(static_cast<std::size_t>(std::min<std::uint64_t>(in_flight, 64)));
  std::uint64_t running = 0;
  for (;;) {
    while (running < in_flight) {
      while (next_pending <= answer.part_count && received.contains(static_cast<std::uint32_t>(next_pending))) {
        ++next_pending;
      }
      if (next_pending > answer.part_count) break;
      const auto n = static_cast<std::uint32_t>(next_pending++);
      PartJob job{manager->config(),   upload_id, package_path, client, manager->limiter(), manager->deps().sleeper,
                  std::uint64_t{n - 1} * part_size, part_length(n, part_size, size), n, buffers};
      if (std::uint64_t{n - 1} > size / part_size) job.offset = size;  // past the end; nothing to read
      spawn_part(executor, set, std::move(job));
      ++running;
    }
    if (running == 0) break;
    auto next = next_finished(set);
    auto watching = wait_for_control(control);
    auto race = std::move(next) || std::move(watching);
    auto got = co_await std::move(race);
    if (got.index() == 1) {
      set->abort_all();
      const UploadControl value = std::get<1>(got);
      auto stopping = finish_on_stop_request(value, upload_id, client);
      co_return co_await std::move(stopping);
    }
    PartResult result = std::move(std::get<0>(got).result);
    --running;
    if (auto* done = std::get_if<PartDone>(&result)) {
      sent += done->bytes;
      const std::uint32_t n = done->n;
      received.insert_or_assign(n, UploadPart{n, std::move(done->etag)});
      manager->set_sent_bytes(upload_id, sent);
    } else if (auto* failure = std::get_if<std::string>(&result)) {
      set->abort_all();
      co_return UploadOutcome::failed(std::move(*failure));
    } else if (auto* ended = std::get_if<PartEnded>(&result)) {
      set->abort_all();
      co_return UploadOutcome::failed(fmt::format("upload task: {}", ended->description));
    } else {
      ++running;  // the wait was called off without taking a part
    }
  }

  // Complete. From here on pause and cancel no longer stop the upload: the completion request
  // can't be called back once it went out, and the upload ends done, processing or failed as the
  // service answers. The studio's account of its upload commands has a pause or a cancel of a
  // completing upload still end it paused, or failed with "Upload cancelled"; the manager's own
  // rule, that a flow past its completion request no longer reacts to them, is followed.
  manager->update(upload_id, [](PersistedUpload& u) { u.phase = UploadPhase::Completing; });
  const std::string complete_path = fmt::format("/v1/uploads/{}/complete", urlencode_form_value(upload_id));
  auto completing = client.request("POST", complete_path, completion_body(received), true);
  auto completed = co_await std::move(completing);
  if (!completed) co_return UploadOutcome::failed(completed.error().message());
  auto read = decode_record_body<UploadCompleteResponse>(*completed);
  if (!read) co_return UploadOutcome::failed(read.error().message());
  if (role == UploadRole::Optional) {
    manager->set_sent_bytes(upload_id, size);
    co_return UploadOutcome{UploadOutcome::Kind::Done, {}};
  }
  manager->set_sent_bytes_processing(upload_id, size);
  auto following = follow_version_status(manager, version_id, control);
  co_return co_await std::move(following);
}

asio::awaitable<void> run_upload_task(std::shared_ptr<UploadManager> manager, std::string upload_id,
                                      std::optional<UploadStartResponse> start,
                                      UploadManager::ControlReceiver control, std::uint64_t ticket) {
  UploadOutcome outcome;
  try {
    auto running = run_version_upload(manager, upload_id, std::move(start), control);
    outcome = co_await std::move(running);
  } catch (const std::exception& e) {
    outcome = UploadOutcome::failed(fmt::format("upload task: {}", e.what()));
  }
  manager->finish_task(upload_id, ticket, [&](PersistedUpload& u) {
    switch (outcome.kind) {
      case UploadOutcome::Kind::Done:
        u.phase = UploadPhase::Done;
        u.error.reset();
        break;
      case UploadOutcome::Kind::Processing:
        u.phase = UploadPhase::Processing;
        break;
      case UploadOutcome::Kind::Paused:
        u.phase = UploadPhase::Paused;
        break;
      case UploadOutcome::Kind::Cancelled:
        u.phase = UploadPhase::Failed;
        u.error = "Upload cancelled";
        break;
      case UploadOutcome::Kind::Failed:
        platform::log_warn(kUploadFlowLog, "upload failed", {{"upload", upload_id}, {"error", outcome.failure}});
        u.phase = UploadPhase::Failed;
        u.error = outcome.failure;
        break;
    }
  });
}

}  // namespace qv::net
