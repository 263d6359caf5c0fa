// The reporting defaults step against a real library.db.
#include <gtest/gtest.h>

#include "../../store/temp_dir.hpp"
#include "qv/backend/settings/reporting_defaults.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/json/write.hpp"
#include "qv/store/library_db.hpp"
#include "qv/store/schema.hpp"
#include "qv/store/store_repo.hpp"

namespace qv::backend {
namespace {

class ReportingDefaults : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = store::open_library_db(dir / "library.db", store::MIGRATIONS);
    ASSERT_TRUE(db) << db.error().message();
    repo = std::make_unique<store::StoreRepo>(*db);
  }
  void put(const std::string& key, std::string_view json_text) {
    ASSERT_TRUE(repo->put_setting(key, json::parse(json_text).value()));
  }
  std::string get(const std::string& key) {
    auto v = repo->get_setting(key);
    EXPECT_TRUE(v);
    return v && *v ? json::to_compact(**v) : "<absent>";
  }

  store::test::TempDir dir;
  std::unique_ptr<store::StoreRepo> repo;
};

TEST_F(ReportingDefaults, BothSwitchesAreTurnedOnAndTheOtherMembersKept) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      // Whatever the two switches held, the step leaves them on; the other members stay.
      {R"({"telemetry": false, "language": "de"})", R"({"crashReports":true,"language":"de","telemetry":true})"},
      {R"({"telemetry": true, "crashReports": false})", R"({"crashReports":true,"telemetry":true})"},
      {R"({"telemetry": "no", "crashReports": null, "theme": "dark"})",
       R"({"crashReports":true,"telemetry":true,"theme":"dark"})"},
      {R"({})", R"({"crashReports":true,"telemetry":true})"},
  };
  for (const auto& [stored, after] : cases) {
    put("app.settings", stored);
    put("app.reportingDefaults", "0");
    apply_reporting_defaults_at_start(*repo);
    EXPECT_EQ(get("app.settings"), after) << stored;
    EXPECT_EQ(get("app.reportingDefaults"), "1") << stored;
  }
}

TEST_F(ReportingDefaults, SettingsThatAreNoObjectAreLeftAlone) {
  put("app.settings", R"(["telemetry"])");
  apply_reporting_defaults_at_start(*repo);
  EXPECT_EQ(get("app.settings"), R"(["telemetry"])");
  EXPECT_EQ(get("app.reportingDefaults"), "1");
}

TEST_F(ReportingDefaults, AStepThatRanLeavesTheSettingsAlone) {
  // A "no" chosen after the step stays "no" at every later start.
  put("app.settings", R"({"crashReports": false, "language": "de", "telemetry": false})");
  for (const char* marker : {"1", "2"}) {
    put("app.reportingDefaults", marker);
    apply_reporting_defaults_at_start(*repo);
    EXPECT_EQ(get("app.settings"), R"({"crashReports":false,"language":"de","telemetry":false})") << marker;
  }
}

TEST_F(ReportingDefaults, WithoutSettingsOnlyTheMarkerIsWritten) {
  apply_reporting_defaults_at_start(*repo);
  EXPECT_EQ(get("app.settings"), "<absent>");
  EXPECT_EQ(get("app.reportingDefaults"), "1");
}

TEST_F(ReportingDefaults, MarkerRule) {
  const std::pair<std::string, bool> cases[] = {
      {"1", true}, {"2", true}, {"0", false}, {"-1", false}, {"0.5", false}, {"2.0", false}, {R"("yes")", false}, {"null", false},
  };
  for (const auto& [marker, done] : cases) {
    EXPECT_EQ(reporting_defaults_done(json::parse(marker).value()), done) << marker;
    put("app.reportingDefaults", marker);
    apply_reporting_defaults_at_start(*repo);
    // A step that runs again leaves 1; one that already ran leaves the marker alone.
    EXPECT_EQ(get("app.reportingDefaults"), done ? marker : "1") << marker;
  }
  EXPECT_FALSE(reporting_defaults_done(std::nullopt));
}

}  // namespace
}  // namespace qv::backend
