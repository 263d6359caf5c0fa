#pragma once
// Usage statistics: per UTC day, how long the game ran while the program was open and the largest
// mods count of a session that day, and every day on which the program ran at all. Kept in
// "usage.json" of the data folder (the days from 7 before today to the day after) and sent as
// daily totals, keyed only by the installation id, to POST "/v1/usage".
// No setting turns them off: the real backend always records and sends them (its upload task
// skips a pass while an admin is signed in).
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "qv/diagnostics/report_sender.hpp"

namespace qv::diagnostics {

namespace usage {

// The totals of a day as they are sent.
struct Totals {
  std::uint64_t play_seconds = 0;
  std::uint32_t mods_loaded = 0;
  friend bool operator==(const Totals&, const Totals&) = default;
};

// The counters of one UTC day, with the totals the service last accepted or refused for good.
struct Day {
  std::uint64_t play_ms = 0;
  std::uint32_t mods_loaded = 0;
  std::optional<Totals> reported;
  friend bool operator==(const Day&, const Day&) = default;
};

// The whole file: {"days": {day key: Day, ...}}, the days in ascending key order.
struct Stored {
  std::map<std::string, Day> days;
};

}  // namespace usage

// One day of an upload: its key and the totals sent for it.
struct UsageReportDay {
  std::string day;
  std::uint64_t play_seconds = 0;
  std::uint32_t mods_loaded = 0;
};

// The body of one upload: the installation id and 1 to 8 days in ascending order.
struct UsageReport {
  std::string install_id;
  std::vector<UsageReportDay> days;

  // Compact JSON: {"installId","days":[{"day","playSeconds","modsLoaded"}, ...]}.
  std::string to_json() const;
};

using UsageDays = std::map<std::string, usage::Day>;

// Where the daily totals go: the answer's status, or the failure text when no answer came.
class UsageEndpoint {
 public:
  virtual ~UsageEndpoint() = default;
  virtual asio::awaitable<std::expected<std::uint16_t, std::string>> post(std::string body) = 0;
};

// POST to the API's "/v1/usage" through the shared HTTP client, the whole request limited to 20
// seconds; no sign-in token.
class HttpUsageEndpoint final : public UsageEndpoint {
 public:
  HttpUsageEndpoint(net::ApiHttpClient http, std::string endpoint)
      : http_(std::move(http)), endpoint_(std::move(endpoint)) {}
  asio::awaitable<std::expected<std::uint16_t, std::string>> post(std::string body) override;

 private:
  net::ApiHttpClient http_;
  std::string endpoint_;
};

// The day key ("%Y-%m-%d") of `date` moved by `offset` days, either way.
std::string format_usage_day(std::chrono::year_month_day date, int offset);
// Removes the days below today − 7 and above today + 1; nothing when `today` is not a
// "%Y-%m-%d" date.
void prune_usage_days(UsageDays& days, std::string_view today);
// The compact file form and its lenient reading (none for an unreadable file).
std::string usage_file_json(const UsageDays& days);
std::optional<UsageDays> read_usage_file(std::string_view bytes);

// Where a store reads the time: the monotonic clock of its ticks and today's UTC day key.
struct UsageClock {
  std::function<std::chrono::steady_clock::time_point()> monotonic;  // steady_clock::now by default
  std::function<std::string()> today;                                // utc_today_ymd by default

  // The system's clocks.
  static UsageClock system();
};

class UsageStore {
 public:
  using Clock = std::chrono::steady_clock;
  using ModsCount = std::function<std::optional<std::uint32_t>()>;

  // A store of `days` kept in the file `path`; `load_usage_store` reads them from the data folder.
  UsageStore(std::shared_ptr<UsageEndpoint> endpoint, std::filesystem::path path, std::string install_id, UsageDays days);

  // One tick of the game watcher, at the monotonic clock's now on today's UTC day: adds the play
  // time since the last tick, creates the day and writes the file when due. `mods_count` is asked
  // only on the tick that sees the game start (none, or no count: 0 mods).
  void record_tick(bool running_now, const ModsCount& mods_count);

  // One upload pass on today's UTC day: at most 8 days whose sendable totals differ from what was
  // last reported. The request runs on the calling thread, without the usage lock.
  asio::awaitable<std::expected<void, std::string>> upload();

  // Replaces the clocks the store reads (members left empty keep the system's); tests move time
  // and the day with it.
  void set_clock(UsageClock clock);

  UsageDays days() const;
  // Whether the game ran at the last tick: the watcher reads it before a tick, and a tick that
  // finds it no longer running ended the counted session.
  bool game_running() const;
  const std::filesystem::path& path() const { return path_; }

 private:
  UsageClock clock() const;

  std::shared_ptr<UsageEndpoint> endpoint_;  // none: every upload fails with "no usage endpoint"
  std::filesystem::path path_;
  std::string install_id_;
  // What the game watcher's ticks keep from one to the next, in memory only.
  struct TickState {
    std::optional<Clock::time_point> last_tick;  // the previous tick
    std::optional<Clock::time_point> last_save;  // the last save a tick made
    bool game_running = false;                   // the game ran at the previous tick
    std::uint32_t mods_loaded = 0;               // counted when the current game session started
  };

  mutable std::mutex clock_mutex_;  // the clocks are read before the usage lock is taken
  UsageClock clock_ = UsageClock::system();
  mutable std::mutex mutex_;
  UsageDays days_;
  TickState ticks_;
};

// The store of the data folder's "usage.json" (an unreadable file gives no days); never fails.
std::shared_ptr<UsageStore> load_usage_store(std::shared_ptr<UsageEndpoint> endpoint, const std::filesystem::path& data_folder,
                                             std::string install_id);
// Writes `days` as the store's file; a failure is logged, not returned. Called with the store's
// lock held.
void save_usage_store(const UsageStore& store, const UsageDays& days);

}  // namespace qv::diagnostics
