// One attempt of a download: where to resume, the request, the judgement of the answer, and the
// body written into the partial file with pacing, progress, stall detection and stop requests.
//
// The body is received on the blocking pool (the HTTP client calls back per chunk); the job's
// coroutine meanwhile watches for a stall and for pause or cancel, and interrupts the transfer
// at once when one comes.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/post.hpp>
#include <fmt/format.h>

#include "download_internal.hpp"
#include "qv/platform/http/http_client.hpp"
#include "qv/platform/http/url.hpp"

namespace qv::net {
namespace {

using namespace asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;
namespace http = platform::http;

std::error_code last_error() { return {errno, std::generic_category()}; }

// A transport error's text without the signed address: the address is cut down to its origin and
// path, and its query never appears.
std::string scrub_address(std::string text, const std::string& url) {
  auto replace_all = [&](std::string_view what, std::string_view with) {
    if (what.empty()) return;
    for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + with.size())) {
      text.replace(pos, what.size(), with);
    }
  };
  const auto cut = url.find_first_of("?#");
  if (cut == std::string::npos) return text;
  replace_all(url, std::string_view(url).substr(0, cut));
  replace_all(std::string_view(url).substr(cut), "");
  return text;
}

// The start of a "content-range" value "bytes {start}-{end}/{size}", or none.
std::optional<std::uint64_t> content_range_start(std::optional<std::string_view> header) {
  if (!header) return std::nullopt;
  for (char c : *header) {
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return std::nullopt;
  }
  std::string_view v = *header;
  if (!v.starts_with("bytes ")) return std::nullopt;
  v.remove_prefix(6);
  v = v.substr(0, v.find('-'));
  if (v.starts_with('+')) v.remove_prefix(1);
  std::uint64_t start = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), start);
  if (ec != std::errc() || end != v.data() + v.size() || v.empty()) return std::nullopt;
  return start;
}

std::string optional_number(std::optional<std::uint64_t> n) {
  return n ? fmt::format("Some({})", *n) : std::string("None");
}

std::string rejected_text(int status) {
  return fmt::format("the download link was rejected ({}); request a new download ticket", status);
}

}  // namespace

// What the transfer thread and the watching coroutine share for one attempt.
struct DownloadQueue::Attempt {
  enum Stop : int { kNone = 0, kStalled = 1, kControl = 2 };

  std::shared_ptr<DownloadQueue> queue;
  std::string id;
  std::string url;
  std::uint64_t size = 0;
  platform::TimePoint expires_at{};
  std::filesystem::path partial;
  std::uint64_t offset = 0;
  std::shared_ptr<http::TransferInterrupter> interrupter = std::make_shared<http::TransferInterrupter>();

  // Owned by the transfer thread until `done` is raised.
  int fd = -1;
  bool head_seen = false;
  std::optional<TransferOutcome> verdict;
  std::uint64_t received = 0;
  std::uint64_t since_mark = 0;
  std::optional<std::uint64_t> speed;
  Clock::time_point progress_mark{}, save_mark{}, speed_mark{};
  std::optional<std::expected<http::Response, http::Error>> result;
  std::error_code close_error;

  // Shared with the watchers.
  std::atomic<Clock::rep> last_activity{Clock::now().time_since_epoch().count()};
  std::atomic<bool> busy{false};
  std::atomic<int> stop{kNone};
  std::atomic<std::uint8_t> stop_value{0};
  platform::AsyncNotifier done;

