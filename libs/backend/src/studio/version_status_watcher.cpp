#include "qv/backend/studio/version_status_watcher.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <variant>

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/post.hpp>

#include "qv/backend/studio/studio_records.hpp"
#include "qv/net/client/event_stream.hpp"
#include "qv/net/client/net_error.hpp"
#include "qv/net/sign_in/identity_config.hpp"
#include "qv/platform/async/async_notifier.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/http/http_async.hpp"
#include "qv/platform/http/secret_redaction.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/log.hpp"

namespace qv::backend {

namespace {

constexpr std::string_view kVersionWatcherLog = "qv_app::backend::real::studio";
// Received stream bytes the watcher has not read yet; past this the transfer waits for it.
constexpr std::size_t kQueuedStreamLimit = 1'048'576;
constexpr std::chrono::milliseconds kQueueWait{5};

bool ends_watching(VersionState state) {
  switch (state) {
    case VersionState::in_review:
    case VersionState::changes_requested:
    case VersionState::published:
    case VersionState::rejected:
    case VersionState::yanked: return true;
    default: return false;
  }
}

// What the transfer on the blocking pool hands to the watcher: the answer's head, the pieces of
// a 2xx body, the start of another body, and the end of the transfer.
struct StreamPipe {
  std::mutex mutex;
  std::optional<platform::http::Response> head;
  std::deque<std::string> pieces;
  std::size_t queued_bytes = 0;  // of `pieces`, at most kQueuedStreamLimit unless one piece is larger
  std::string refusal_body;
  std::optional<platform::http::SendResult> finished;
  platform::AsyncNotifier changed;
  std::shared_ptr<platform::http::TransferInterrupter> stop = std::make_shared<platform::http::TransferInterrupter>();
};

void start_transfer(const net::ApiClient& client, platform::http::Request request, std::shared_ptr<StreamPipe> pipe) {
  request.interrupter = pipe->stop;
  // A refused answer is read whole, within the client's limit for any answer it holds.
  const std::size_t refusal_limit = client.http().http->options().max_body_bytes;
  request.on_head = [pipe](const platform::http::Response& head) {
    {
      std::lock_guard lock(pipe->mutex);
      pipe->head = head;
    }
    pipe->changed.notify();
    return true;
  };
  request.on_body = [pipe, refusal_limit](std::string_view piece) {
    for (;;) {
      {
        std::lock_guard lock(pipe->mutex);
        const bool accepted = pipe->head && pipe->head->status >= 200 && pipe->head->status <= 299;
        if (!accepted) {
          if (pipe->refusal_body.size() + piece.size() > refusal_limit) return false;
          pipe->refusal_body.append(piece);
          break;
        }
        if (pipe->queued_bytes == 0 || pipe->queued_bytes + piece.size() <= kQueuedStreamLimit) {
          pipe->queued_bytes += piece.size();
          pipe->pieces.emplace_back(piece);
          break;
        }
      }
      // The watcher is behind: the transfer waits until it has taken what is queued, or the
      // attempt ends.
      if (pipe->stop->sleep_for(kQueueWait)) return false;
    }
    pipe->changed.notify();
    return true;
  };
  auto http = client.http().http;
  asio::post(client.http().blocking, [http, request = std::move(request), pipe]() mutable {
    auto result = http->send(request);
    {
      std::lock_guard lock(pipe->mutex);
      pipe->finished = std::move(result);
    }
    pipe->changed.notify();
  });
}

// How one event-stream attempt ended.
struct StreamOutcome {
  enum class Kind { done, failed, finished_watching, unauthorized };
  Kind kind = Kind::done;
  std::string failure;
};

// The pipe's state once something changed (or at once when it already did).
asio::awaitable<void> wait_for_change(StreamPipe& pipe, std::uint64_t seen) {
  co_await pipe.changed.changed(seen);
}

class VersionWatcher {
 public:
  VersionWatcher(std::string version_id, net::ApiClient client, VersionStatusEmitter emit, TaskClock clock)
      : version_id_(std::move(version_id)),
        client_(std::move(client)),
        emit_(std::move(emit)),
        clock_(clock.completed()),
        encoded_id_(net::form_urlencode(version_id_)),
        status_path_(fmt::format("/v1/versions/{}/status", encoded_id_)) {}

