#include "qv/diagnostics/usage_stats.hpp"

#include <chrono>
#include <limits>

#include <fmt/format.h>

#include "qv/diagnostics/crash_upload.hpp"
#include "qv/diagnostics/replace_file.hpp"
#include "qv/platform/json/record.hpp"
#include "qv/platform/json/write.hpp"
#include "qv/platform/log.hpp"

template <>
struct qv::json::Record<qv::diagnostics::usage::Totals> {
  using R = qv::diagnostics::usage::Totals;
  static constexpr std::string_view name = "Totals";
  static constexpr bool array_form = false;
  static constexpr auto fields =
      std::tuple{json::field("playSeconds", &R::play_seconds), json::field("modsLoaded", &R::mods_loaded)};
};
template <>
struct qv::json::Record<qv::diagnostics::usage::Day> {
  using R = qv::diagnostics::usage::Day;
  static constexpr std::string_view name = "Day";
  static constexpr bool array_form = false;
  static constexpr auto fields = std::tuple{json::field("playMs", &R::play_ms, json::or_default),
                                            json::field("modsLoaded", &R::mods_loaded, json::or_default),
                                            json::field("reported", &R::reported)};
};

namespace qv::diagnostics {

namespace {

constexpr std::uint32_t kModsLimit = 10'000;

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

}  // namespace
}  // namespace qv::diagnostics

template <>
struct qv::json::Record<qv::diagnostics::usage::Stored> {
  using R = qv::diagnostics::usage::Stored;
  static constexpr std::string_view name = "Stored";
  static constexpr bool array_form = false;
  static constexpr auto fields = std::tuple{json::field("days", &R::days, json::or_default)};
};

namespace qv::diagnostics {

namespace {

// A day key read back as a date: four digits, two and two, a real calendar day.
std::optional<std::chrono::year_month_day> parse_usage_day(std::string_view key) {
  using namespace std::chrono;
  if (key.size() != 10 || key[4] != '-' || key[7] != '-') return std::nullopt;
  auto digits = [&](std::size_t from, std::size_t count) {
    int value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
      if (key[i] < '0' || key[i] > '9') return -1;
      value = value * 10 + (key[i] - '0');
    }
    return value;
  };
  const int y = digits(0, 4);
  const int m = digits(5, 2);
  const int d = digits(8, 2);
  if (y < 0 || m < 0 || d < 0) return std::nullopt;
  const year_month_day date{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}};
  if (!date.ok()) return std::nullopt;
  return date;
}

}  // namespace

std::string format_usage_day(std::chrono::year_month_day date, int offset) {
  using namespace std::chrono;
  const year_month_day moved{sys_days(date) + days(offset)};
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(moved.year()), static_cast<unsigned>(moved.month()),
                     static_cast<unsigned>(moved.day()));
}

void prune_usage_days(UsageDays& days, std::string_view today) {
  const auto date = parse_usage_day(today);
  if (!date) return;
  const std::string low = format_usage_day(*date, -7);
  const std::string high = format_usage_day(*date, 1);
  for (auto it = days.begin(); it != days.end();) {
    if (it->first < low || it->first > high) {
      it = days.erase(it);
    } else {
      ++it;
    }
  }
}

std::string usage_file_json(const UsageDays& days) {
  std::string out = "{\"days\":{";
  bool first = true;
  for (const auto& [key, day] : days) {
    if (!first) out += ',';
    first = false;
    json::write_string(key, out);
    out += ":{\"playMs\":";
    json::write_unsigned(day.play_ms, out);
    out += ",\"modsLoaded\":";
    json::write_unsigned(day.mods_loaded, out);
    if (day.reported) {
      out += ",\"reported\":{\"playSeconds\":";
      json::write_unsigned(day.reported->play_seconds, out);
      out += ",\"modsLoaded\":";
      json::write_unsigned(day.reported->mods_loaded, out);
      out += '}';
    }
    out += '}';
  }
  out += "}}";
  return out;
}

std::optional<UsageDays> read_usage_file(std::string_view bytes) {
  auto stored = json::from_text<usage::Stored>(bytes);
  if (!stored) return std::nullopt;
  return std::move(stored->days);
}

asio::awaitable<std::expected<std::uint16_t, std::string>> HttpUsageEndpoint::post(std::string body) {
  auto sending = post_json_body(http_, endpoint_, std::move(body), std::chrono::seconds(20));
  auto status = co_await std::move(sending);
  if (!status) co_return std::unexpected(std::move(status.error()));
  co_return static_cast<std::uint16_t>(*status);
}

UsageStore::UsageStore(std::shared_ptr<UsageEndpoint> endpoint, std::filesystem::path path, std::string install_id, UsageDays days)
    : endpoint_(std::move(endpoint)), path_(std::move(path)), install_id_(std::move(install_id)), days_(std::move(days)) {}

std::shared_ptr<UsageStore> load_usage_store(std::shared_ptr<UsageEndpoint> endpoint, const std::filesystem::path& data_folder,
                                             std::string install_id) {
  std::filesystem::path path = data_folder / "usage.json";
  UsageDays days;
  // The whole file: after a save it holds at most nine days, and any other text is unreadable.
  if (auto bytes = read_file_prefix(path, std::numeric_limits<std::size_t>::max())) {
    if (auto read = read_usage_file(*bytes)) days = std::move(*read);
  }
  return std::make_shared<UsageStore>(std::move(endpoint), std::move(path), std::move(install_id), std::move(days));
}

