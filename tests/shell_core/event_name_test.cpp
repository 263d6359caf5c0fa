// The window sends an event only under a name its rule allows; the program's ten names pass it.
#include <gtest/gtest.h>

#include "qv/shell_core/event_name.hpp"

namespace qv::shell_core {
namespace {

TEST(EventName, TheProgramsNamesPassAndOthersAreRefused) {
  for (std::string_view name :
       {"auth://state", "game://state", "job://progress", "job://finished", "studio://upload", "library://changed",
        "downloads://changed", "update://app-available", "studio://version-status", "deeplink://received",
        "qv://file-drop", "A-z_0:9/x"}) {
    EXPECT_TRUE(check_event_name(name)) << name;
  }
  for (std::string_view name : {"job progress", "job.finished", "auth://state\n", "ünï", "a'b", "x\")"}) {
    auto checked = check_event_name(name);
    ASSERT_FALSE(checked) << name;
    EXPECT_EQ(checked.error(), "only alphanumeric, '-', '/', ':', '_' permitted for event names: " + std::string(name));
  }
}

}  // namespace
}  // namespace qv::shell_core
