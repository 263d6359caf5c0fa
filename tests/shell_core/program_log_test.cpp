#include <gtest/gtest.h>

#include "qv/platform/log.hpp"
#include "qv/shell_core/startup_config.hpp"
#include "temp_dir.hpp"

namespace qv::shell_core {
namespace {

using store::test::read_file;
using store::test::TempDir;

// The program's log as the start sets it up: the demo folder's "logs", the level rules, the line form.
TEST(ProgramLog, WritesTheRecordsTheRulesLetThrough) {
  TempDir tmp;
  auto config = load_startup_config(tmp.path(), "0.2.12", std::vector<std::string>{"quorvel", "--demo"},
                                    [](std::string_view) { return std::nullopt; });
  ASSERT_EQ(config.logs_dir, tmp.path() / "Quorvel" / "demo" / "logs");
  ASSERT_TRUE(platform::install_program_log(config.logs_dir));

  platform::log_info("windowing::gtk", "gtk info");
  platform::log_warn("windowing::gtk", "gtk warning");
  platform::log_info("web_view::webkit", "webkit info");
  platform::log_debug("qv_app::backend::real", "backend debug");
  platform::log_info("qv_app::backend::real", "backend info", {{"job", "j1"}});
  platform::log_info("qv_app::startup", "main window loaded", {{"ms", 412}});

  auto text = read_file(config.logs_dir / "quorvel.log");
  EXPECT_EQ(text.find("gtk info"), std::string::npos);
  EXPECT_NE(text.find("][windowing::gtk][WARN] gtk warning\n"), std::string::npos);
  EXPECT_EQ(text.find("webkit info"), std::string::npos);
  EXPECT_EQ(text.find("backend debug"), std::string::npos);
  EXPECT_NE(text.find("][qv_app::backend::real][INFO] backend info job=j1\n"), std::string::npos);
  EXPECT_NE(text.find("][qv_app::startup][INFO] main window loaded ms=412\n"), std::string::npos);
  EXPECT_EQ(text[0], '[');
}

}  // namespace
}  // namespace qv::shell_core