  void touch() { last_activity.store(Clock::now().time_since_epoch().count()); }
  // The first reason to stop wins; the transfer is interrupted at once.
  void request_stop(Stop why, JobControl value = JobControl::Run) {
    int none = kNone;
    if (stop.compare_exchange_strong(none, why)) stop_value.store(static_cast<std::uint8_t>(value));
    interrupter->interrupt();
  }
  void close_file() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }

  bool judge(const http::Response& head) {
    head_seen = true;
    touch();
    const int status = head.status;
    bool append = false;
    if (status == 200) {
      offset = 0;
    } else if (status == 206) {
      const auto start = content_range_start(head.header("content-range"));
      if (start != offset) {
        remove_quietly(partial);
        verdict = TransferOutcome::retry(
            fmt::format("server resumed at {} instead of {}", optional_number(start), offset));
        return false;
      }
      append = true;
    } else if (status == 403 || status == 410) {
      verdict = TransferOutcome::failed(core_types::CoreError::download_failed(rejected_text(status)));
      return false;
    } else if (status == 404) {
      const bool expired = queue->now_utc() >= expires_at;
      verdict = TransferOutcome::failed(core_types::CoreError::download_failed(
          expired ? rejected_text(status) : fmt::format("server answered {}", status)));
      return false;
    } else if (status == 408 || status == 429 || (status >= 500 && status <= 599)) {
      verdict = TransferOutcome::retry(fmt::format("server answered {}", status));
      return false;
    } else if (status == 416) {
      remove_quietly(partial);
      verdict = TransferOutcome::retry("range not satisfiable; restarting");
      return false;
    } else {
      verdict = TransferOutcome::failed(core_types::CoreError::download_failed(fmt::format("server answered {}", status)));
      return false;
    }
    // The partial file is never reached through a symbolic link.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (append ? O_APPEND : O_TRUNC);
    fd = ::open(partial.c_str(), flags, 0644);
    if (fd < 0) {
      verdict = TransferOutcome::failed(core_types::CoreError::from_io_at_path(partial.string(), last_error()));
      return false;
    }
    received = offset;
    queue->set_received(id, received);
    progress_mark = save_mark = speed_mark = Clock::now();
    since_mark = 0;
    speed.reset();
    return true;
  }

  bool body(std::string_view chunk) {
    busy.store(true);
    struct Idle {
      Attempt* a;
      ~Idle() {
        a->touch();
        a->busy.store(false);
      }
    } idle{this};
    if (fd < 0) return false;
    if (received + chunk.size() > size) {
      close_file();
      remove_quietly(partial);
      verdict = TransferOutcome::failed(core_types::CoreError::hash_mismatch(
          partial.string(), fmt::format("{} bytes", size), fmt::format("more than {} bytes", size)));
      return false;
    }
    for (std::string_view rest = chunk; !rest.empty();) {
      const ssize_t n = ::write(fd, rest.data(), rest.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        verdict = TransferOutcome::failed(core_types::CoreError::from_io_at_path(partial.string(), last_error()));
        return false;
      }
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    received += chunk.size();
    since_mark += chunk.size();
    if (auto wait = queue->limiter_->reserve(chunk.size()); wait.count() > 0) {
      if (interrupter->sleep_for(wait)) return false;
    }
    const auto now = Clock::now();
    if (const auto elapsed = std::chrono::duration<double>(now - speed_mark); elapsed.count() >= 0.5) {
      const double rate = static_cast<double>(since_mark) / elapsed.count();
      const std::uint64_t sample = rate <= 0                        ? 0
                                   : rate >= 18446744073709551616.0 ? std::numeric_limits<std::uint64_t>::max()
                                                                    : static_cast<std::uint64_t>(rate);
      speed = speed ? (3 * sample + 7 * *speed) / 10 : sample;
      speed_mark = now;
      since_mark = 0;
    }
    if (now - progress_mark >= queue->config_.progress_interval) {
      const bool saving = now - save_mark >= queue->config_.save_interval;
      if (saving) save_mark = now;  // writes go straight to the system: nothing to flush
      queue->update(id, saving, [&](DownloadJob& job) {
        job.download.entry.received_bytes = received;
        job.download.entry.speed_bps = speed;
      });
      progress_mark = now;
    }
    return true;
  }
};

