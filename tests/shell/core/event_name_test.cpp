// The window sends an event only under a name its rule allows; the program's ten names pass it.
#include <gtest/gtest.h>

#include "qv/commands/ui_events.hpp"
#include "qv/shell/event_name.hpp"

namespace qv::shell {
namespace {

TEST(EventName, TheProgramsNamesPassAndOthersAreRefused) {
  namespace n = commands::event_name;
  for (std::string_view name : {n::auth_state, n::game_state, n::job_progress, n::job_finished, n::studio_upload,
                                n::library_changed, n::downloads_changed, n::app_update_available,
                                n::studio_version_status, n::deep_link_received, std::string_view("qv://file-drop"),
                                std::string_view("A-z_0:9/x")}) {
    EXPECT_TRUE(check_event_name(name)) << name;
  }
  for (std::string_view name : {"job progress", "job.finished", "auth://state\n", "ünï", "a'b", "x\")"}) {
    auto checked = check_event_name(name);
    ASSERT_FALSE(checked) << name;
    EXPECT_EQ(checked.error(), "only alphanumeric, '-', '/', ':', '_' permitted for event names: " + std::string(name));
  }
}

}  // namespace
}  // namespace qv::shell