  asio::awaitable<void> run() {
    const auto started = clock_.monotonic();
    for (;;) {
      if (clock_.monotonic() - started >= kVersionWatchLimit) co_return;
      if (failures_ < 2) {
        const auto attempt_started = clock_.monotonic();
        auto attempt = stream_attempt();
        StreamOutcome outcome = co_await std::move(attempt);
        if (outcome.kind == StreamOutcome::Kind::finished_watching) co_return;
        if (outcome.kind == StreamOutcome::Kind::done) {
          if (clock_.monotonic() - attempt_started >= kVersionStreamLongEnough) {
            failures_ = 0;
          } else {
            auto pause = clock_.sleeper->sleep(kVersionPollPause);
            co_await std::move(pause);
          }
          continue;
        }
        ++failures_;
        platform::log_debug(kVersionWatcherLog, fmt::format("version events unavailable ({}); polling", outcome.failure));
      }
      auto query = status_query();
      const bool finished = co_await std::move(query);
      if (finished) co_return;
    }
  }

 private:
  bool publish(const json::JsonValue& value) { return publish_version_status(watch_, emit_, version_id_, value); }

  asio::awaitable<bool> status_query() {
    auto pause = clock_.sleeper->sleep(poll_interval_);
    co_await std::move(pause);
    if (failures_ >= 2) poll_interval_ = std::min<std::chrono::nanoseconds>(poll_interval_ * 2, kVersionPollPauseCap);
    auto get = client_.get_json(status_path_, true);
    auto value = co_await std::move(get);
    if (!value) {
      platform::log_debug(kVersionWatcherLog, fmt::format("version status poll: {}", value.error().message()));
      co_return false;
    }
    co_return publish(*value);
  }

  // One connection to the version's events, with one retry after a 401 and a renewed token.
  asio::awaitable<StreamOutcome> stream_attempt() {
    const std::string path = fmt::format("/v1/versions/{}/events", encoded_id_);
    auto url = client_.api_url(path);
    if (!url) co_return StreamOutcome{StreamOutcome::Kind::failed, url.error().message()};
    auto current = client_.current_token();
    std::optional<std::string> token = co_await std::move(current);
    if (!token) co_return StreamOutcome{StreamOutcome::Kind::failed, net::NetError::not_signed_in().message()};
    bool retried = false;
    for (;;) {
      auto request = client_.prepare_request("GET", *url, token);
      request.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kVersionStreamRequestLimit);
      auto pipe = std::make_shared<StreamPipe>();
      start_transfer(client_, std::move(request), pipe);
      // Whatever is left of the transfer stops with the attempt, however the attempt ends.
      struct StopTransfer {
        std::shared_ptr<StreamPipe> pipe;
        ~StopTransfer() { pipe->stop->interrupt(); }
      } stop_transfer{pipe};
      auto read = read_stream(pipe, *url, *token);
      StreamOutcome outcome = co_await std::move(read);
      if (outcome.kind != StreamOutcome::Kind::unauthorized) co_return outcome;
      if (retried) co_return StreamOutcome{StreamOutcome::Kind::failed, std::move(outcome.failure)};
      retried = true;
      auto renewal = client_.renewed_token(*token);
      token = co_await std::move(renewal);
      if (!token) co_return StreamOutcome{StreamOutcome::Kind::failed, net::NetError::not_signed_in().message()};
    }
  }

