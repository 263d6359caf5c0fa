// Installing a collection or a profile's missing mods: the plans and the install jobs of the real
// backend over the core's install service on a real library with the real archive port, written
// packages, a fake of the web service that also answers collection fetches, and a signed-in
// session.
#include "failing_repo.hpp"

#include <gtest/gtest.h>

#include "install_fixture.hpp"
#include "job_fixture.hpp"
#include "qv/backend/install/install_plan.hpp"
#include "qv/backend/jobs/job_started.hpp"
#include "qv/backend/social/collection_install_jobs.hpp"
#include "qv/core/library/library_bodies.hpp"
#include "qv/core/session/auth_service.hpp"
#include "../../support/memory_secret_store.hpp"
#include "qv/manifest/versions/version_range.hpp"
#include "qv/platform/async/runtime.hpp"

namespace qv::backend {
namespace {

using namespace std::chrono_literals;

class CollectionApi final : public core::test::FakeApi {
 public:
  core::PlatformTask<core_types::CollectionAnswer> collections(core_types::CollectionCall call) const override {
    std::lock_guard lock(mutex);
    auto* fetch = std::get_if<core_types::collection_call::Fetch>(&call);
    if (fetch == nullptr) co_return unexpected_call("collections");
    fetched.push_back(fetch->id);
    co_return core_types::collection_answer::Collection{collection};
  }
  core_types::FetchedCollection collection;
  mutable std::vector<std::string> fetched;
};

core_types::CollectionItem wanted(std::string_view reference, std::string_view version) {
  return core_types::CollectionItem{core::test::ref(reference), *platform::Version::parse(version), {}, true};
}

class CollectionInstallJobs : public core::test::InstallTest {
 protected:
  void SetUp() override {
    InstallTest::SetUp();
    api = collection_api;
    auto view = game_root_definition();
    view.roots["mods"] = gsd::model::GsdRoot{"{gameRoot}/mods", gsd::RootStrategy::FileOverlay, {}, {}, {}};
    use_definition(view);
    wire();
  }
  // A signed-in real backend over the library, read through `front` when given.
  void wire(core_types::LibraryRepo* front = nullptr) {
    auto p = install_ports(front);
    p.secrets = std::make_shared<core_types::MemorySecretStore>();
    WiredServices wired;
    wired.ports = p;
    wired.install = std::make_shared<core::InstallService>(p);
    wired.auth = std::make_shared<core::AuthService>(p);
    core::AuthUser user{"user_1", "ada@example.com", std::string("ada"), std::nullopt, std::nullopt, {}};
    ASSERT_TRUE(wired.auth->complete_sign_in(core::SignInResult{
        user, core::CachedToken{core_types::SecretText("at"), core_types::SecretText("rt"), clock->time, clock->time + 1h}}));
    installer = wired.install;
    backend = std::make_shared<RealBackend>(shell_core::StartupConfig{}, std::nullopt, std::move(wired), sink);
    jobtest::run_jobs_on(backend, runtime, sleeper);
  }
  void TearDown() override {
    runtime.stop();
    sleeper->drop_all();
  }

  // The packages of ab/alpha 1.0.0 (requested) and ab/beta 2.0.0 (its dependency), resolved and
  // offered.
  void offer_alpha_with_beta() {
    auto a = write_pkg("ab/alpha", "1.0.0", {{"data/a.txt", "alpha"}});
    auto b = write_pkg("ab/beta", "2.0.0", {{"data/b.txt", "beta"}});
    api->graph.plan = {resolved("ab/alpha", "1.0.0", "v-a", a),
                       resolved("ab/beta", "2.0.0", "v-b", b, core::InstallReason::Dependency)};
    offer(api->graph.plan[0], a);
    offer(api->graph.plan[1], b);
  }
  void share(std::string name, std::vector<core_types::CollectionItem> items) {
    collection_api->collection = core_types::FetchedCollection{"c1", std::move(name), std::move(items), std::string("Shared")};
  }

