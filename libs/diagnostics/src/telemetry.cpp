#include "qv/diagnostics/telemetry.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "qv/platform/json/write.hpp"
#include "qv/platform/time.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::diagnostics {

namespace {

constexpr std::size_t kQueueLimit = 200;
constexpr std::size_t kBatchLimit = 50;

std::string_view outcome_name(TelemetryOutcome o) {
  switch (o) {
    case TelemetryOutcome::ok: return "ok";
    case TelemetryOutcome::error: return "error";
    case TelemetryOutcome::cancelled: return "cancelled";
  }
  return "ok";
}

std::uint64_t duration_millis(std::chrono::nanoseconds d) {
  if (d.count() < 0) return 0;
  return static_cast<std::uint64_t>(d.count()) / 1'000'000;
}

}  // namespace

std::string sanitize_usage_key(std::string_view text, std::size_t limit) {
  std::string out;
  std::size_t pos = 0;
  std::size_t count = 0;
  while (pos < text.size() && count < limit) {
    const char32_t c = platform::decode_utf8(text, pos);
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                      c == '.' || c == ':' || c == '-';
    out.push_back(keep ? static_cast<char>(c) : '_');
    ++count;
  }
  return out;
}

Telemetry::Telemetry(std::shared_ptr<TelemetrySender> sender, std::string install_id, std::string version,
                     std::string channel)
    : sender_(std::move(sender)),
      install_id_(std::move(install_id)),
      version_(std::move(version)),
      channel_(std::move(channel)) {}

void Telemetry::record(std::string_view name, std::optional<TelemetryOutcome> outcome,
                       std::optional<std::chrono::nanoseconds> duration, const std::vector<TelemetryProp>& props) {
  if (!is_enabled()) return;
  TelemetryEvent event;
  event.name = sanitize_usage_key(name, 32);
  event.at = platform::format_rfc3339(platform::now(), 3);
  event.outcome = outcome;
  if (duration) event.duration_ms = duration_millis(*duration);
  for (std::size_t i = 0; i < props.size() && i < 4; ++i) {
    std::string key = sanitize_usage_key(props[i].key, 32);
    std::variant<std::string, double, bool, std::monostate> value;
    if (auto* s = std::get_if<std::string>(&props[i].value)) {
      value = sanitize_usage_key(*s, 48);
    } else if (auto* d = std::get_if<double>(&props[i].value)) {
      if (std::isfinite(*d)) {
        value = *d;
      } else {
        value = std::monostate{};
      }
    } else {
      value = std::get<bool>(props[i].value);
    }
    auto same = std::find_if(event.props.begin(), event.props.end(), [&](const auto& p) { return p.first == key; });
    if (same != event.props.end()) {
      same->second = std::move(value);
    } else {
      event.props.emplace_back(std::move(key), std::move(value));
    }
  }
  std::sort(event.props.begin(), event.props.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(event));
  while (queue_.size() > kQueueLimit) queue_.pop_front();
}

void Telemetry::set_enabled(bool on) {
  enabled_.store(on, std::memory_order_relaxed);
  if (!on) {
    std::lock_guard lock(mutex_);
    queue_.clear();
  }
}

std::size_t Telemetry::queued_count() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

std::vector<TelemetryEvent> Telemetry::queued() const {
  std::lock_guard lock(mutex_);
  return {queue_.begin(), queue_.end()};
}

TelemetryBatch Telemetry::batch(std::vector<TelemetryEvent> events) const {
  return TelemetryBatch{install_id_, version_, channel_, std::move(events)};
}

std::string TelemetryBatch::to_json() const {
  std::string out = "{\"installId\":";
  json::write_string(install_id, out);
  out += ",\"appVersion\":";
  json::write_string(app_version, out);
  out += ",\"channel\":";
  json::write_string(channel, out);
  out += ",\"events\":[";
  for (std::size_t i = 0; i < events.size(); ++i) {
    const auto& e = events[i];
    if (i > 0) out += ',';
    out += "{\"name\":";
    json::write_string(e.name, out);
    out += ",\"at\":";
    json::write_string(e.at, out);
    if (e.outcome) {
      out += ",\"outcome\":";
      json::write_string(outcome_name(*e.outcome), out);
    }
    if (e.duration_ms) {
      out += ",\"durationMs\":";
      json::write_unsigned(*e.duration_ms, out);
    }
    if (!e.props.empty()) {
      out += ",\"props\":{";
      for (std::size_t p = 0; p < e.props.size(); ++p) {
        if (p > 0) out += ',';
        json::write_string(e.props[p].first, out);
        out += ':';
        std::visit(
            [&](const auto& v) {
              using V = std::decay_t<decltype(v)>;
              if constexpr (std::is_same_v<V, std::string>) {
                json::write_string(v, out);
              } else if constexpr (std::is_same_v<V, double>) {
                json::write_double(v, out);
              } else if constexpr (std::is_same_v<V, bool>) {
                out += v ? "true" : "false";
              } else {
                out += "null";
              }
            },
            e.props[p].second);
      }
      out += '}';
    }
    out += '}';
  }
  out += "]}";
  return out;
}

// One flush sends one batch, at most the 50 oldest events, and ends with nothing or that batch's
// failure: the telemetry recorder's own rule, by which a full queue of 200 takes four flushes to
// drain. The session-start task's rule for its flush would send batch after batch until the queue
// is empty or a batch fails, and end with the number of events sent; the two rules disagree, and
// the recorder's is followed.
asio::awaitable<std::expected<void, std::string>> Telemetry::flush() {
  std::vector<TelemetryEvent> taken;
  {
    std::lock_guard lock(mutex_);
    const std::size_t n = std::min(queue_.size(), kBatchLimit);
    taken.assign(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.begin() + static_cast<std::ptrdiff_t>(n)));
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(n));
  }
  if (taken.empty()) co_return std::expected<void, std::string>{};
  TelemetryBatch sending = batch(std::move(taken));
  auto posting = sender_->post(sending);
  auto sent = co_await std::move(posting);
  if (sent) co_return std::expected<void, std::string>{};
  taken = std::move(sending.events);
  {
    std::lock_guard lock(mutex_);
    // Telemetry switched off during the send dropped the queue: the failed batch goes with it, or it
    // would be sent later against the user's choice.
    if (is_enabled()) {
      queue_.insert(queue_.begin(), std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end()));
      while (queue_.size() > kQueueLimit) queue_.pop_back();
    }
  }
  co_return std::unexpected(std::move(sent.error()));
}

asio::awaitable<std::expected<void, std::string>> HttpTelemetrySender::post_telemetry_batch(const TelemetryBatch& batch) {
  auto sending = post_json_body(http_, endpoint_, batch.to_json(), std::chrono::seconds(15));
  auto status = co_await std::move(sending);
  if (!status) co_return std::unexpected(std::move(status.error()));
  if (*status >= 400 && *status <= 599) co_return std::unexpected(fmt::format("HTTP status {}", *status));
  co_return std::expected<void, std::string>{};
}

}  // namespace qv::diagnostics
