#include "repo_fixture.hpp"

#include <gtest/gtest.h>

#include "qv/core/library/lookups.hpp"

namespace qv::core {
namespace {

using store::test::time_at;

class LookupsTest : public store::test::RepoTest {};

TEST_F(LookupsTest, NoInstallIsGameNotFound) {
  auto r = current_game_install(*repo);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_payload().code, ErrorCode::GameNotFound);
  EXPECT_TRUE(r.error().message().ends_with("no game install was added yet")) << r.error().message();
}

TEST_F(LookupsTest, CurrentInstallIsTheActiveOneElseTheOldest) {
  ASSERT_TRUE(repo->save_install(install("late", false, time_at(11))));
  ASSERT_TRUE(repo->save_install(install("early", false, time_at(9))));
  EXPECT_EQ(current_game_install(*repo)->id, "early");
  ASSERT_TRUE(repo->save_install(install("late", true, time_at(11))));
  EXPECT_EQ(current_game_install(*repo)->id, "late");
}

TEST_F(LookupsTest, ActiveProfileFallsBackToTheOldestAndFailsWithoutProfiles) {
  ASSERT_TRUE(repo->save_install(install("i1", true)));
  auto none = active_profile_of_install(*repo, "i1");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), CoreError::not_found("Active profile of install", "i1"));

  ASSERT_TRUE(repo->save_profile(profile("p2", "i1", time_at(10))));
  ASSERT_TRUE(repo->save_profile(profile("p1", "i1", time_at(9))));
  EXPECT_EQ(active_profile_of_install(*repo, "i1")->id, "p1");
  auto p2 = profile("p2", "i1", time_at(10));
  p2.is_active = true;
  ASSERT_TRUE(repo->save_profile(p2));
  EXPECT_EQ(active_profile_of_install(*repo, "i1")->id, "p2");
  EXPECT_EQ(resolve_profile_for_install(*repo, "i1", std::nullopt)->id, "p2");
  EXPECT_EQ(resolve_profile_for_install(*repo, "i1", std::string("p1"))->id, "p1");
}

TEST_F(LookupsTest, ForeignAndMissingIdsFailAlike) {
  ASSERT_TRUE(repo->save_install(install("i1", true)));
  ASSERT_TRUE(repo->save_install(install("i2")));
  ASSERT_TRUE(repo->save_profile(profile("other", "i2")));
  auto foreign = resolve_profile_for_install(*repo, "i1", std::string("other"));
  auto missing = resolve_profile_for_install(*repo, "i1", std::string("nope"));
  ASSERT_FALSE(foreign);
  ASSERT_FALSE(missing);
  EXPECT_EQ(foreign.error(), CoreError::not_found("Profile", "other"));
  EXPECT_EQ(missing.error(), CoreError::not_found("Profile", "nope"));

  auto install_missing = get_game_install(*repo, "i9");
  ASSERT_FALSE(install_missing);
  EXPECT_EQ(install_missing.error().to_payload().code, ErrorCode::NotFound);
  EXPECT_EQ(install_missing.error(), CoreError::not_found("Game install", "i9"));
  EXPECT_EQ(get_game_install(*repo, "i2")->id, "i2");
}

}  // namespace
}  // namespace qv::core
