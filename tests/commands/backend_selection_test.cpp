// The choice of the backend at start, over the process environment and a real data folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "qv/backend/backend.hpp"
#include "qv/backend/demo_auth_mode.hpp"
#include "qv/backend/real_backend/real_backend.hpp"
#include "qv/commands/backend_selection.hpp"
#include "qv/demo/demo_backend.hpp"
#include "qv/platform/async/runtime.hpp"
#include "temp_dir.hpp"

namespace qv::commands {
namespace {

using backend::DemoAuthMode;

class NoEvents final : public EventSink {
 public:
  void emit(std::string_view, json::JsonValue) override {}
};

// Sets or removes "QUORVEL_DEMO_AUTH" (and the staging root override) for one test and puts back
// what the process had.
class DemoAuthVariable : public ::testing::Test {
 protected:
  DemoAuthVariable() {
    if (const char* value = std::getenv(kName)) saved_ = value;
    if (const char* value = std::getenv(kStaging)) saved_staging_ = value;
  }
  ~DemoAuthVariable() override {
    set(saved_);
    set_variable(kStaging, saved_staging_);
  }
  static void set(const std::optional<std::string>& value) { set_variable(kName, value); }
  static void set_variable(const char* name, const std::optional<std::string>& value) {
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
  std::shared_ptr<AppEventSink> sink() { return std::make_shared<AppEventSink>(std::make_shared<NoEvents>(), runtime); }

  static constexpr const char* kName = "QUORVEL_DEMO_AUTH";
  static constexpr const char* kStaging = "QUORVEL_STAGING_ROOT";
  std::optional<std::string> saved_;
  std::optional<std::string> saved_staging_;
  store::test::TempDir dir;
  platform::Runtime runtime{1, 2};
};

TEST_F(DemoAuthVariable, DemoSignInModeIsReadExactly) {
  const std::vector<std::pair<std::optional<std::string>, DemoAuthMode>> cases = {
      {"signedIn", DemoAuthMode::signed_in}, {"newUser", DemoAuthMode::new_user}, {"SignedIn", DemoAuthMode::off},
      {" signedIn", DemoAuthMode::off},      {"signedIn ", DemoAuthMode::off},    {"1", DemoAuthMode::off},
      {std::nullopt, DemoAuthMode::off},     {"signed\xffIn", DemoAuthMode::off},
  };
  for (const auto& [value, mode] : cases) {
    set(value);
    EXPECT_EQ(backend::read_demo_auth_flag(), mode) << value.value_or("<unset>");
  }
}

TEST_F(DemoAuthVariable, DemoStartsInTheModeTheVariableGivesOverTheChosenFolder) {
  shell_core::StartupConfig config;
  config.demo = true;
  config.data_dir = dir / "demo";
  const struct {
    std::optional<std::string> value;
    bool signed_in;
    bool new_player;
  } cases[] = {
      {"signedIn", true, false}, {"newUser", false, true}, {"SignedIn", false, false},
      {" signedIn", false, false}, {"1", false, false},    {std::nullopt, false, false},
  };
  for (const auto& c : cases) {
    set(c.value);
    auto made = create_backend(config, sink());
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->is_demo());
    auto demo = std::dynamic_pointer_cast<demo::DemoBackend>(made);
    ASSERT_TRUE(demo);
    // The folder the configuration chose, with nothing appended.
    EXPECT_EQ(demo->shared()->data_dir, dir / "demo");
    auto state = demo->lock_state();
    EXPECT_EQ(std::holds_alternative<backend::AuthSignedIn>(state->auth.state), c.signed_in) << c.value.value_or("<unset>");
    EXPECT_EQ(state->new_player, c.new_player) << c.value.value_or("<unset>");
  }
}

TEST_F(DemoAuthVariable, WithoutDemoModeTheRealBackendStartsWhateverTheVariableSays) {
  set("signedIn");
  set_variable(kStaging, "  " + (dir / "staging").string() + " \n");
  shell_core::StartupConfig config;
  config.data_dir = dir / "data";
  config.logs_dir = dir / "data" / "logs";
  config.api_base_url = "http://127.0.0.1:9";
  config.app_version = "1.0.0";
  auto made = create_backend(config, sink());
  ASSERT_TRUE(made);
  EXPECT_FALSE(made->is_demo());
  auto real = std::dynamic_pointer_cast<backend::RealBackend>(made);
  ASSERT_TRUE(real);
  EXPECT_FALSE(real->in_recovery_mode()) << real->services().error().message;
  EXPECT_EQ(real->config().data_dir, dir / "data");
  // The service overrides of the environment reach it, trimmed.
  EXPECT_EQ(real->staging_root_override(), dir / "staging");
  EXPECT_TRUE(std::filesystem::exists(dir / "data" / "library.db"));
}

}  // namespace
}  // namespace qv::commands
