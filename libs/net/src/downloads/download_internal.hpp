#pragma once
// What the download manager's job and transfer share.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>
#include <asio/use_awaitable.hpp>

#include "qv/core_types/common/error.hpp"
#include "qv/net/downloads/download_queue.hpp"
#include "qv/platform/async/async_semaphore.hpp"

namespace qv::net {

inline constexpr std::string_view kDownloadTarget = "qv_net::download";

struct DownloadQueue::TransferOutcome {
  enum class Kind { Finished, Retry, Paused, Cancelled, Failed };
  Kind kind = Kind::Finished;
  std::string message;                 // Retry
  std::optional<core_types::CoreError> error;  // Failed

  static TransferOutcome finished() { return {Kind::Finished, {}, {}}; }
  static TransferOutcome retry(std::string message) { return {Kind::Retry, std::move(message), {}}; }
  static TransferOutcome paused() { return {Kind::Paused, {}, {}}; }
  static TransferOutcome cancelled() { return {Kind::Cancelled, {}, {}}; }
  static TransferOutcome failed(core_types::CoreError error) { return {Kind::Failed, {}, std::move(error)}; }
};

struct DownloadQueue::JobOutcome {
  enum class Kind { Done, Paused, Cancelled, Failed };
  Kind kind = Kind::Done;
  std::filesystem::path path;           // Done
  std::optional<core_types::CoreError> error;  // Failed
};

// Runs `fn` on the blocking pool and resumes the caller on its own executor with the result; an
// exception `fn` throws is rethrown in the caller. Callers pass a named callable: g++ 12 may destroy
// a temporary of a co_await expression twice, so nothing but references go into one here.
template <typename Fn>
auto on_blocking_pool(const asio::any_io_executor& pool, Fn& fn) {
  using F = std::decay_t<Fn>;
  using R = std::invoke_result_t<F&>;
  return asio::async_initiate<const asio::use_awaitable_t<>&, void(std::exception_ptr, R)>(
      [pool](auto handler, F f) {
        auto home = asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
        asio::post(pool, [handler = std::move(handler), f = std::move(f), home = std::move(home)]() mutable {
          std::exception_ptr failure;
          R result{};
          try {
            result = f();
          } catch (...) {
            failure = std::current_exception();
          }
          asio::post(home, [handler = std::move(handler), failure, result = std::move(result)]() mutable {
            std::move(handler)(failure, std::move(result));
          });
        });
      },
      asio::use_awaitable, F(fn));
}

// The wait before the attempt after `failed_attempt` (counted from 1): base × 2^(attempt − 1), at
// most 30 s; the factor stops at 2^32 − 1.
inline std::chrono::nanoseconds retry_backoff_delay(std::chrono::nanoseconds base, std::uint32_t failed_attempt) {
  const std::uint32_t shift = failed_attempt - 1;
  const std::uint64_t factor =
      shift >= 32 ? std::numeric_limits<std::uint32_t>::max()
                  : std::min<std::uint64_t>(std::uint64_t{1} << shift, std::numeric_limits<std::uint32_t>::max());
  const auto cap = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::seconds(30));
  if (base.count() > 0 && static_cast<std::uint64_t>(cap.count() / base.count()) < factor) return cap;
  return std::min(cap, base * static_cast<std::int64_t>(factor));
}

// Deletes a file, ignoring every failure.
inline bool remove_quietly(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::remove(path, ec);
}

template <typename Change>
std::optional<DownloadEntry> DownloadQueue::update(const std::string& id, bool save, Change change) {
  std::optional<DownloadEntry> entry;
  std::optional<PersistedDownload> saved;
  {
    std::lock_guard lock(mutex_);
    auto it = jobs_.find(id);
    if (it == jobs_.end()) return std::nullopt;
    change(it->second);
    entry = clone_download_entry(it->second.download.entry);
    if (save) saved = it->second.download;
  }
  publish(saved, entry);
  return entry;
}

// Deletes a download's partial file on the blocking pool; a failure to delete is not reported.
asio::awaitable<void> delete_partial_file(const asio::any_io_executor& pool, const std::filesystem::path& partial);

// What a stop request ends a job or one of its attempts with: a cancel deletes the partial file and
// gives cancelled; any other value gives paused and leaves the file alone.
enum class StoppedAs { Paused, Cancelled };
asio::awaitable<StoppedAs> finish_stopped_job(const asio::any_io_executor& pool, const std::filesystem::path& partial,
                                              JobControl value);

// The task that takes `count` permits away for good once running downloads give them back.
asio::awaitable<void> retire_surplus_permits(std::shared_ptr<platform::AsyncSemaphore> permits, std::size_t count);

}  // namespace qv::net
