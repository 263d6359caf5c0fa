// The command bodies of the collection and missing-mods installs over a test backend that records
// what reaches it: the argument keys, their defaults and the supported-version gate.
#include "../../support/stub_backend.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

#include "dispatch_call.hpp"
#include "qv/commands/app_state.hpp"
#include "qv/commands/dispatcher.hpp"
#include "qv/backend/library_records/missing_mod.hpp"
#include "qv/commands/library/install_commands.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/json/parse.hpp"
#include "temp_dir.hpp"

namespace qv::commands::bodytest {
namespace {

// Records the arguments of the four operations; plans answer a fixed plan, installs "job_1".
class RecordingBackend final : public backend::testing::StubBackend {
 public:
  RecordingBackend() : StubBackend(false) {}
  backend::AsyncResult<backend::InstallPlan> collection_install_plan(std::string id) override {
    note(fmt::format("collection_install_plan {}", id));
    co_return plan();
  }
  backend::AsyncResult<backend::JobStarted> collection_install(std::string id, std::optional<std::string> plan_id,
                                                               bool consent) override {
    note(fmt::format("collection_install {} {} {}", id, plan_id ? fmt::format("[{}]", *plan_id) : "none", consent));
    co_return backend::JobStarted{"job_1"};
  }
  backend::AsyncResult<backend::InstallPlan> profile_missing_plan(std::string id, std::vector<backend::MissingMod> mods) override {
    note(fmt::format("profile_missing_plan {} {}", id, describe(mods)));
    co_return plan();
  }
  backend::AsyncResult<backend::JobStarted> profile_missing_install(std::string id, std::vector<backend::MissingMod> mods,
                                                                    std::string plan_id, bool consent) override {
    note(fmt::format("profile_missing_install {} {} [{}] {}", id, describe(mods), plan_id, consent));
    if (plan_id.find_first_not_of(" ") == std::string::npos) {
      co_return std::unexpected(backend::AppError{backend::ErrorCode::Validation, "The install plan is missing.", std::nullopt});
    }
    co_return backend::JobStarted{"job_1"};
  }

  std::vector<std::string> taken() {
    std::lock_guard lock(mutex_);
    return std::exchange(calls_, {});
  }

