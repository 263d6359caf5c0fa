#include "qv/commands/program/app_update_gate.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "qv/backend/real_backend/install_id.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/json/write.hpp"
#include "qv/platform/log.hpp"
#include "qv/platform/system/atomic_file.hpp"

namespace qv::commands {
namespace {

namespace fs = std::filesystem;

struct GateFixture : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    dir = fs::temp_directory_path() / ("qv-gate-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    reset_update_gate_cache();
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir, fs::perms::owner_all, ec);
    fs::remove_all(dir, ec);
    reset_update_gate_cache();
  }
  void write_gate(std::string_view text) { std::ofstream(dir / "app-update.json") << text; }
  GateContext gate(std::string version = "0.2.12", bool demo = false) { return {dir, std::move(version), demo}; }
  static platform::Version v(std::string_view text) { return *platform::Version::parse(text); }
};

TEST_F(GateFixture, ReadOnlyFollowsTheVersionOrder) {
  struct Case {
    std::string file;
    bool read_only;
  };
  const std::vector<Case> cases = {
      {R"({"minSupported": "0.2.12"})", false},
      {R"({"minSupported": "0.2.12-beta.1"})", false},
      {R"({"minSupported": "0.2.13"})", true},
      {R"({"minSupported": " 0.3.0 "})", true},
      {R"({"minSupported": "v0.3.0"})", false},  // a leading "v" is refused in the file
      {R"({"minSupported": null})", false},
      {R"({"minSupported": 3})", false},
      {R"({"minSupported": "0.3.0"} trailing)", false},
      // A member given twice sets no minimum, whichever value comes last.
      {R"({"minSupported": "0.1.0", "minSupported": "9.0.0"})", false},
      {R"({"minSupported": null, "minSupported": "9.0.0"})", false},
      {R"(["9.0.0"])", false},
      // Other members are ignored, repeated or not.
      {R"({"note": 1, "note": 2, "minSupported": "9.0.0"})", true},
      {"not json", false},
      {"", false},
  };
  for (const auto& c : cases) {
    reset_update_gate_cache();
    write_gate(c.file);
    EXPECT_EQ(is_app_version_unsupported(gate()), c.read_only) << c.file;
  }
  reset_update_gate_cache();
  write_gate(R"({"minSupported": "0.3.0"})");
  EXPECT_TRUE(is_app_version_unsupported(gate("v0.2.12")));  // this version parses leniently
}

TEST_F(GateFixture, TheGuardNamesBothVersionsAndDemoIsNeverGated) {
  write_gate(R"({"minSupported": "0.3.0"})");
  auto refused = require_supported_app_version(gate());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, core_types::ErrorCode::Conflict);
  EXPECT_EQ(refused.error().message,
            "Quorvel VI 0.2.12 is no longer supported (the minimum is 0.3.0). Update the app to install, update or "
            "deploy mods. Restore vanilla still works.");
  EXPECT_FALSE(refused.error().details);

  EXPECT_TRUE(require_supported_app_version(gate("0.2.12", true)));
  EXPECT_EQ(read_app_update_status(gate("0.2.12", true), std::nullopt), (AppUpdateStatus{"0.2.12", false, std::nullopt, std::nullopt}));
  EXPECT_EQ(read_app_update_status(gate(), std::string("0.2.20")), (AppUpdateStatus{"0.2.12", true, "0.3.0", "0.2.20"}));
  // A version of this program that does not read counts as 0.0.0.
  EXPECT_EQ(read_app_update_status(gate("dev"), std::nullopt), (AppUpdateStatus{"dev", true, "0.3.0", std::nullopt}));
  EXPECT_FALSE(require_supported_app_version(gate("dev")));
}

