#include "qv/platform/log.hpp"
#include "../support/log_line.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace qv::platform {
namespace {

TEST(Log, CaptureSeesTargetMessageAndFields) {
  LogCapture capture;
  log_warn("qv_store::store", "could not open", {{"path", "/x y"}, {"attempt", 3}});
  log_info("qv_net::auth", "signed in", {{"user", "ana"}});
  auto records = capture.records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].level, LogLevel::warn);
  EXPECT_EQ(records[0].target, "qv_store::store");
  EXPECT_EQ(records[0].message, "could not open");
  ASSERT_NE(records[0].field("attempt"), nullptr);
  EXPECT_EQ(*records[0].field("attempt"), "3");
  EXPECT_EQ(records[0].field("missing"), nullptr);
  EXPECT_EQ(::qv::testing::log_line(records[0]), "qv_store::store: could not open path=\"/x y\" attempt=3");
  EXPECT_TRUE(capture.has_message("signed in"));
  EXPECT_TRUE(capture.contains("ana"));
  EXPECT_FALSE(capture.contains("secret-token"));
  capture.clear();
  EXPECT_TRUE(capture.records().empty());
}

// This test program never installs the program's log: whatever it logs goes nowhere, even errors,
// and a capture alive at the time still sees it.
TEST(Log, RecordsBeforeTheProgramLogIsInstalledAreLost) {
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  log_error("qv_app", "nobody reads this", {{"attempt", 1}});
  {
    LogCapture capture;
    log_trace("qv_app", "but a capture does");
    EXPECT_TRUE(capture.has_message("but a capture does"));
  }
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(Log, CapturesOnlyWhileAliveAndFromEveryThread) {
  log_info("t", "before");
  LogCapture capture;
  {
    LogCapture inner;
    std::thread worker([] { log_debug("t", "from worker"); });
    worker.join();
    EXPECT_TRUE(inner.has_message("from worker"));
  }
  log_error("t", "after");
  EXPECT_FALSE(capture.has_message("before"));
  EXPECT_TRUE(capture.has_message("from worker"));
  EXPECT_TRUE(capture.has_message("after"));
}

}  // namespace
}  // namespace qv::platform
