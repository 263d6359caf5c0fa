#pragma once
// What the download manager's job and transfer share.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/use_awaitable.hpp>

#include "qv/core/error.hpp"
#include "qv/net/download_queue.hpp"

namespace qv::net {

inline constexpr std::string_view kDownloadTarget = "qv_net::download";

struct DownloadQueue::TransferOutcome {
  enum class Kind { Finished, Retry, Paused, Cancelled, Failed };
  Kind kind = Kind::Finished;
  std::string message;                 // Retry
  std::optional<core::CoreError> error;  // Failed

  static TransferOutcome finished() { return {Kind::Finished, {}, {}}; }
  static TransferOutcome retry(std::string message) { return {Kind::Retry, std::move(message), {}}; }
  static TransferOutcome paused() { return {Kind::Paused, {}, {}}; }
  static TransferOutcome cancelled() { return {Kind::Cancelled, {}, {}}; }
  static TransferOutcome failed(core::CoreError error) { return {Kind::Failed, {}, std::move(error)}; }
};

struct DownloadQueue::JobOutcome {
  enum class Kind { Done, Paused, Cancelled, Failed };
  Kind kind = Kind::Done;
  std::filesystem::path path;           // Done
  std::optional<core::CoreError> error;  // Failed
};

// Runs `fn` on the blocking pool; an exception it throws becomes "background task failed".
template <typename F>
auto on_blocking_pool(asio::any_io_executor pool, F fn) -> asio::awaitable<std::invoke_result_t<F&>> {
  using R = std::invoke_result_t<F&>;
  co_return co_await asio::co_spawn(
      pool, [f = std::move(fn)]() mutable -> asio::awaitable<R> { co_return std::invoke(f); }, asio::use_awaitable);
}

// Deletes a file, ignoring every failure.
inline void remove_quietly(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

// Pause or cancel: the outcome of a stop request, the partial file deleted for cancel.
asio::awaitable<void> delete_partial_file(asio::any_io_executor pool, std::filesystem::path partial);

}  // namespace qv::net