TEST_F(GateFixture, ChangesAreStoredAtomicallyAndReportedOnlyWhenTheMinimumMoves) {
  using core::gate_update::Raise;
  using core::gate_update::Replace;
  json::JsonValue none = json::Object{};
  auto forced = *json::parse(R"({"forced": true})");

  EXPECT_TRUE(store_update_gate(gate(), Replace{v("1.3.0"), core::parse_update_notice(forced)}));
  EXPECT_EQ(*platform::read_file(dir / "app-update.json"), "{\n  \"minSupported\": \"1.3.0\"\n}");
  EXPECT_FALSE(fs::exists(dir / "app-update.json.tmp"));
  EXPECT_FALSE(store_update_gate(gate(), Raise{v("1.2.0"), core::parse_update_notice(forced)}));
  EXPECT_FALSE(store_update_gate(gate(), Raise{v("1.2.0"), core::parse_update_notice(none)}));
  EXPECT_FALSE(store_update_gate(gate(), Replace{v("1.3.0"), core::parse_update_notice(forced)}));
  EXPECT_TRUE(store_update_gate(gate(), Replace{v("1.2.0"), core::parse_update_notice(forced)}));
  EXPECT_EQ(update_gate_minimum(gate()), v("1.2.0"));
  EXPECT_TRUE(store_update_gate(gate(), Replace{v("2.0.0"), core::parse_update_notice(none)}));  // none clears
  EXPECT_EQ(update_gate_minimum(gate()), std::nullopt);
  EXPECT_EQ(*platform::read_file(dir / "app-update.json"), "{\n  \"minSupported\": null\n}");
  EXPECT_FALSE(store_update_gate(gate(), core::gate_update::Clear{}));

  // Read once per run: a later change of the file by hand is not seen.
  write_gate(R"({"minSupported": "9.0.0"})");
  EXPECT_FALSE(is_app_version_unsupported(gate()));
}

TEST_F(GateFixture, AGateThatCannotBeWrittenStillGatesThisRun) {
  // The data folder's place is taken by a file: nothing can be written below it (even as root).
  std::ofstream(dir / "blocked") << "x";
  GateContext blocked{dir / "blocked", "0.2.12", false};
  platform::LogCapture log;
  auto forced = *json::parse(R"({"forced": true})");
  EXPECT_TRUE(store_update_gate(blocked, core::gate_update::Replace{v("0.3.0"), core::parse_update_notice(forced)}));
  EXPECT_TRUE(is_app_version_unsupported(blocked));
  EXPECT_TRUE(log.contains("could not persist the minimum supported app version"));
  reset_update_gate_cache();  // a restart: nothing was stored
  EXPECT_FALSE(is_app_version_unsupported(blocked));
}

TEST(GateChangeFromCheck, WhichEndpointMayLowerOrLift) {
  auto release = *json::parse(R"({"version": "1.2.0", "minSupported": "v1.2.3"})");
  auto kind = [](const core::GateUpdate& u) { return u.index(); };  // clear, replace, raise, keep
  EXPECT_EQ(kind(gate_change_from_check(std::nullopt, json::JsonValue(), 0, false)), 0u);
  EXPECT_EQ(kind(gate_change_from_check(std::nullopt, json::JsonValue(), 0, true)), 3u);
  EXPECT_EQ(kind(gate_change_from_check(std::nullopt, json::JsonValue(), 1, false)), 3u);
  EXPECT_EQ(kind(gate_change_from_check(std::string("not a version"), release, 0, true)), 3u);
  auto set = gate_change_from_check(std::string("v1.2.0"), release, 0, true);
  ASSERT_EQ(kind(set), 1u);
  EXPECT_EQ(core::effective_min_supported(std::get<1>(set).release, std::get<1>(set).notice),
            platform::Version::parse("1.2.3").value());
  EXPECT_EQ(kind(gate_change_from_check(std::string("1.2.0"), release, 1, true)), 2u);
  EXPECT_EQ(parse_app_version("  vv1.2.3 "), platform::Version::parse("1.2.3").value());
  EXPECT_EQ(parse_app_version("x1.2.3"), std::nullopt);
}

TEST_F(GateFixture, InstallIdIsMadeOnceAndKeptAsWritten) {
  auto id = backend::load_install_id(dir);
  // 8-4-4-4-12 lower-case hexadecimal digits, version 4, the RFC 4122 variant.
  ASSERT_EQ(id.size(), 36u) << id;
  for (std::size_t i = 0; i < id.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash) EXPECT_EQ(id[i], '-') << id;
    else EXPECT_TRUE((id[i] >= '0' && id[i] <= '9') || (id[i] >= 'a' && id[i] <= 'f')) << id;
  }
  EXPECT_EQ(id[14], '4') << id;
  EXPECT_NE(std::string_view("89ab").find(id[19]), std::string_view::npos) << id;
  EXPECT_EQ(*platform::read_file(dir / "install-id"), id);
  EXPECT_EQ(backend::load_install_id(dir), id);

  const std::string upper = "0F8FAD5B-D9CB-469F-A165-70867728950E\n";
  std::ofstream(dir / "install-id") << upper;
  auto before = fs::last_write_time(dir / "install-id");
  EXPECT_EQ(backend::load_install_id(dir), "0F8FAD5B-D9CB-469F-A165-70867728950E");
  EXPECT_EQ(*platform::read_file(dir / "install-id"), upper);
  EXPECT_EQ(fs::last_write_time(dir / "install-id"), before);
}

}  // namespace
}  // namespace qv::commands
