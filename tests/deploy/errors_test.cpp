#include "test_support.hpp"

#include <cerrno>

#include "qv/deploy/deploy_error.hpp"

namespace qv::deploy {
namespace {

TEST(DeployErrorTest, DisplayTexts) {
  struct Case {
    DeployError error;
    std::string text;
  };
  const std::vector<Case> cases = {
      {DeployError::locked("/g/x.dll", {}), "/g/x.dll is locked by another program"},
      {DeployError::locked("/g/x.dll", {"a (pid 4)", "b (pid 7)"}),
       "/g/x.dll is locked by another program (a (pid 4), b (pid 7))"},
      {DeployError::no_space("/g/a", 0), "not enough disk space writing /g/a (0 more bytes needed)"},
      {DeployError::game_folder_missing("/g"), "game folder not found: /g (moved or uninstalled?)"},
      {DeployError::journal_of_other_install("/a", "/b"),
       "deployment journal belongs to /a, not /b; re-detect the game"},
      {DeployError::outside_roots("/x"), "target /x is outside the game's known roots"},
      // Reached through a link on the way: the link is the path named.
      {DeployError::io("/g/mods/a/b.rpf", "copy file", IoError{0, IoKind::Other, {}, false, "/g/mods"}),
       "target /g/mods is outside the game's known roots"},
      {DeployError::unknown_root("Game"), "unknown root `Game`"},
      {DeployError::invalid_target("a/../b"), "invalid target path `a/../b`"},
      {DeployError::interrupted(), "a previous deploy was interrupted; recovery must run first"},
      {DeployError::stale_plan(), "the plan was computed against an older deployment; plan again"},
      {DeployError::another_instance(), "another Quorvel instance is using this game folder"},
      {DeployError::journal_unreadable("x"), "deployment journal is unreadable: x"},
      {DeployError::verify_failed("/g/a"), "post-deploy verification failed for /g/a"},
      {DeployError::cancelled(), "deploy cancelled"},
      {DeployError::game_running(), "the game is running; close it before changing deployed mods"},
      {DeployError::simulated_crash(), "simulated crash (fault injection)"},
      {DeployError::io("/g/a", "copy file", IoError::from_errno(ENOENT)),
       "copy file failed for /g/a: No such file or directory (os error 2)"},
      {DeployError::io("/g/a", "copy file", IoError::from_kind(IoKind::Other, "failed to write whole buffer")),
       "copy file failed for /g/a: failed to write whole buffer"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.to_text(), c.text);
}

TEST(DeployErrorTest, InvalidUtf8InPathShowsReplacementCharacter) {
  auto e = DeployError::outside_roots(Path(std::string("/g/a\xff.dll")));
  EXPECT_EQ(e.to_text(), "target /g/a\xEF\xBF\xBD.dll is outside the game's known roots");
}

TEST(IoErrorTest, Classification) {
  EXPECT_TRUE(is_busy(IoError::from_errno(EBUSY)));
  EXPECT_TRUE(is_busy(IoError::from_errno(ETXTBSY)));
  EXPECT_FALSE(is_busy(IoError::from_errno(EACCES)));  // a permission error is not "busy"
  for (int e : {EXDEV, EPERM, ENOTSUP}) EXPECT_TRUE(is_link_unavailable(IoError::from_errno(e))) << e;
  EXPECT_FALSE(is_link_unavailable(IoError::from_errno(ENOENT)));
  EXPECT_TRUE(is_too_many_links(IoError::from_errno(EMLINK)));
  EXPECT_TRUE(is_storage_full(IoError::from_errno(ENOSPC)));
  EXPECT_TRUE(is_storage_full(IoError::from_errno(EDQUOT)));
  EXPECT_TRUE(is_link_unavailable(IoError::from_kind(IoKind::CrossesDevices, "x")));
  EXPECT_FALSE(is_busy(IoError::from_kind(IoKind::Other, "busy")));
}

}  // namespace
}  // namespace qv::deploy