  template <class T>
  T run(asio::awaitable<T> task) {
    return platform::run_sync(runtime, std::move(task));
  }
  JobFinished finish(const std::expected<JobStarted, AppError>& started) {
    EXPECT_TRUE(started) << started.error().message;
    return started ? sink->wait_finished(started->job_id) : JobFinished{};
  }
  std::vector<std::string> profile_names() {
    std::vector<std::string> names;
    const auto profiles = repo->list_profiles("i1").value();
    for (const auto& p : profiles) names.push_back(p.name);
    return names;
  }
  std::vector<std::string> entries_of(const std::string& name) {
    std::vector<std::string> out;
    const auto profiles = repo->list_profiles("i1").value();
    for (const auto& p : profiles) {
      if (p.name != name) continue;
      for (const auto& e : p.entries) out.push_back(fmt::format("{} {} {}", e.mod_ref.to_string(), e.version_id, e.enabled));
    }
    return out;
  }

  platform::Runtime runtime{2, 2};
  std::shared_ptr<CollectionApi> collection_api = std::make_shared<CollectionApi>();
  std::shared_ptr<jobtest::RecordingJobSink> sink = std::make_shared<jobtest::RecordingJobSink>();
  std::shared_ptr<jobtest::ManualSleeper> sleeper = std::make_shared<jobtest::ManualSleeper>();
  std::shared_ptr<core::InstallService> installer;
  std::shared_ptr<RealBackend> backend;
};

TEST_F(CollectionInstallJobs, AModListedTwiceIsPlannedOnceAndItsFirstEntryStandsInTheProfile) {
  offer_alpha_with_beta();
  share("Twice", {wanted("ab/alpha", "1.0.0"), wanted("ab/alpha", "3.0.0")});
  auto plan = run(backend->collection_install_plan(" c1 "));
  ASSERT_TRUE(plan) << plan.error().message;
  EXPECT_EQ(collection_api->fetched, (std::vector<std::string>{"c1"}));
  ASSERT_EQ(api->requests.size(), 1u);
  ASSERT_EQ(api->requests[0].requirements.size(), 1u);
  EXPECT_EQ(api->requests[0].requirements[0].range, manifest::exact_version_requirement(*platform::Version::parse("1.0.0")));
  EXPECT_EQ(plan->root.ref, "ab/alpha");
  EXPECT_EQ(plan->items.size(), 2u);

  const auto before = repo->get_profile("p1").value().value();
  const JobFinished done = finish(run(backend->collection_install("c1", plan->plan_id, false)));
  ASSERT_TRUE(done.ok) << done.error->message;
  // A profile holds a mod once: the later entry of the same mod is left out, as a share code's is.
  EXPECT_EQ(profile_names(), (std::vector<std::string>{"Default", "Twice"}));
  EXPECT_EQ(entries_of("Twice"), (std::vector<std::string>{"ab/beta v-b true", "ab/alpha v-a true"}));
  EXPECT_EQ(repo->get_profile("p1").value().value(), before);
}

TEST_F(CollectionInstallJobs, ACollectionNamedLikeAProfileInstallsItsModsAndThenFails) {
  offer_alpha_with_beta();
  // Letter case does not make the name another one.
  share("default", {wanted("ab/alpha", "1.0.0")});
  const auto before = repo->get_profile("p1").value().value();
  const JobFinished done = finish(run(backend->collection_install("c1", std::nullopt, false)));
  ASSERT_FALSE(done.ok);
  EXPECT_EQ(*done.error, (AppError{ErrorCode::Conflict, "A profile named \"default\" already exists.", std::nullopt}));
  EXPECT_TRUE(repo->get_version("i1", "v-a").value());
  EXPECT_TRUE(repo->get_version("i1", "v-b").value());
  EXPECT_EQ(profile_names(), (std::vector<std::string>{"Default"}));
  EXPECT_EQ(repo->get_profile("p1").value().value(), before);
}

TEST_F(CollectionInstallJobs, AnItemThePlanDidNotInstallLeavesNoProfile) {
  offer_alpha_with_beta();
  share("Gamma pack", {wanted("ab/alpha", "1.0.0"), wanted("cd/gamma", "1.0.0")});
  auto plan = run(backend->collection_install_plan("c1"));
  ASSERT_TRUE(plan) << plan.error().message;
  const auto before = repo->get_profile("p1").value().value();
  const JobFinished done = finish(run(backend->collection_install("c1", plan->plan_id, false)));
  ASSERT_FALSE(done.ok);
  EXPECT_EQ(done.error->code, ErrorCode::DependencyUnsatisfied);
  EXPECT_EQ(done.error->message, "A mod couldn't be installed in the needed version: cd/gamma 1.0.0.");
  EXPECT_FALSE(done.error->details);
  // The mods stay installed; the new profile went, the install's other profile did not.
  EXPECT_TRUE(repo->get_version("i1", "v-b").value());
  EXPECT_EQ(profile_names(), (std::vector<std::string>{"Default"}));
  EXPECT_EQ(repo->get_profile("p1").value().value(), before);
  EXPECT_EQ(sink->library_changes,
            (std::vector<std::pair<std::string, std::vector<std::string>>>{{"i1", {}}}));
  EXPECT_EQ(backend->auto_deploy().generation(), 0u);
}

// A library whose version look-ups fail once a profile has been stored.
class ProfileThenNoReads final : public core::test::FailingRepo {
 public:
  explicit ProfileThenNoReads(core_types::LibraryRepo& inner) : FailingRepo(inner, 0) {}
  core_types::CoreResult<void> save_profile(const core_types::StoredProfile& profile) override {
    auto saved = FailingRepo::save_profile(profile);
    if (saved) stored = true;
    return saved;
  }
  core_types::CoreResult<std::vector<core_types::StoredVersion>> list_versions(const std::string& install_id,
                                                                               const manifest::RefParts& mod_ref) override {
    if (stored) return std::unexpected(core_types::CoreError::internal("the library can't be read"));
    return FailingRepo::list_versions(install_id, mod_ref);
  }
  std::atomic<bool> stored{false};
};

TEST_F(CollectionInstallJobs, TheStoredProfileIsTheLastLibraryReadOfBothJobs) {
  offer_alpha_with_beta();
  ProfileThenNoReads front(*repo);
  wire(&front);
  share("Night drives", {wanted("ab/alpha", "1.0.0")});
  const JobFinished collection = finish(run(backend->collection_install("c1", std::nullopt, false)));
  EXPECT_TRUE(collection.ok) << collection.error->message;
  EXPECT_EQ(entries_of("Night drives"), (std::vector<std::string>{"ab/beta v-b true", "ab/alpha v-a true"}));

  offer_alpha_with_beta();
  front.stored = false;
  const std::vector<MissingMod> mods{{"ab/alpha", "1.0.0", true, {}}};
  auto plan = run(backend->profile_missing_plan("p1", mods));
  ASSERT_TRUE(plan) << plan.error().message;
  const JobFinished completed = finish(run(backend->profile_missing_install("p1", mods, plan->plan_id, false)));
  EXPECT_TRUE(completed.ok) << completed.error->message;
  EXPECT_EQ(entries_of("Default"), (std::vector<std::string>{"ab/beta v-b true", "ab/alpha v-a true"}));
}

TEST_F(CollectionInstallJobs, AnInstalledCollectionBecomesAProfileWithTheDependenciesFirst) {
  offer_alpha_with_beta();
  share("Night drives", {wanted("ab/alpha", "1.0.0")});
  // Without a plan id (blank counts as none) the job plans the collection itself.
  const auto started = run(backend->collection_install("c1", "  ", false));
  const JobFinished done = finish(started);
  ASSERT_TRUE(done.ok) << done.error->message;
  EXPECT_EQ(entries_of("Night drives"), (std::vector<std::string>{"ab/beta v-b true", "ab/alpha v-a true"}));
  const auto messages = sink->messages_of(started->job_id);
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.front(), "Loading the collection");
  EXPECT_EQ(messages.back(), "Collection installed");
  EXPECT_TRUE(jobtest::eventually([&] { return backend->auto_deploy().generation() == 1; }));
}

TEST_F(CollectionInstallJobs, ACollectionNameTooLongForAProfileFailsAfterTheInstall) {
  offer_alpha_with_beta();
  share(std::string(65, 'n'), {wanted("ab/alpha", "1.0.0")});
  const JobFinished done = finish(run(backend->collection_install("c1", std::nullopt, false)));
  ASSERT_FALSE(done.ok);
  EXPECT_EQ(done.error->code, ErrorCode::Validation);
  EXPECT_EQ(done.error->message, "Profile names can have at most 64 characters.");
  EXPECT_TRUE(repo->get_version("i1", "v-a").value());
  EXPECT_EQ(profile_names(), (std::vector<std::string>{"Default"}));
}

TEST_F(CollectionInstallJobs, AnEmptyCollectionCannotBePlannedButInstallsAsAnEmptyProfile) {
  share("Empty", {});
  auto plan = run(backend->collection_install_plan("c1"));
  ASSERT_FALSE(plan);
  EXPECT_EQ(plan.error(), (AppError{ErrorCode::Validation, "This collection has no mods.", std::nullopt}));
  EXPECT_TRUE(finish(run(backend->collection_install("c1", std::nullopt, false))).ok);
  EXPECT_EQ(profile_names(), (std::vector<std::string>{"Default", "Empty"}));
  EXPECT_TRUE(api->requests.empty());

  // Without a game install nothing starts.
  ASSERT_TRUE(core::remove_game_install_records(*repo, "i1"));
  auto refused = run(backend->collection_install("c1", std::nullopt, false));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "The game could not be found: no game install was added yet");
  EXPECT_EQ(backend->running_jobs.load(), 0u);
}