 private:
  static backend::InstallPlan plan() {
    backend::InstallPlan p;
    p.plan_id = "plan-1";
    p.root = backend::PlanRoot{"a1/bb", "1.0.0", "v1"};
    p.issues = {core::Issue{"Heads up.", core_types::IssueSeverity::Warning, std::nullopt},
                core::Issue{"Missing.", core_types::IssueSeverity::Error, core_types::IssueCode::MissingDependency}};
    return p;
  }
  static std::string describe(const std::vector<backend::MissingMod>& mods) {
    std::string out;
    for (const auto& m : mods) {
      out += fmt::format("{}@{}:{}:{};", m.ref, m.version, m.enabled, m.options.size());
    }
    return out;
  }
  void note(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

class InstallCommandBodies : public ::testing::Test {
 protected:
  void SetUp() override {
    shell_core::StartupConfig config;
    config.data_dir = dir.path();
    config.app_version = "1.0.0";
    state = std::make_unique<AppState>(config, stub);
    CommandTable table;
    add_install_commands(table, *state);
    dispatcher = std::make_unique<Dispatcher>(std::move(table), runtime.executor());
  }

  std::string call(std::string name, std::string_view args) { return test_calls::dispatch_and_wait(*dispatcher, std::move(name), args); }

  store::test::TempDir dir;
  platform::Runtime runtime{1, 1};
  std::shared_ptr<RecordingBackend> stub = std::make_shared<RecordingBackend>();
  std::unique_ptr<AppState> state;
  std::unique_ptr<Dispatcher> dispatcher;
};

constexpr std::string_view kPlanAnswer =
    R"({"ok":true,"value":{"planId":"plan-1","root":{"ref":"a1/bb","version":"1.0.0","versionId":"v1"},"items":[],)"
    R"("totalBytes":0,"compat":"unknown","requiresCodeConsent":false,"conflicts":[],"issues":[{"severity":"warning",)"
    R"("message":"Heads up."},{"code":"missingDependency","severity":"error","message":"Missing."}]}})";
constexpr std::string_view kJobAnswer = R"({"ok":true,"value":{"jobId":"job_1"}})";

TEST_F(InstallCommandBodies, CollectionsPassTheirKeysWithTheirDefaults) {
  EXPECT_EQ(call("collection_install_plan", R"({"collectionId":"c-1"})"), kPlanAnswer);
  EXPECT_EQ(call("collection_install", R"({"collectionId":"c-1"})"), kJobAnswer);
  EXPECT_EQ(call("collection_install", R"({"collectionId":"c-1","planId":null,"codeConsent":null})"), kJobAnswer);
  EXPECT_EQ(call("collection_install", R"({"collectionId":"c-1","planId":"p-9","codeConsent":true})"), kJobAnswer);
  EXPECT_EQ(stub->taken(), (std::vector<std::string>{"collection_install_plan c-1", "collection_install c-1 none false",
                                                      "collection_install c-1 none false", "collection_install c-1 [p-9] true"}));
  EXPECT_TRUE(call("collection_install", R"({"collectionId":"c-1","codeConsent":"yes"})")
                  .starts_with(R"({"ok":false,"error":"invalid args `codeConsent` for command `collection_install`: )"));
  EXPECT_EQ(call("collection_install_plan", "{}"),
            R"({"ok":false,"error":"invalid args `collectionId` for command `collection_install_plan`: command )"
            R"(collection_install_plan missing required key collectionId"})");
  EXPECT_TRUE(stub->taken().empty());
}

TEST_F(InstallCommandBodies, MissingModsAreReadAsObjectsOrArrays) {
  const std::string mods = R"([{"ref":"a1/bb","version":"1.0.0"},["c1/dd","2.0.0",false,{"hd":true}]])";
  EXPECT_EQ(call("profile_missing_plan", fmt::format(R"({{"profileId":"p1","mods":{}}})", mods)), kPlanAnswer);
  EXPECT_EQ(call("profile_missing_install", fmt::format(R"({{"profileId":"p1","mods":{},"planId":"plan-1","codeConsent":false}})", mods)),
            kJobAnswer);
  // A blank plan id passes the body; the operation refuses it.
  EXPECT_EQ(call("profile_missing_install", R"({"profileId":"p1","mods":[],"planId":"  ","codeConsent":true})"),
            R"({"ok":false,"error":{"code":"VALIDATION","message":"The install plan is missing."}})");
  EXPECT_EQ(stub->taken(), (std::vector<std::string>{"profile_missing_plan p1 a1/bb@1.0.0:true:0;c1/dd@2.0.0:false:1;",
                                                      "profile_missing_install p1 a1/bb@1.0.0:true:0;c1/dd@2.0.0:false:1; [plan-1] false",
                                                      "profile_missing_install p1  [  ] true"}));

  EXPECT_EQ(call("profile_missing_plan", R"({"profileId":"p1","mods":[{"ref":"a1/bb"}]})"),
            R"({"ok":false,"error":"invalid args `mods` for command `profile_missing_plan`: missing field `version`"})");
  EXPECT_EQ(call("profile_missing_install", R"({"profileId":"p1","mods":[],"codeConsent":true})"),
            R"({"ok":false,"error":"invalid args `planId` for command `profile_missing_install`: command )"
            R"(profile_missing_install missing required key planId"})");
  EXPECT_TRUE(stub->taken().empty());

  // "ref" and "version" are texts here: one that is no mod reference or no version is the
  // operation's to refuse, not the argument reader's.
  EXPECT_EQ(call("profile_missing_plan", R"({"profileId":"p1","mods":[{"ref":"noslash","version":"1.0"}]})"), kPlanAnswer);
  EXPECT_EQ(stub->taken(), (std::vector<std::string>{"profile_missing_plan p1 noslash@1.0:true:0;"}));
}

TEST_F(InstallCommandBodies, TheInstallingBodiesAreGatedAndThePlanningOnesAreNot) {
  std::ofstream(dir.path() / "app-update.json") << R"({"minSupported":"1.0.1"})";
  const std::string gated =
      R"({"ok":false,"error":{"code":"CONFLICT","message":"Quorvel VI 1.0.0 is no longer supported (the minimum is )"
      R"(1.0.1). Update the app to install, update or deploy mods. Restore vanilla still works."}})";
  EXPECT_EQ(call("collection_install", R"({"collectionId":"c-1"})"), gated);
  EXPECT_EQ(call("profile_missing_install", R"({"profileId":"p1","mods":[],"planId":"x","codeConsent":true})"), gated);
  EXPECT_EQ(call("collection_install_plan", R"({"collectionId":"c-1"})"), kPlanAnswer);
  EXPECT_EQ(call("profile_missing_plan", R"({"profileId":"p1","mods":[]})"), kPlanAnswer);
  EXPECT_EQ(stub->taken(), (std::vector<std::string>{"collection_install_plan c-1", "profile_missing_plan p1 "}));
}

}  // namespace
}  // namespace qv::commands::bodytest
