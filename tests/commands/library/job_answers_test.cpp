// Every command that starts a job answers the job's {"jobId"} with the same bytes, whichever
// command table it belongs to: through the dispatcher, over a test backend whose job operations
// all answer one id.
#include "dispatch_call.hpp"

#include <gtest/gtest.h>

#include "../../support/stub_backend.hpp"
#include "qv/commands/app_state.hpp"
#include "qv/commands/desktop/picked_paths.hpp"
#include "qv/commands/dispatcher.hpp"
#include "qv/commands/library/deploy_commands.hpp"
#include "qv/commands/library/install_commands.hpp"
#include "qv/commands/library/update_commands.hpp"
#include "qv/commands/settings/game_commands.hpp"
#include "qv/commands/settings/maintenance_commands.hpp"
#include "qv/platform/async/runtime.hpp"
#include "temp_dir.hpp"

namespace qv::commands {
namespace {

constexpr std::string_view kJobId = "job_0123456789abcdef4123456789abcdef";

class JobBackend final : public backend::testing::StubBackend {
 public:
  JobBackend() : StubBackend(false) {}
  backend::AsyncResult<backend::JobStarted> install_execute(std::string, bool) override { co_return started(); }
  backend::AsyncResult<backend::JobStarted> deploy_run() override { co_return started(); }
  backend::AsyncResult<backend::JobStarted> restore_vanilla() override { co_return started(); }
  backend::AsyncResult<backend::JobStarted> updates_apply(std::vector<std::string>, bool) override { co_return started(); }
  backend::AsyncResult<backend::JobStarted> games_staging_move(std::string, std::string) override { co_return started(); }
  backend::AsyncResult<backend::JobStarted> data_dir_move(std::string) override { co_return started(); }

 private:
  static backend::JobStarted started() { return backend::JobStarted{std::string(kJobId)}; }
};

TEST(JobAnswers, EveryJobCommandAnswersTheSameBytes) {
  store::test::TempDir dir;
  platform::Runtime runtime{1, 1};
  shell_core::StartupConfig config;
  config.data_dir = dir.path() / "data";
  config.app_version = "1.0.0";
  auto stub = std::make_shared<JobBackend>();
  AppState state(config, stub);
  CommandTable table;
  add_install_commands(table, state);
  add_deploy_commands(table, state);
  add_update_commands(table, state);
  add_game_commands(table, state);
  add_maintenance_commands(table, state, MaintenanceShell{});
  Dispatcher dispatcher(std::move(table), runtime.executor());

  const std::string picked = (dir.path() / "picked").string();
  remember_picked_path(picked);
  const std::string answer = fmt::format(R"({{"ok":true,"value":{{"jobId":"{}"}}}})", kJobId);
  const std::pair<const char*, std::string> calls[] = {
      {"install_execute", R"({"planId":"p1","codeConsent":false})"},
      {"deploy_run", "{}"},
      {"restore_vanilla", "{}"},
      {"updates_apply", R"({"refs":["ab/alpha"]})"},
      {"games_staging_move", fmt::format(R"({{"id":"i1","path":"{}"}})", picked)},
      {"data_dir_move", fmt::format(R"({{"path":"{}"}})", picked)},
  };
  for (const auto& [command, args] : calls) {
    EXPECT_EQ(test_calls::dispatch_and_wait(dispatcher, command, args), answer) << command;
  }
}

}  // namespace
}  // namespace qv::commands