UsageClock UsageClock::system() {
  return UsageClock{[] { return std::chrono::steady_clock::now(); }, [] { return utc_today_ymd(); }};
}

void UsageStore::set_clock(UsageClock clock) {
  UsageClock defaults = UsageClock::system();
  if (!clock.monotonic) clock.monotonic = std::move(defaults.monotonic);
  if (!clock.today) clock.today = std::move(defaults.today);
  std::lock_guard lock(clock_mutex_);
  clock_ = std::move(clock);
}

UsageClock UsageStore::clock() const {
  std::lock_guard lock(clock_mutex_);
  return clock_;
}

UsageDays UsageStore::days() const {
  std::lock_guard lock(mutex_);
  return days_;
}

bool UsageStore::game_running() const {
  std::lock_guard lock(mutex_);
  return ticks_.game_running;
}

void save_usage_store(const UsageStore& store, const UsageDays& days) {
  if (auto written = replace_file(store.path(), usage_file_json(days), kMissingDataFolder); !written) {
    platform::log_warn("qv_app::usage", fmt::format("could not save the usage statistics: {}", written.error().message));
  }
}

void UsageStore::record_tick(bool running_now, const ModsCount& mods_count) {
  const UsageClock clock = this->clock();
  const Clock::time_point now = clock.monotonic();
  const std::string today = clock.today();
  std::lock_guard lock(mutex_);
  Clock::duration elapsed{};
  if (ticks_.last_tick && now > *ticks_.last_tick) {
    elapsed = std::min<Clock::duration>(now - *ticks_.last_tick, std::chrono::seconds(30));
  }
  const bool started = !ticks_.game_running && running_now;
  const bool stopped = ticks_.game_running && !running_now;
  if (started) {
    auto count = mods_count ? mods_count() : std::nullopt;
    ticks_.mods_loaded = count ? std::min(*count, kModsLimit) : 0;
  }
  bool save = started || stopped || !days_.contains(today);
  usage::Day& day = days_[today];
  if (ticks_.game_running) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    day.play_ms = saturating_add(day.play_ms, static_cast<std::uint64_t>(ms));
    day.mods_loaded = std::max(day.mods_loaded, ticks_.mods_loaded);
  } else if (running_now) {
    day.mods_loaded = std::max(day.mods_loaded, ticks_.mods_loaded);
  }
  ticks_.game_running = running_now;
  ticks_.last_tick = now;
  if (running_now) {
    save = save || !ticks_.last_save || now - *ticks_.last_save >= std::chrono::seconds(60);
  }
  if (save) {
    prune_usage_days(days_, today);
    save_usage_store(*this, days_);
    ticks_.last_save = now;
  }
}

std::string UsageReport::to_json() const {
  std::string out = "{\"installId\":";
  json::write_string(install_id, out);
  out += ",\"days\":[";
  for (std::size_t i = 0; i < days.size(); ++i) {
    if (i > 0) out += ',';
    out += "{\"day\":";
    json::write_string(days[i].day, out);
    out += ",\"playSeconds\":";
    json::write_unsigned(days[i].play_seconds, out);
    out += ",\"modsLoaded\":";
    json::write_unsigned(days[i].mods_loaded, out);
    out += '}';
  }
  out += "]}";
  return out;
}

asio::awaitable<std::expected<void, std::string>> UsageStore::upload() {
  const std::string today = clock().today();
  UsageReport report{install_id_, {}};
  {
    std::lock_guard lock(mutex_);
    prune_usage_days(days_, today);
    for (const auto& [key, day] : days_) {
      usage::Totals totals{std::min<std::uint64_t>(day.play_ms / 1000, 86'400), std::min(day.mods_loaded, kModsLimit)};
      if (day.reported && *day.reported == totals) continue;
      report.days.push_back(UsageReportDay{key, totals.play_seconds, totals.mods_loaded});
      if (report.days.size() == 8) break;
    }
  }
  if (report.days.empty()) co_return std::expected<void, std::string>{};
  if (!endpoint_) co_return std::unexpected(std::string("no usage endpoint"));
  auto sending = endpoint_->post(report.to_json());
  auto status = co_await std::move(sending);
  if (!status) co_return std::unexpected(status.error());
  if (*status == 400 || *status == 413 || *status == 422) {
    platform::log_warn("qv_app::usage", "the API refused the usage statistics; not sent again", {{"status", *status}});
  } else if (*status < 200 || *status > 299) {
    co_return std::unexpected(fmt::format("usage statistics not accepted (HTTP {})", *status));
  }
  {
    std::lock_guard lock(mutex_);
    for (const auto& sent : report.days) {
      if (auto it = days_.find(sent.day); it != days_.end()) it->second.reported = usage::Totals{sent.play_seconds, sent.mods_loaded};
    }
    save_usage_store(*this, days_);
  }
  co_return std::expected<void, std::string>{};
}

}  // namespace qv::diagnostics