TEST_F(CollectionInstallJobs, MissingModsAreInstalledIntoTheirProfile) {
  offer_alpha_with_beta();
  const std::vector<MissingMod> mods{{"ab/alpha", "1.0.0", false, {}}};
  auto plan = run(backend->profile_missing_plan("p1", mods));
  ASSERT_TRUE(plan) << plan.error().message;

  // A blank plan id starts nothing.
  auto blank = run(backend->profile_missing_install("p1", mods, " ", true));
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error(), (AppError{ErrorCode::Validation, "The install plan is missing.", std::nullopt}));
  EXPECT_TRUE(sink->finished().empty());

  const auto started = run(backend->profile_missing_install("p1", mods, " " + plan->plan_id + " ", false));
  const JobFinished done = finish(started);
  ASSERT_TRUE(done.ok) << done.error->message;
  EXPECT_EQ(sink->messages_of(started->job_id).back(), "Profile complete");
  EXPECT_EQ(entries_of("Default"), (std::vector<std::string>{"ab/beta v-b true", "ab/alpha v-a false"}));

  // The plan ran once; a second job with it finds nothing.
  const JobFinished again = finish(run(backend->profile_missing_install("p1", mods, plan->plan_id, false)));
  ASSERT_FALSE(again.ok);
  EXPECT_EQ(again.error->code, ErrorCode::NotFound);
  EXPECT_EQ(again.error->message, fmt::format("Install plan `{}` was not found.", plan->plan_id));

  const JobFinished unknown = finish(run(backend->profile_missing_install("nope", mods, "x", false)));
  EXPECT_EQ(unknown.error->message, "Profile `nope` was not found.");
}