asio::awaitable<DownloadQueue::TransferOutcome> DownloadQueue::stream_download(const std::string& id,
                                                                               const DownloadRequestPart& request,
                                                                               const std::filesystem::path& partial,
                                                                               ControlReceiver& control) {
  auto a = std::make_shared<Attempt>();
  a->queue = shared_from_this();
  a->id = id;
  a->url = request.url.expose();
  a->size = request.size;
  a->expires_at = request.expires_at;
  a->partial = partial;
  const auto pool = deps_.http.blocking;

  // Where to resume: the partial file's length, unless it is longer than the download.
  enum class Resume { From, Finished };
  std::pair<Resume, std::uint64_t> resume{Resume::From, 0};
  auto decide = [partial, size = request.size]() -> std::pair<Resume, std::uint64_t> {
      std::error_code ec;
      const auto length = std::filesystem::file_size(partial, ec);
      if (ec) return {Resume::From, 0};
      if (length > size) {
        remove_quietly(partial);
        return {Resume::From, 0};
      }
      if (length == size && length != 0) return {Resume::Finished, length};
      return {Resume::From, length};
  };
  try {
    resume = co_await on_blocking_pool(pool, decide);
  } catch (...) {
  }
  if (resume.first == Resume::Finished) co_return TransferOutcome::finished();
  a->offset = resume.second;

  http::Request req;
  req.method = "GET";
  req.url = a->url;
  if (a->offset != 0) req.headers.push_back({"range", fmt::format("bytes={}-", a->offset)});
  req.identity_encoding = true;  // byte ranges and sizes count the file's own bytes
  // Package files are served from wherever the ticket points, but a file asked over https is
  // followed only to https addresses: every request carries the installation id, which a redirect
  // to plain http would show to anyone on the way.
  const auto address = platform::Url::parse(a->url);
  req.redirects = address && address->scheme() == "https" ? http::Redirects::https : http::Redirects::any;
  req.timeout = std::chrono::milliseconds(0);  // a download takes as long as it takes; stalls are caught below
  req.interrupter = a->interrupter;
  req.on_head = [a](const http::Response& head) { return a->judge(head); };
  req.on_body = [a](std::string_view chunk) { return a->body(chunk); };
  a->touch();
  // A closed queue starts no transfer; a running one is interrupted by close().
  bool closed = false;
  {
    std::lock_guard lock(mutex_);
    closed = closed_;
    if (auto it = jobs_.find(id); !closed && it != jobs_.end()) it->second.transfer = a->interrupter;
  }
  if (closed) co_return TransferOutcome::paused();
  asio::post(pool, [a, req = std::move(req), client = deps_.http.http]() mutable {
    a->result = client->send(req);
    if (a->fd >= 0 && ::close(a->fd) != 0) a->close_error = last_error();
    a->fd = -1;
    a->done.notify();
  });

  // The stall watchdog: no chunk for the stall limit (a chunk being handled counts as activity).
  // It runs from the request on, not only once the body flows: with no limit on the whole request
  // only the connection has one, so a server that took the request and never answered would hold
  // the download, and its permit, until the player paused it. Before the answer it is the request's
  // time limit, and running out is a failure to send ("connection failed"); once the answer is in
  // it is the stall limit of the body ("connection stalled").
  auto watchdog = [](const std::shared_ptr<Attempt>& at, std::chrono::nanoseconds limit) -> asio::awaitable<void> {
    for (;;) {
      const auto now = Clock::now();
      const auto last = Clock::time_point(Clock::duration(at->last_activity.load()));
      const auto deadline = at->busy.load() ? now + limit : last + limit;
      if (deadline <= now) {
        at->request_stop(Attempt::kStalled);
        co_return;
      }
      if (!co_await platform::TimerSleeper::sleep_for(deadline - now)) co_return;  // the transfer ended
    }
  };
  auto first = co_await (a->done.changed(0) || watchdog(a, config_.stall_limit) || wait_for_job_control(control));
  if (first.index() == 2) a->request_stop(Attempt::kControl, std::get<2>(first));
  co_await a->done.changed(0);
  {
    std::lock_guard lock(mutex_);
    if (auto it = jobs_.find(id); it != jobs_.end() && it->second.transfer == a->interrupter) it->second.transfer.reset();
  }

  if (a->verdict) co_return std::move(*a->verdict);
  const auto& result = *a->result;
  if (!result) {
    switch (a->stop.load()) {
      case Attempt::kControl: {
        const auto stopped = co_await finish_stopped_job(pool, partial, static_cast<JobControl>(a->stop_value.load()));
        co_return stopped == StoppedAs::Cancelled ? TransferOutcome::cancelled() : TransferOutcome::paused();
      }
      case Attempt::kStalled:
        co_return TransferOutcome::retry(a->head_seen ? std::string("connection stalled")
                                                      : std::string("connection failed: no answer in time"));
      default:
        break;
    }
    const auto text = scrub_address(result.error().message, a->url);
    co_return TransferOutcome::retry(
        a->head_seen ? fmt::format("connection dropped: {}", text) : fmt::format("connection failed: {}", text));
  }
  if (a->close_error) {
    co_return TransferOutcome::failed(core_types::CoreError::from_io_at_path(partial.string(), a->close_error));
  }
  set_received_and_save(id, a->received);
  if (a->received < a->size) {
    co_return TransferOutcome::retry(fmt::format("connection closed at {} of {} bytes", a->received, a->size));
  }
  co_return TransferOutcome::finished();
}

}  // namespace qv::net
