#pragma once
// Telemetry: events of the program's start, of finished jobs and of the play phases, kept in
// memory only while the setting "telemetry" is on (at most 200, oldest dropped first) and sent in
// batches of at most 50. An event carries no free text: names, keys and text values are cut to a
// short alphabet and length.
#include <chrono>
#include <cstdint>
#include <atomic>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <asio/awaitable.hpp>

#include "qv/diagnostics/report_sender.hpp"

namespace qv::diagnostics {

enum class TelemetryOutcome : std::uint8_t { ok, error, cancelled };

struct TelemetryProp {
  std::string key;
  std::variant<std::string, double, bool> value;
};

struct TelemetryEvent {
  std::string name;
  std::string at;
  std::optional<TelemetryOutcome> outcome;
  std::optional<std::uint64_t> duration_ms;
  // Sanitized keys in byte order; values already converted (text, number, null, boolean).
  std::vector<std::pair<std::string, std::variant<std::string, double, bool, std::monostate>>> props;
};

// The body of one request: the program's three texts and the events, oldest first.
struct TelemetryBatch {
  std::string install_id;
  std::string app_version;
  std::string channel;
  std::vector<TelemetryEvent> events;

  // Compact JSON: "installId", "appVersion", "channel", "events"; an event's optional keys are
  // left out when absent.
  std::string to_json() const;
};

// What sends one batch: success, or the failure text (an answer from 400 to 599 is a failure).
class TelemetrySender {
 public:
  virtual ~TelemetrySender() = default;
  // `batch` is the caller's until the send ends.
  virtual asio::awaitable<std::expected<void, std::string>> post_telemetry_batch(const TelemetryBatch& batch) = 0;
  // The same send under the name the telemetry flush gives it.
  asio::awaitable<std::expected<void, std::string>> post(const TelemetryBatch& batch) {
    return post_telemetry_batch(batch);
  }
};

// POST of the batch's JSON to the API's "/v1/telemetry" through the shared HTTP client, the whole
// request limited to 15 seconds, no sign-in token: an answer from 400 to 599 is a failure
// ("HTTP status {}"), any other answer success; with no answer, the client's failure text.
class HttpTelemetrySender final : public TelemetrySender {
 public:
  HttpTelemetrySender(net::ApiHttpClient http, std::string endpoint)
      : http_(std::move(http)), endpoint_(std::move(endpoint)) {}
  asio::awaitable<std::expected<void, std::string>> post_telemetry_batch(const TelemetryBatch& batch) override;

 private:
  net::ApiHttpClient http_;
  std::string endpoint_;
};

// At most `limit` characters; every character but ASCII letters, digits and "_.:-" becomes "_".
std::string sanitize_usage_key(std::string_view text, std::size_t limit);

class Telemetry {
 public:
  // `sender` sends the batches. Made switched off with an empty queue. The telemetry's calls name this
  // `Telemetry::new`; `new` is a C++ keyword, so the constructor stands for it.
  Telemetry(std::shared_ptr<TelemetrySender> sender, std::string install_id, std::string version, std::string channel);

  void record(std::string_view name, std::optional<TelemetryOutcome> outcome,
              std::optional<std::chrono::nanoseconds> duration, const std::vector<TelemetryProp>& props);
  // Off drops the queue.
  void set_enabled(bool on);
  bool is_enabled() const { return enabled_.load(std::memory_order_relaxed); }
  std::size_t queued_count() const;
  // A copy of the queue, oldest first.
  std::vector<TelemetryEvent> queued() const;
  // Sends one batch, the 50 oldest events (fewer when fewer wait; nothing for an empty queue):
  // nothing, or the batch's failure, whose events go back in front (while on).
  asio::awaitable<std::expected<void, std::string>> flush();

  // The batch of these events, with the program's three texts.
  TelemetryBatch batch(std::vector<TelemetryEvent> events) const;

 private:
  std::shared_ptr<TelemetrySender> sender_;
  std::string install_id_;
  std::string version_;
  std::string channel_;
  std::atomic<bool> enabled_{false};
  mutable std::mutex mutex_;
  std::deque<TelemetryEvent> queue_;
};

}  // namespace qv::diagnostics