TEST_F(CollectionInstallJobs, MissingModsThatDoNotReadOrAreNoneStartNothing) {
  // The page's texts are read here, after the account guard: a ref without a slash or a version
  // that is not a semantic version is an unexpected data shape, for the plan and the install alike.
  const std::vector<MissingMod> cases{{"noslash", "1.0.0", true, {}}, {"ab/alpha", "1.0", true, {}}};
  for (const auto& bad : cases) {
    SCOPED_TRACE(bad.ref + " " + bad.version);
    auto shape = run(backend->profile_missing_plan("p1", {bad}));
    ASSERT_FALSE(shape);
    EXPECT_EQ(shape.error().code, ErrorCode::Internal);
    EXPECT_TRUE(shape.error().message.starts_with("unexpected data shape: ")) << shape.error().message;
    EXPECT_EQ(shape.error().details, std::nullopt);
    auto install = run(backend->profile_missing_install("p1", {bad}, "plan", false));
    ASSERT_FALSE(install);
    EXPECT_EQ(install.error().code, ErrorCode::Internal);
  }
  auto none = run(backend->profile_missing_install("p1", {}, "plan", false));
  EXPECT_EQ(none.error(), (AppError{ErrorCode::Validation, "Nothing to install.", std::nullopt}));
  EXPECT_TRUE(api->requests.empty());
}

