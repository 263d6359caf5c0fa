#include "qv/diagnostics/usage_stats.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fake_api.hpp"
#include "qv/diagnostics/crash_upload.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/log.hpp"
#include "test_env.hpp"

namespace qv::diagnostics {
namespace {

using testing::FakeApi;
using testing::TempDir;
using Clock = UsageStore::Clock;
using namespace std::chrono_literals;

class UsageTest : public ::testing::Test {
 protected:
  // A store of the data folder that reads the test's clock: `now` and `today`.
  std::shared_ptr<UsageStore> store() {
    auto s = load_usage_store(std::make_shared<HttpUsageEndpoint>(api.http(), api.url("/v1/usage")), dir.path(),
                              "install-1");
    s->set_clock(UsageClock{[this] { return now; }, [this] { return today; }});
    return s;
  }
  // One tick `after` the start, on `day`.
  void tick(UsageStore& s, bool running, const UsageStore::ModsCount& mods, Clock::duration after, std::string day) {
    now = t0 + after;
    today = std::move(day);
    s.record_tick(running, mods);
  }
  std::expected<void, std::string> upload(UsageStore& s, std::string day) {
    today = std::move(day);
    return qv::testing::run_awaitable(s.upload());
  }
  std::vector<json::JsonValue> sent_days() {
    std::vector<json::JsonValue> out;
    for (const auto& r : api.requests()) {
      const json::JsonValue body = json::parse(r.body).value();
      for (const auto& d : *body.find("days")->as_array()) out.push_back(d);
    }
    return out;
  }
  TempDir dir;
  FakeApi api;
  Clock::time_point t0 = Clock::time_point{} + 1000h;
  Clock::time_point now = t0;
  std::string today = "2026-12-15";
};

TEST_F(UsageTest, DayWithoutGameIsSentOnceWithZeros) {
  auto s = store();
  tick(*s, false, nullptr, 0s, "2026-12-15");
  ASSERT_TRUE(upload(*s, "2026-12-15").has_value());
  ASSERT_TRUE(upload(*s, "2026-12-15").has_value());
  ASSERT_EQ(api.count("/v1/usage"), 1u);
  EXPECT_EQ(api.requests()[0].body,
            R"({"installId":"install-1","days":[{"day":"2026-12-15","playSeconds":0,"modsLoaded":0}]})");
  EXPECT_EQ(testing::read_text(dir.path() / "usage.json"),
            R"({"days":{"2026-12-15":{"playMs":0,"modsLoaded":0,"reported":{"playSeconds":0,"modsLoaded":0}}}})");
}

TEST_F(UsageTest, SessionAcrossMidnightCountsOnBothDays) {
  auto s = store();
  int asked = 0;
  auto mods = [&]() -> std::optional<std::uint32_t> {
    ++asked;
    return 12;
  };
  tick(*s, true, mods, 0s, "2026-12-15");
  tick(*s, true, mods, 20s, "2026-12-15");
  tick(*s, true, mods, 40s, "2026-12-16");
  tick(*s, true, mods, 10min, "2026-12-16");  // a pause: at most 30 s
  tick(*s, false, mods, 10min + 2s, "2026-12-16");
  EXPECT_EQ(asked, 1);
  auto days = s->days();
  EXPECT_EQ(days["2026-12-15"].play_ms, 20'000u);
  EXPECT_EQ(days["2026-12-16"].play_ms, 52'000u);
  EXPECT_EQ(days["2026-12-15"].mods_loaded, 12u);
  EXPECT_EQ(days["2026-12-16"].mods_loaded, 12u);
  // Written at the start, the new day and the stop: the file holds what memory holds.
  EXPECT_EQ(read_usage_file(testing::read_text(dir.path() / "usage.json")).value(), days);
}

// No setting holds the statistics back: a new store sends what it counted, and a day counted after
// a send goes out at the next pass.
TEST_F(UsageTest, EveryNewDayIsSentWithoutAnySwitch) {
  auto s = store();
  tick(*s, false, nullptr, 0s, "2026-12-15");
  ASSERT_TRUE(upload(*s, "2026-12-15").has_value());
  tick(*s, false, nullptr, 2s, "2026-12-16");
  EXPECT_EQ(sent_days().size(), 1u);
  EXPECT_EQ(s->days().size(), 2u);
  ASSERT_TRUE(upload(*s, "2026-12-16").has_value());
  ASSERT_EQ(sent_days().size(), 2u);
  EXPECT_EQ(*sent_days()[1].find("day")->as_string(), "2026-12-16");
}

TEST_F(UsageTest, WindowBatchesResendsAndAnswers) {
  UsageDays days;
  for (int d = 8; d <= 16; ++d) days[fmt::format("2026-12-{:02}", d)] = usage::Day{};
  days["2026-12-07"] = usage::Day{};  // below the window
  days["2026-13-45"] = usage::Day{};  // sorts above the high bound
  days["2026-12-09"].play_ms = 7'201'000;
  days["2026-12-09"].reported = usage::Totals{7200, 0};
  days["2026-12-10"].play_ms = 90'000'000;
  days["2026-12-10"].mods_loaded = 12'000;
  testing::write_text(dir.path() / "usage.json", usage_file_json(days));
  auto s = store();
  ASSERT_TRUE(upload(*s, "2026-12-15").has_value());
  auto first = sent_days();
  ASSERT_EQ(first.size(), 8u);  // the oldest 8 of 9
  EXPECT_EQ(*first[0].find("day")->as_string(), "2026-12-08");
  EXPECT_EQ(*first[1].find("playSeconds")->as_unsigned(), 7'201u);  // grew past what was reported
  EXPECT_EQ(*first[2].find("playSeconds")->as_unsigned(), 86'400u);
  EXPECT_EQ(*first[2].find("modsLoaded")->as_unsigned(), 10'000u);
  api.queue("/v1/usage", {503});
  auto failed = upload(*s, "2026-12-15");
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "usage statistics not accepted (HTTP 503)");
  api.queue("/v1/usage", {422});
  ASSERT_TRUE(upload(*s, "2026-12-15").has_value());
  EXPECT_EQ(sent_days().size(), 10u);
  ASSERT_TRUE(upload(*s, "2026-12-15").has_value());
  EXPECT_EQ(api.count("/v1/usage"), 3u);  // nothing left to send
  EXPECT_FALSE(s->days().contains("2026-13-45"));
  EXPECT_FALSE(s->days().contains("2026-12-07"));

  testing::write_text(dir.path() / "usage.json", "not json");
  EXPECT_TRUE(store()->days().empty());
}

// The file is input: unknown keys are skipped and a day key given twice keeps its later entry,
// while a key twice inside one record, a number out of its field or anything after the object
// makes the whole file unreadable, which starts an empty store and leaves the file as it was.
TEST_F(UsageTest, TheFileReadsByItsRecordsOrNotAtAll) {
  auto day = [](std::uint64_t ms, std::uint32_t mods = 0, std::optional<usage::Totals> reported = std::nullopt) {
    return usage::Day{ms, mods, reported};
  };
  const struct {
    const char* text;
    std::optional<UsageDays> days;
  } cases[] = {
      {R"({"days":{"2026-12-15":{"playMs":5,"extra":[1]}},"other":2})", UsageDays{{"2026-12-15", day(5)}}},
      {R"({})", UsageDays{}},
      {R"({"days":{"2026-12-15":{"playMs":1},"2026-12-15":{"playMs":2}}})", UsageDays{{"2026-12-15", day(2)}}},
      {R"({"days":{"2026-12-15":{"reported":null,"modsLoaded":3}}})", UsageDays{{"2026-12-15", day(0, 3)}}},
      {R"({"days":{"2026-12-15":{"reported":{"modsLoaded":1,"playSeconds":9}}}})",
       UsageDays{{"2026-12-15", day(0, 0, usage::Totals{9, 1})}}},
      {R"({"days":{"2026-12-15":{"playMs":1,"playMs":2}}})", std::nullopt},
      {R"({"days":{"2026-12-15":{"playMs":-1}}})", std::nullopt},
      {R"({"days":{"2026-12-15":{"playMs":1.5}}})", std::nullopt},
      {R"({"days":{"2026-12-15":{"modsLoaded":4294967296}}})", std::nullopt},
      {R"({"days":{"2026-12-15":{"reported":{"playSeconds":1}}}})", std::nullopt},
      {R"({"days":{}} x)", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_usage_file(c.text), c.days) << c.text;
    testing::write_text(dir.path() / "usage.json", c.text);
    EXPECT_EQ(store()->days(), c.days.value_or(UsageDays{})) << c.text;
    EXPECT_EQ(testing::read_text(dir.path() / "usage.json"), c.text);
  }
}

// Day keys move across month, year and leap-day ends; a today that is no date prunes nothing.
TEST(UsageDays, KeysMoveByWholeDaysAndPruneKeepsTheWindow) {
  using namespace std::chrono;
  struct Case {
    year_month_day date;
    int offset;
    std::string key;
  };
  for (const auto& c : std::vector<Case>{{2026y / March / 1, -1, "2026-02-28"},
                                         {2024y / March / 1, -1, "2024-02-29"},
                                         {2026y / December / 31, 1, "2027-01-01"},
                                         {2026y / January / 3, -7, "2025-12-27"},
                                         {2026y / December / 15, 0, "2026-12-15"}}) {
    EXPECT_EQ(format_usage_day(c.date, c.offset), c.key) << c.key;
  }

  UsageDays days;
  for (const char* key : {"2025-12-26", "2025-12-27", "2026-01-03", "2026-01-04", "2026-01-05"}) days[key] = usage::Day{};
  for (const char* bad : {"2026-13-45", "2026-1-3", "20260103", "2026-02-30"}) {
    UsageDays kept = days;
    prune_usage_days(kept, bad);
    EXPECT_EQ(kept, days) << bad;
  }
  prune_usage_days(days, "2026-01-03");
  std::vector<std::string> left;
  for (const auto& [key, day] : days) left.push_back(key);
  EXPECT_EQ(left, (std::vector<std::string>{"2025-12-27", "2026-01-03", "2026-01-04"}));
}

// The file is read whole: a long file that still holds one object and blanks reads like a short
// one.
TEST_F(UsageTest, LongFileIsReadWhole) {
  UsageDays days;
  days["2026-12-14"].play_ms = 61'000;
  testing::write_text(dir.path() / "usage.json", usage_file_json(days) + std::string(std::size_t{3} << 20, ' '));
  EXPECT_EQ(store()->days(), days);
}

// A store whose file has no parent folder keeps its days in memory and says why it cannot save.
// Left with the system's clocks, its tick marks today's UTC day.
TEST_F(UsageTest, SaveWithoutDataFolderIsLogged) {
  platform::LogCapture log;
  auto s = load_usage_store(nullptr, std::filesystem::path(), "install-1");
  const std::string before = utc_today_ymd();
  s->record_tick(false, nullptr);
  const std::string after = utc_today_ymd();
  EXPECT_TRUE(log.has_message("could not save the usage statistics: missing data folder"));
  ASSERT_EQ(s->days().size(), 1u);
  const std::string marked = s->days().begin()->first;
  EXPECT_TRUE(marked == before || marked == after) << marked;
}

}  // namespace
}  // namespace qv::diagnostics