  asio::awaitable<StreamOutcome> read_stream(std::shared_ptr<StreamPipe> pipe, std::string url, std::string token) {
    using namespace asio::experimental::awaitable_operators;
    // The head first, within the request's own time limit; the stall timer starts with the body.
    for (;;) {
      std::uint64_t seen = pipe->changed.version();
      {
        std::lock_guard lock(pipe->mutex);
        if (pipe->head || pipe->finished) break;
      }
      auto change = wait_for_change(*pipe, seen);
      co_await std::move(change);
    }
    int status = 0;
    {
      std::lock_guard lock(pipe->mutex);
      if (!pipe->head) {
        const auto& result = *pipe->finished;
        const std::string text = result ? std::string("the answer ended before its head")
                                        : net::map_transport_error(result.error(), url).message();
        co_return StreamOutcome{StreamOutcome::Kind::failed, text};
      }
      status = pipe->head->status;
    }
    if (status < 200 || status > 299) {
      for (;;) {
        std::uint64_t seen = pipe->changed.version();
        {
          std::lock_guard lock(pipe->mutex);
          if (pipe->finished) break;
        }
        auto change = wait_for_change(*pipe, seen);
        co_await std::move(change);
      }
      platform::http::Response refused;
      {
        std::lock_guard lock(pipe->mutex);
        refused = *pipe->head;
        refused.body = pipe->refusal_body;
      }
      // The refusal is quoted in the outcome, which is logged: not with the token it was sent.
      platform::redact_secret(refused.body, token);
      const auto kind = status == 401 ? StreamOutcome::Kind::unauthorized : StreamOutcome::Kind::failed;
      co_return StreamOutcome{kind, net::api_error_from_response(refused).message()};
    }

    net::EventStreamDecoder parser;
    for (;;) {
      std::uint64_t seen = pipe->changed.version();
      std::deque<std::string> pieces;
      std::optional<platform::http::SendResult> finished;
      {
        std::lock_guard lock(pipe->mutex);
        pieces.swap(pipe->pieces);
        pipe->queued_bytes = 0;
        if (pieces.empty() && pipe->finished) finished = *pipe->finished;
      }
      for (const auto& piece : pieces) {
        for (const auto& event : parser.feed(piece)) {
          if (event.event == "end") co_return StreamOutcome{};
          if (event.event != "status") continue;
          auto value = json::parse(event.data);
          if (!value) continue;  // not JSON: skipped
          if (publish(*value)) co_return StreamOutcome{StreamOutcome::Kind::finished_watching, {}};
        }
      }
      if (!pieces.empty()) continue;
      if (finished) {
        if (!*finished) co_return StreamOutcome{StreamOutcome::Kind::failed, finished->error().message};
        co_return StreamOutcome{};
      }
      auto race = wait_for_change(*pipe, seen) || clock_.sleeper->sleep(kVersionStreamStall);
      auto woke = co_await std::move(race);
      if (woke.index() == 1) co_return StreamOutcome{StreamOutcome::Kind::failed, "stream stalled"};
    }
  }

  std::string version_id_;
  net::ApiClient client_;
  VersionStatusEmitter emit_;
  TaskClock clock_;
  std::string encoded_id_;
  std::string status_path_;
  VersionStatusWatch watch_;
  std::chrono::nanoseconds poll_interval_ = kVersionPollPause;
  std::uint32_t failures_ = 0;
};

}  // namespace

bool publish_version_status(VersionStatusWatch& watch, const VersionStatusEmitter& emit, std::string_view version_id,
                            const json::JsonValue& value) {
  if (watch.last && *watch.last == value) return false;
  auto status = reshape_version_status(value);
  if (!status) return true;
  if (emit) emit(version_id, *status);
  watch.last = value;
  const VersionState state = status->status;
  const bool ends = ends_watching(state) || (state == VersionState::draft && watch.seen_other_than_draft);
  if (state != VersionState::draft) watch.seen_other_than_draft = true;
  return ends;
}

asio::awaitable<void> run_version_status_watcher(std::string version_id, net::ApiClient client,
                                                 VersionStatusEmitter emit, TaskClock clock) {
  auto watcher = std::make_unique<VersionWatcher>(std::move(version_id), std::move(client), std::move(emit),
                                                  std::move(clock));
  auto run = watcher->run();
  co_await std::move(run);
}

VersionStatusEmitter page_version_status_emitter(std::shared_ptr<UiEventSink> events) {
  return [events = std::move(events)](std::string_view version_id, const VersionStatus& status) {
    if (events) events->emit_studio_version_status(version_id, status);
  };
}

void spawn_upload_task(const asio::any_io_executor& executor, std::string version_id, net::ApiClient client,
                                  VersionStatusEmitter emit) {
  platform::spawn_detached(executor, "version status watch",
                           run_version_status_watcher(std::move(version_id), std::move(client), std::move(emit)));
}

}  // namespace qv::backend