TEST(CollectionInstallHelpers, MissingModsReadBackAsItemsWithTheirFlagAndOptions) {
  manifest::OptionValues options;
  options["hd"] = true;
  options["tint"] = std::string("red");
  options["extras"] = std::vector<std::string>{"b", "a"};
  const MissingMod off{"ab/cd", "1.2.0-rc.1+b.2", false, options};
  const MissingMod plain{"ef/gh", "0.1.0", true, {}};
  auto items = collection_items_from_json({off, plain});
  ASSERT_TRUE(items) << items.error().message;
  EXPECT_EQ(*items, (std::vector<core_types::CollectionItem>{
                        {core::test::ref("ab/cd"), *platform::Version::parse("1.2.0-rc.1+b.2"), options, false},
                        {core::test::ref("ef/gh"), *platform::Version::parse("0.1.0"), {}, true}}));
}

TEST(CollectionInstallHelpers, EntriesRequestsAndUnmetVersions) {
  const auto a1 = wanted("ab/alpha", "1.0.0");
  const auto a2 = wanted("ab/alpha", "2.0.0+build.1");
  auto b = wanted("ab/beta", "1.0.0-rc.1");
  b.enabled = false;
  const auto requests = collect_install_requests({a1, a2, b});
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].mod_ref, a1.ref);
  EXPECT_EQ(requests[1].range, manifest::exact_version_requirement(b.version));

  core_types::StoredVersion dep;
  dep.mod_ref = core::test::ref("cd/dep");
  dep.version = *platform::Version::parse("4.0.0");
  core_types::StoredVersion alpha;
  alpha.mod_ref = a1.ref;
  alpha.version = a1.version;
  const auto entries = collect_profile_entries({a1, a2, b}, {alpha, dep});
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0], wanted("cd/dep", "4.0.0"));
  EXPECT_EQ(entries[1], a1);
  EXPECT_EQ(entries[3], b);
  EXPECT_EQ(collect_profile_entries({}, {alpha}).size(), 1u);

  EXPECT_EQ(format_unmet_versions({a2}).message, "A mod couldn't be installed in the needed version: ab/alpha 2.0.0+build.1.");
  EXPECT_EQ(format_unmet_versions({a1, b}).message,
            "Some mods couldn't be installed in the needed version: ab/alpha 1.0.0, ab/beta 1.0.0-rc.1.");
  EXPECT_EQ(format_unmet_versions({a1}).code, ErrorCode::DependencyUnsatisfied);
}

}  // namespace
}  // namespace qv::backend
