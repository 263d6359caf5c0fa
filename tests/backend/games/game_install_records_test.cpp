// The page's game-install records: the core's description read back as the page's record, and
// the texts of the answers.
#include "qv/backend/games/game_install_records.hpp"
#include "qv/backend/games/game_install_steps.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "qv/backend/shared/value_writers.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/json/write.hpp"

namespace qv::backend {
namespace {

std::string text_of(const GameInstall& install) {
  std::string out;
  install.write_json(out);
  return out;
}

core::GameInstallView described() {
  core::GameInstallView view;
  view.id = "i1";
  view.store = core_types::InstallStore::Epic;
  view.root = "/games/GTA VI";
  view.staging_root = "/games/QuorvelData/i1";
  view.build = core_types::GameBuildState{"1.0.4", core_types::BuildStatus::Prerelease};
  view.deploy_method = core_types::DeployPreference::Symlink;
  view.active = true;
  view.gsd_revision = 4294967295u;
  view.previous_build = "1.0.3";
  view.launch_method = "Loader \"X\"";
  view.staging_same_volume = core::SameVolume::No;
  view.running = true;
  view.ready = true;
  return view;
}

TEST(GameInstallRecords, EveryMemberInOrderAndAbsentOnesLeftOutOrNull) {
  auto full = reshape_game_install(described());
  ASSERT_TRUE(full) << full.error().message;
  EXPECT_EQ(text_of(*full),
            R"({"id":"i1","store":"epic","root":"/games/GTA VI","build":{"version":"1.0.4","status":"prerelease"},)"
            R"("deployMethod":"symlink","active":true,"ready":true,"running":true,"gsdRevision":4294967295,)"
            R"("previousBuild":"1.0.3","launchMethod":"Loader \"X\"","stagingRoot":"/games/QuorvelData/i1",)"
            R"("stagingSameVolume":false})");

  core::GameInstallView bare;
  bare.id = "i2";
  auto sparse = reshape_game_installs({bare});
  ASSERT_TRUE(sparse) << sparse.error().message;
  EXPECT_EQ(game_installs_to_json(*sparse),
            R"([{"id":"i2","store":"manual","root":"","build":{"version":null,"status":"unknown"},"deployMethod":"auto",)"
            R"("active":false,"ready":false,"running":false,"gsdRevision":null,"stagingRoot":""}])");
  EXPECT_EQ(game_installs_to_json({}), "[]");
}

TEST(GameInstallRecords, ARevisionPast32BitsFailsTheWholeList) {
  core::GameInstallView too_new = described();
  too_new.gsd_revision = 4294967296u;
  for (auto failed : {reshape_game_install(too_new).error(), reshape_game_installs({described(), too_new}).error()}) {
    EXPECT_EQ(failed.code, ErrorCode::Internal);
    EXPECT_TRUE(failed.message.starts_with("unexpected data shape: ")) << failed.message;
    EXPECT_FALSE(failed.details);
  }
}

TEST(GameInstallRecords, ReadingThePagesRecord) {
  const std::string base =
      R"("id":"i1","store":"steam","root":"/g","build":{"status":"known"},"deployMethod":"auto","active":true,"running":false)";
  auto read = [](const std::string& text) { return GameInstall::deserialize(json::parse(text).value()); };
  auto minimal = read("{" + base + R"(,"ready":false,"gsdRevision":null,"other":1})");
  ASSERT_TRUE(minimal) << minimal.error().message;
  EXPECT_EQ(minimal->staging_root, "");
  EXPECT_FALSE(minimal->build.version);
  EXPECT_FALSE(minimal->gsd_revision);

  const struct {
    std::string text;
    std::string_view error_part;
  } refused[] = {
      {"{" + base + "}", "missing field `ready`"},
      {"{" + base + R"(,"ready":true,"stagingRoot":null})", "invalid type: null, expected a string"},
      {"{" + base + R"(,"ready":true,"gsdRevision":-1})", "expected u32"},
      {R"({"id":"i1","store":"steam","root":"/g","build":{"status":"known"},"deployMethod":"Copy","active":true,)"
       R"("ready":true,"running":false})",
       "Copy"},
  };
  for (const auto& c : refused) {
    auto r = read(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_NE(r.error().message.find(c.error_part), std::string::npos) << r.error().message;
  }
}

TEST(GameInstallRecords, ReadingTheGameState) {
  auto read = [](const std::string& text) { return json::from_value<GameState>(json::parse(text).value()); };
  auto state = read(R"({"build":{"status":"prerelease","version":"1.1"},"other":1,"running":true,"installId":"i1"})");
  ASSERT_TRUE(state) << state.error().message;
  EXPECT_EQ(*state, (GameState{"i1", true, GameBuildState{"1.1", BuildStatus::Prerelease}}));
  const std::pair<std::string, std::string> refused[] = {
      {R"({"running":true,"build":{"status":"known"}})", "missing field `installId`"},
      {R"({"installId":"i1","build":{"status":"known"}})", "missing field `running`"},
      {R"({"installId":"i1","running":true})", "missing field `build`"},
      {R"({"installId":"i1","running":true,"build":{"status":"Known"}})", "unknown variant `Known`"},
  };
  for (const auto& [text, error] : refused) {
    auto bad = read(text);
    ASSERT_FALSE(bad) << text;
    EXPECT_TRUE(bad.error().message.starts_with(error)) << bad.error().message;
  }
}

// Each enumeration reads exactly its lower-case texts, in both forms, and a refusal lists the
// texts in their order; the deploy method reaches the core under the same name.
TEST(GameInstallRecords, EnumerationsReadTheirOwnTextsOnly) {
  auto value = [](std::string_view text) { return json::parse(text).value(); };
  for (std::size_t i = 0; i < GameStore::names.size(); ++i) {
    const std::string name(GameStore::names[i]);
    EXPECT_EQ(GameStore::deserialize(value("\"" + name + "\"")).value(), static_cast<GameStore::Value>(i));
    EXPECT_EQ(GameStore::deserialize(value("{\"" + name + "\":null}")).value(), static_cast<GameStore::Value>(i));
  }
  for (std::size_t i = 0; i < BuildStatus::names.size(); ++i) {
    const std::string name(BuildStatus::names[i]);
    EXPECT_EQ(BuildStatus::deserialize(value("\"" + name + "\"")).value(), static_cast<BuildStatus::Value>(i));
  }
  for (std::size_t i = 0; i < DeployMethodPreference::names.size(); ++i) {
    const std::string name(DeployMethodPreference::names[i]);
    const auto method = static_cast<DeployMethodPreference::Value>(i);
    EXPECT_EQ(DeployMethodPreference::deserialize(value("\"" + name + "\"")).value(), method);
    EXPECT_EQ(DeployMethodPreference::from_argument(value("{\"" + name + "\":null}")).value(), method);
    EXPECT_EQ(json::name_of(core_deploy_preference(method)), name);
  }

  // The refusal's message, or nothing when the text was read.
  auto refusal = [](const auto& read) -> std::optional<std::string> {
    if (read) return std::nullopt;
    return read.error().message;
  };
  const struct {
    std::optional<std::string> error;
    std::string_view starts;
  } refused[] = {
      {refusal(GameStore::deserialize(value(R"("Steam")"))),
       "unknown variant `Steam`, expected one of `steam`, `epic`, `rockstar`, `manual`"},
      {refusal(BuildStatus::deserialize(value(R"("KNOWN")"))),
       "unknown variant `KNOWN`, expected one of `known`, `unknown`, `prerelease`"},
      {refusal(DeployMethodPreference::deserialize(value(R"("Copy")"))),
       "unknown variant `Copy`, expected one of `auto`, `hardlink`, `copy`, `symlink`"},
      {refusal(DeployMethodPreference::from_argument(value(R"({"copy":true})"))), "invalid type"},
      {refusal(DeployMethodPreference::from_argument(value(R"({"copy":null,"auto":null})"))), ""},
      {refusal(GameStore::deserialize(value("1"))), "invalid type"},
  };
  for (const auto& c : refused) {
    ASSERT_TRUE(c.error) << c.starts;
    EXPECT_TRUE(c.error->starts_with(c.starts)) << *c.error;
  }

  // The record's members go through the same readers: a status in capitals fails the reshape of a
  // whole install as it fails the build alone.
  auto build = GameBuildState::deserialize(value(R"({"status":"Known","version":"1.0"})"));
  ASSERT_FALSE(build);
  EXPECT_TRUE(build.error().message.starts_with("unknown variant `Known`")) << build.error().message;
  auto bare = GameBuildState::deserialize(value(R"({"status":"prerelease","other":1})"));
  ASSERT_TRUE(bare) << bare.error().message;
  EXPECT_EQ(*bare, (GameBuildState{std::nullopt, BuildStatus::Prerelease}));
}

TEST(GameInstallRecords, DetectedRowsGameStateAndTheFolderCheck) {
  core::DetectedInstall row;
  row.root = "/games/GTA VI";
  row.already_added = true;
  row.store = core_types::InstallStore::Steam;
  auto rows = reshape_detected_installs({row});
  ASSERT_TRUE(rows) << rows.error().message;
  EXPECT_EQ(detected_installs_to_json(*rows),
            R"([{"store":"steam","root":"/games/GTA VI","build":{"version":null,"status":"unknown"},"alreadyAdded":true}])");

  // The game state reaches the page's record through its value, then its text.
  auto state = reshape_game_state(core::GameState{"i1", true, core_types::GameBuildState{"1.0.4", core_types::BuildStatus::Known}});
  ASSERT_TRUE(state) << state.error().message;
  EXPECT_EQ(*state, (GameState{"i1", true, GameBuildState{"1.0.4", BuildStatus::Known}}));
  EXPECT_EQ(game_state_to_json(*state), R"({"installId":"i1","running":true,"build":{"version":"1.0.4","status":"known"}})");
  state = reshape_game_state(core::GameState{"i2", false, core_types::GameBuildState{std::nullopt, core_types::BuildStatus::Unknown}});
  ASSERT_TRUE(state) << state.error().message;
  EXPECT_EQ(game_state_to_json(*state), R"({"installId":"i2","running":false,"build":{"version":null,"status":"unknown"}})");

  StagingCheck check{"/a", "/b", std::nullopt, 10, std::nullopt, true};
  EXPECT_EQ(staging_check_to_json(check), R"({"from":"/a","to":"/b","sizeBytes":10,"redeploy":true})");
  check.same_volume = false;
  check.free_bytes = 0;
  EXPECT_EQ(staging_check_to_json(check),
            R"({"from":"/a","to":"/b","sameVolume":false,"sizeBytes":10,"freeBytes":0,"redeploy":true})");
}

TEST(GameInstallRecords, TheBuildTextAndValueCarryTheSameMembers) {
  // The record's text lists "version" then "status"; the value (the event's "build") keeps its
  // members by key. Both are made by one writer.
  struct Case {
    const char* version;  // none: null
    BuildStatus status;
    std::string_view text;
    std::string_view value;
  };
  const Case cases[] = {
      {"1.0.2372.0", BuildStatus::Known, R"({"version":"1.0.2372.0","status":"known"})",
       R"({"status":"known","version":"1.0.2372.0"})"},
      {nullptr, BuildStatus::Unknown, R"({"version":null,"status":"unknown"})", R"({"status":"unknown","version":null})"},
      {"2.0 \"beta\"", BuildStatus::Prerelease, R"({"version":"2.0 \"beta\"","status":"prerelease"})",
       R"({"status":"prerelease","version":"2.0 \"beta\""})"},
  };
  for (const auto& c : cases) {
    GameBuildState build;
    if (c.version != nullptr) build.version = c.version;
    build.status = c.status;
    std::string text;
    build.serialize(text);
    EXPECT_EQ(text, c.text);
    std::string value;
    json::write_compact(game_build_to_json(core_build_state(build)), value);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(GameBuildState::deserialize(json::parse(text).value()).value(), build);
  }
}

TEST(GameInstallRecords, SpaceALibraryNeedsInWholeMegabytesRoundedUp) {
  const std::pair<std::uint64_t, std::string_view> cases[] = {
      {1, "1"}, {1048576, "1"}, {1048577, "2"}, {0, "0"}, {5u * 1048576 - 1, "5"}};
  for (const auto& [bytes, megabytes] : cases) {
    EXPECT_EQ(not_enough_space_text(bytes), fmt::format("Not enough free space there: the library needs {} MB.", megabytes));
  }
}

}  // namespace
}  // namespace qv::backend
