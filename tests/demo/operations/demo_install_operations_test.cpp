// The demo's install dialog: plans for installed, updatable, pinned and new mods, and a plan
// carried out as downloads, an install job and the automatic deploy after it.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "demo_operations_fixture.hpp"
#include "qv/backend/install/install_plan.hpp"
#include "qv/backend/library_records/missing_mod.hpp"
#include "qv/backend/library_records/load_order.hpp"

namespace qv::demo {
namespace {

using backend::ErrorCode;
using testing::DemoOperationsTest;
using testing::DownloadsChanged;

// The first catalogue mod, made compatible and free of dependencies so that its plan has one item.
std::string plain_catalog_ref(DemoOperationsTest& test) {
  std::string ref;
  test.change_state([&](DemoState& state) {
    auto& [catalog_ref, record] = *state.catalog.begin();
    ref = catalog_ref;
    record.dependencies.clear();
    record.mod.compat = CompatStatus::Compatible;
  });
  return ref;
}

TEST_F(DemoOperationsTest, PlansForInstalledModsFollowTheOfferAndThePin) {
  const std::string ref = library_refs(1).front();
  change_state([&](DemoState& state) {
    DemoMod* mod = state.find_library_mod(ref);
    mod->dependencies.clear();
    mod->pendingUpdate.reset();
    mod->mod.update_available.reset();
    mod->mod.pinned = false;
    mod->set_version("1.0.0");
  });
  auto current = run(demo.install_plan(ref, std::nullopt)).value();
  ASSERT_EQ(current.items.size(), 1u);
  EXPECT_TRUE(current.items[0].already_installed);
  EXPECT_EQ(current.items[0].size_bytes, 0u);
  EXPECT_EQ(current.total_bytes, 0u);
  EXPECT_FALSE(current.requires_code_consent);
  EXPECT_EQ(current.compat, CompatStatus::Compatible);

  change_state([&](DemoState& state) {
    DemoMod* mod = state.find_library_mod(ref);
    mod->pendingUpdate = DemoUpdateOffer{"1.1.0", "Fixes.", "2025-03-01T00:00:00Z", 4096, false};
    mod->mod.update_available = "1.1.0";
    mod->mod.pinned = true;
  });
  auto update = run(demo.install_plan(ref, std::nullopt)).value();
  ASSERT_EQ(update.items.size(), 1u);
  EXPECT_EQ(update.items[0].reason, backend::PlanItemReason::Update);
  EXPECT_EQ(update.items[0].version, "1.1.0");
  EXPECT_EQ(update.items[0].size_bytes, 4096u);
  EXPECT_EQ(update.items[0].compat, CompatStatus::Incompatible);
  EXPECT_EQ(update.root.version, "1.1.0");
  ASSERT_FALSE(update.issues.empty());
  const DemoMod mod = library_mod(ref);
  EXPECT_EQ(update.issues.back().message, fmt::format("{} is pinned to 1.0.0. Updating unpins it.", mod.mod.name));
  EXPECT_EQ(update.issues.back().severity, core_types::IssueSeverity::Warning);

  // The installed version asked for by name is already there.
  EXPECT_TRUE(run(demo.install_plan(ref, "1.0.0"))->items[0].already_installed);
  EXPECT_EQ(run(demo.install_plan(ref, "latest")).error().message, "\"latest\" isn't a version.");
  EXPECT_EQ(run(demo.install_plan("local/anything", std::nullopt)).error().message, "Local mods are installed from a file.");
  go_offline();
  EXPECT_EQ(run(demo.install_plan(ref, std::nullopt)).error().code, ErrorCode::Offline);
}

TEST_F(DemoOperationsTest, PlansListDependenciesAndTheirProblems) {
  const auto r = library_refs(3);
  std::string listed;
  change_state([&](DemoState& state) {
    listed = state.catalog.begin()->first;
    state.catalog.begin()->second.dependencies.clear();
    for (auto& mod : state.library) mod.dependencies.clear();
    DemoMod* target = state.find_library_mod(r[0]);
    target->pendingUpdate.reset();
    state.find_library_mod(r[1])->set_version("1.0.0");
    target->dependencies = {
        {"loader:script-hook", "*", backend::DependencyRelation::Required},
        {r[1], ">=2.0.0", backend::DependencyRelation::Required},
        {listed, "*", backend::DependencyRelation::Required},
        {"gone/missing", "^1", backend::DependencyRelation::Required},
        {listed, "*", backend::DependencyRelation::Optional},
        {r[2], "*", backend::DependencyRelation::Incompatible},
    };
    for (auto& entry : state.active_profile().entries) entry.enabled = entry.ref == r[2];
  });
  const DemoMod target = library_mod(r[0]);
  const DemoMod old_dep = library_mod(r[1]);
  auto plan = run(demo.install_plan(r[0], "9.0.0")).value();
  ASSERT_EQ(plan.items.size(), 3u);
  EXPECT_EQ(plan.items[0].version, "9.0.0");
  EXPECT_EQ(plan.items[1].ref, r[1]);
  EXPECT_TRUE(plan.items[1].already_installed);
  EXPECT_EQ(plan.items[2].ref, listed);
  EXPECT_FALSE(plan.items[2].already_installed);
  std::vector<std::string> messages;
  for (const auto& issue : plan.issues) messages.push_back(issue.message);
  ASSERT_GE(messages.size(), 3u);
  EXPECT_EQ(messages[0], fmt::format("{} needs {} >=2.0.0, but 1.0.0 is installed.", target.mod.name, old_dep.mod.name));
  EXPECT_EQ(messages[1], fmt::format("{} needs gone/missing (^1), which isn't available.", target.mod.name));
  ASSERT_EQ(plan.conflicts.size(), 1u);
  EXPECT_EQ(plan.conflicts[0].ref, r[2]);
  // An error issue stops the execution and keeps the plan.
  auto refused = run(demo.install_execute(plan.plan_id, true));
  EXPECT_EQ(refused.error().code, ErrorCode::DependencyUnsatisfied);
  EXPECT_EQ(refused.error().message, messages[0]);
  change_state([&](DemoState& state) { EXPECT_TRUE(state.install_plans.contains(plan.plan_id)); });
}

// A loader the mod needs is neither planned nor reported, whether the library has it or not: the
// plan holds the mod alone, with no issue.
TEST_F(DemoOperationsTest, PlansLeaveTheLoaderAModNeedsAlone) {
  const auto r = library_refs(2);
  struct Case {
    const char* name;
    const char* dependency;
    backend::DependencyRelation relation;
    bool loader_in_library;  // r[1] becomes the loader mod "demo/script-hook"
    bool loader_enabled;
  };
  const Case cases[] = {
      {"Script Hook outside the library", "loader:script-hook", backend::DependencyRelation::Required, false, false},
      {"Script Hook enabled", "loader:script-hook", backend::DependencyRelation::Required, true, true},
      {"Script Hook disabled", "loader:script-hook", backend::DependencyRelation::Required, true, false},
      {"a loader nobody has", "loader:asi-hook", backend::DependencyRelation::Required, false, false},
      {"an optional loader", "loader:asi-hook", backend::DependencyRelation::Optional, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string loader_ref = r[1];
    change_state([&](DemoState& state) {
      for (auto& mod : state.library) mod.dependencies.clear();
      DemoMod* target = state.find_library_mod(r[0]);
      target->pendingUpdate.reset();
      target->mod.compat = CompatStatus::Compatible;
      target->dependencies = {{c.dependency, "*", c.relation}};
      DemoMod* loader = state.find_library_mod(loader_ref);
      if (c.loader_in_library) {
        loader->mod.kind = backend::ModKind::Loader;
        for (auto& entry : state.active_profile().entries) {
          if (entry.ref == loader->mod.ref) entry.ref = "demo/script-hook", entry.enabled = c.loader_enabled;
        }
        loader->mod.ref = "demo/script-hook";
      }
    });
    auto plan = run(demo.install_plan(r[0], std::nullopt)).value();
    ASSERT_EQ(plan.items.size(), 1u);
    EXPECT_EQ(plan.items[0].ref, r[0]);
    EXPECT_TRUE(plan.issues.empty()) << plan.issues.front().message;
    change_state([&](DemoState& state) {
      if (DemoMod* loader = state.find_library_mod("demo/script-hook")) {
        for (auto& entry : state.active_profile().entries) {
          if (entry.ref == "demo/script-hook") entry.ref = r[1];
        }
        loader->mod.ref = r[1];
      }
    });
  }
}

TEST_F(DemoOperationsTest, ExecutingAPlanDownloadsInstallsAndDeploys) {
  const std::string ref = plain_catalog_ref(*this);
  change_state([&](DemoState& state) {
    state.catalog.at(ref).mod.has_code = true;
    // Only this install's download runs: the seeded ones would change the library meanwhile.
    state.downloads.clear();
  });
  auto preview = run(demo.deploy_preview()).value();
  ASSERT_TRUE(preview.up_to_date);
  auto plan = run(demo.install_plan(ref, std::nullopt)).value();
  ASSERT_EQ(plan.items.size(), 1u);
  ASSERT_TRUE(plan.requires_code_consent);

  // Without consent the plan stays; with it the plan is taken once.
  auto no_consent = run(demo.install_execute(plan.plan_id, false));
  EXPECT_EQ(no_consent.error().code, ErrorCode::Validation);
  EXPECT_EQ(no_consent.error().message, "This install contains code. Confirm that you trust it to continue.");
  auto job = run(demo.install_execute(plan.plan_id, true));
  ASSERT_TRUE(job) << job.error().message;
  EXPECT_TRUE(job->job_id.starts_with("job_"));
  EXPECT_EQ(run(demo.install_execute(plan.plan_id, true)).error().code, ErrorCode::NotFound);
  const auto queued = log->all<DownloadsChanged>();
  ASSERT_FALSE(queued.empty());
  const auto& items = queued.back().items;
  EXPECT_EQ(std::ranges::count_if(items, [&](const core_types::DownloadItem& item) {
              return item.ref == ref && item.state == core_types::DownloadState::Queued;
            }),
            1);

  testing::run_op(runtime, demo.start_background());
  auto finished = log->wait_finished(job->job_id);
  ASSERT_TRUE(finished);
  ASSERT_TRUE(finished->ok) << finished->error->message;
  change_state([&](DemoState& state) { EXPECT_NE(state.find_library_mod(ref), nullptr); });
  EXPECT_FALSE(run(demo.deploy_preview())->up_to_date);
  // The automatic deploy follows the install.
  ASSERT_TRUE(log->wait_for([&](const std::vector<testing::DemoEvent>& events) {
    return std::ranges::any_of(events, [&](const testing::DemoEvent& event) {
      const auto* end = std::get_if<backend::JobFinished>(&event);
      return end != nullptr && end->job_id != job->job_id;
    });
  }));
  EXPECT_TRUE(run(demo.deploy_preview())->up_to_date);
}

// The install dialog, the collection install and the missing-mods install confirm a stored plan
// by one take: each refuses the same plans, leaves a refused plan stored and queues nothing; the
// dialog answers code without consent as VALIDATION, the other two as PERMISSION_DENIED.
TEST_F(DemoOperationsTest, ConfirmingAStoredPlanRefusesTheSamePlans) {
  const std::string ref = plain_catalog_ref(*this);
  const std::string code = "This install contains code. Confirm that you trust it to continue.";
  const std::string expired = "This install plan expired. Open the install dialog again.";
  const std::string unmet = "Garage needs ghost/none (^1.0.0), which isn't available.";
  auto store = [&](std::string id, bool has_code, bool blocked) {
    change_state([&](DemoState& state) {
      backend::InstallPlan plan;
      plan.plan_id = std::move(id);
      plan.requires_code_consent = has_code;
      if (blocked) plan.issues.push_back(core::Issue{unmet, core_types::IssueSeverity::Error, std::nullopt});
      plan.issues.push_back(core::Issue{"Not tested with game build 1.0.120.0 yet.", core_types::IssueSeverity::Warning,
                                        std::nullopt});
      state.store_install_plan(std::move(plan));
    });
  };
  using Confirm = std::function<std::expected<backend::JobStarted, AppError>(const std::string&, bool)>;
  struct Install {
    const char* name;
    Confirm confirm;
    ErrorCode code_refusal;
  };
  const std::vector<backend::MissingMod> missing{{ref, "1.0.0", true, {}}};
  const std::vector<Install> installs{
      {"install dialog", [&](const std::string& id, bool consent) { return run(demo.install_execute(id, consent)); },
       ErrorCode::Validation},
      {"collection",
       [&](const std::string& id, bool consent) { return run(demo.collection_install("x9-launch-pack", id, consent)); },
       ErrorCode::PermissionDenied},
      {"missing mods",
       [&](const std::string& id, bool consent) {
         return run(demo.profile_missing_install("prof_story", missing, id, consent));
       },
       ErrorCode::PermissionDenied},
  };
  struct Case {
    const char* name;
    std::string plan_id;  // as the install names it; the plan is stored as "plan_t"
    bool has_code;
    bool blocked;
    bool consent;
    bool code_refused;  // else the error below
    ErrorCode code;
    std::string message;
  };
  const std::vector<Case> cases{
      {"no such plan", "plan_other", false, false, true, false, ErrorCode::NotFound, expired},
      {"code without consent", "plan_t", true, false, false, true, {}, code},
      {"code without consent, id with blanks", " plan_t\n", true, false, false, true, {}, code},
      {"code and an unmet requirement, no consent", "plan_t", true, true, false, true, {}, code},
      {"an unmet requirement with consent", "plan_t", true, true, true, false, ErrorCode::DependencyUnsatisfied, unmet},
      {"an unmet requirement, no code", "\tplan_t", false, true, false, false, ErrorCode::DependencyUnsatisfied, unmet},
  };
  std::size_t downloads_before = 0;
  change_state([&](DemoState& state) { downloads_before = state.downloads.size(); });
  for (const auto& install : installs) {
    for (const auto& c : cases) {
      change_state([](DemoState& state) { state.install_plans.clear(); });
      store("plan_t", c.has_code, c.blocked);
      auto answer = install.confirm(c.plan_id, c.consent);
      ASSERT_FALSE(answer) << install.name << ", " << c.name;
      EXPECT_EQ(answer.error().code, c.code_refused ? install.code_refusal : c.code) << install.name << ", " << c.name;
      EXPECT_EQ(answer.error().message, c.message) << install.name << ", " << c.name;
      EXPECT_FALSE(answer.error().details) << install.name << ", " << c.name;
      change_state([&](DemoState& state) {
        EXPECT_TRUE(state.install_plans.contains("plan_t")) << install.name << ", " << c.name;
        EXPECT_EQ(state.downloads.size(), downloads_before) << install.name << ", " << c.name;
      });
    }
    // With consent, and the id named with blanks around it, the same plan is taken once.
    change_state([](DemoState& state) { state.install_plans.clear(); });
    store("plan_t", true, false);
    auto job = install.confirm(" plan_t ", true);
    ASSERT_TRUE(job) << install.name << ": " << job.error().message;
    change_state([&](DemoState& state) { EXPECT_FALSE(state.install_plans.contains("plan_t")) << install.name; });
    EXPECT_EQ(install.confirm("plan_t", true).error().message, expired) << install.name;
  }
}

TEST_F(DemoOperationsTest, MissingModsOfAnImportedProfilePlanAndInstall) {
  const std::string ref = plain_catalog_ref(*this);
  const std::vector<backend::MissingMod> missing{{ref, "1.0.0", false, {}}};
  EXPECT_EQ(run(demo.profile_missing_plan("prof_story", {})).error().message, "Nothing to install.");
  EXPECT_EQ(run(demo.profile_missing_plan("prof_none", missing)).error().message, "Profile not found.");
  auto plan = run(demo.profile_missing_plan("prof_story", missing)).value();
  // The plan's id is taken without the blanks around it.
  auto job = run(demo.profile_missing_install("prof_story", missing, " " + plan.plan_id + "\t", true));
  ASSERT_TRUE(job) << job.error().message;
  EXPECT_EQ(run(demo.profile_missing_install("prof_story", missing, plan.plan_id, true)).error().message,
            "This install plan expired. Open the install dialog again.");
  testing::run_op(runtime, demo.start_background());
  auto finished = log->wait_finished(job->job_id);
  ASSERT_TRUE(finished && finished->ok);
  change_state([&](DemoState& state) {
    const auto& story = state.find_profile("prof_story")->entries;
    auto entry = std::ranges::find(story, ref, &DemoProfileEntry::ref);
    ASSERT_NE(entry, story.end());
    EXPECT_FALSE(entry->enabled);
  });
  go_offline();
  EXPECT_EQ(run(demo.profile_missing_plan("prof_story", missing)).error().code, ErrorCode::Offline);
}

// The missing-mods install hands its job only the listed mods the library still lacks: a mod the
// library already holds is planned as installed and, named by no kept entry, ends enabled in the
// profile, while a downloaded one takes its listed flag. A list the library holds whole is
// refused and its plan stays.
TEST_F(DemoOperationsTest, AMissingModsInstallKeepsTheModsTheLibraryLacks) {
  const std::string lacking = plain_catalog_ref(*this);
  std::string held;
  change_state([&](DemoState& state) {
    held = state.library.front().mod.ref;
    state.downloads.clear();
    auto story = std::ranges::find(state.profiles, "prof_story", &DemoProfile::id);
    ASSERT_NE(story, state.profiles.end());
    std::erase_if(story->entries, [&](const DemoProfileEntry& entry) { return entry.ref == held || entry.ref == lacking; });
  });
  const std::vector<backend::MissingMod> missing{{held, "1.0.0", false, {}}, {lacking, "1.0.0", false, {}}};
  auto plan = run(demo.profile_missing_plan("prof_story", missing));
  ASSERT_TRUE(plan) << plan.error().message;
  ASSERT_EQ(plan->items.size(), 2u);
  EXPECT_TRUE(plan->items[0].already_installed);
  EXPECT_FALSE(plan->items[1].already_installed);

  const std::vector<backend::MissingMod> only_held{{held, "1.0.0", false, {}}};
  auto refused = run(demo.profile_missing_install("prof_story", only_held, plan->plan_id, true));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, ErrorCode::Validation);
  EXPECT_EQ(refused.error().message, "Nothing to install.");
  change_state([&](DemoState& state) {
    EXPECT_TRUE(state.install_plans.contains(plan->plan_id));
    EXPECT_TRUE(state.downloads.empty());
  });

  auto job = run(demo.profile_missing_install("prof_story", missing, plan->plan_id, true));
  ASSERT_TRUE(job) << job.error().message;
  testing::run_op(runtime, demo.start_background());
  auto finished = log->wait_finished(job->job_id);
  ASSERT_TRUE(finished && finished->ok);
  change_state([&](DemoState& state) {
    const auto& story = state.find_profile("prof_story")->entries;
    auto held_entry = std::ranges::find(story, held, &DemoProfileEntry::ref);
    ASSERT_NE(held_entry, story.end());
    EXPECT_FALSE(held_entry->enabled);  // listed off: a mod the library held keeps the list's flag
    auto lacking_entry = std::ranges::find(story, lacking, &DemoProfileEntry::ref);
    ASSERT_NE(lacking_entry, story.end());
    EXPECT_FALSE(lacking_entry->enabled);
  });
}

// A profile code from elsewhere may name a mod the demo has nowhere: planning it is refused with
// the first such mod named, and no plan is kept.
TEST_F(DemoOperationsTest, AMissingModTheDemoDoesNotKnowIsNotPlanned) {
  const std::string known = plain_catalog_ref(*this);
  const std::string unknown = "zz-nobody/zz-no-such-mod";
  const std::string other_unknown = "zz-nobody/zz-another-mod";
  std::size_t plans_before = 0;
  change_state([&](DemoState& state) {
    ASSERT_EQ(state.find_library_mod(unknown), nullptr);
    ASSERT_FALSE(state.catalog.contains(unknown));
    ASSERT_FALSE(state.catalog.contains(other_unknown));
    plans_before = state.install_plans.size();
  });
  auto missing_mod = [](const std::string& ref) {
    return backend::MissingMod{ref, "1.0.0", true, {}};
  };
  struct Case {
    const char* name;
    std::vector<backend::MissingMod> mods;
    std::string named;
  };
  const std::vector<Case> cases{
      {"only an unknown mod", {missing_mod(unknown)}, unknown},
      {"a known mod before an unknown one", {missing_mod(known), missing_mod(unknown)}, unknown},
      {"two unknown mods", {missing_mod(other_unknown), missing_mod(unknown)}, other_unknown},
  };
  for (const auto& c : cases) {
    auto plan = run(demo.profile_missing_plan("prof_story", c.mods));
    ASSERT_FALSE(plan) << c.name;
    EXPECT_EQ(plan.error().code, ErrorCode::NotFound) << c.name;
    EXPECT_EQ(plan.error().message, c.named + " isn't installed.") << c.name;
    EXPECT_FALSE(plan.error().details) << c.name;
  }
  // The profile is looked up first.
  EXPECT_EQ(run(demo.profile_missing_plan("prof_none", {missing_mod(unknown)})).error().message, "Profile not found.");
  change_state([&](DemoState& state) { EXPECT_EQ(state.install_plans.size(), plans_before); });
  // An installed mod is known too.
  std::string installed;
  change_state([&](DemoState& state) { installed = state.library.front().mod.ref; });
  EXPECT_TRUE(run(demo.profile_missing_plan("prof_story", {missing_mod(installed)})));
}

// The plan of a profile's missing mods may pull in a required dependency the list does not name:
// the completion enables the requested mod and leaves the dependency as its download left it,
// disabled, so the load order reports it.
TEST_F(DemoOperationsTest, APlannedDependencyOfAMissingModKeepsItsDownloadState) {
  std::string ref;
  std::string dependency_ref;
  std::string version;
  change_state([&](DemoState& state) {
    // A catalogue mod that requires an installed mod; the installed one goes back to the
    // catalogue, so the plan pulls it in.
    for (const auto& [catalog_ref, record] : state.catalog) {
      for (const auto& dependency : record.dependencies) {
        if (dependency.relation != backend::DependencyRelation::Required || dependency.ref.starts_with("loader:")) continue;
        if (state.find_library_mod(dependency.ref) == nullptr) continue;
        ref = catalog_ref;
        dependency_ref = dependency.ref;
        version = record.mod.version;
        break;
      }
      if (!ref.empty()) break;
    }
    ASSERT_FALSE(ref.empty());
    state.catalog.emplace(dependency_ref, *state.find_library_mod(dependency_ref));
    std::erase_if(state.library, [&](const DemoMod& mod) { return mod.mod.ref == dependency_ref; });
    state.downloads.clear();
  });
  const std::vector<backend::MissingMod> missing{{ref, version, true, {}}};
  auto plan = run(demo.profile_missing_plan("prof_story", missing));
  ASSERT_TRUE(plan) << plan.error().message;
  ASSERT_TRUE(std::ranges::any_of(plan->items, [&](const auto& item) { return item.ref == dependency_ref; }));
  auto job = run(demo.profile_missing_install("prof_story", missing, plan->plan_id, true));
  ASSERT_TRUE(job) << job.error().message;
  testing::run_op(runtime, demo.start_background());
  auto finished = log->wait_finished(job->job_id);
  ASSERT_TRUE(finished && finished->ok);
  std::string dependency_name;
  change_state([&](DemoState& state) {
    const auto& story = state.find_profile("prof_story")->entries;
    auto requested = std::ranges::find(story, ref, &DemoProfileEntry::ref);
    ASSERT_NE(requested, story.end());
    EXPECT_TRUE(requested->enabled);
    auto dependency = std::ranges::find(story, dependency_ref, &DemoProfileEntry::ref);
    ASSERT_NE(dependency, story.end());
    EXPECT_FALSE(dependency->enabled);
    dependency_name = state.find_library_mod(dependency_ref)->mod.name;
  });
  auto view = run(demo.load_order_get(std::string("prof_story")));
  ASSERT_TRUE(view) << view.error().message;
  EXPECT_TRUE(std::ranges::any_of(view->issues, [&](const backend::LoadOrderIssue& issue) {
    return issue.severity == core_types::IssueSeverity::Error &&
           issue.message.ends_with(fmt::format(" needs {}, which is disabled.", dependency_name));
  }));
}

// The completion checks and adds the mods its plan was made for, whatever list the install call
// names beside the plan id.
TEST_F(DemoOperationsTest, AMissingModsCompletionFollowsTheModsItsPlanWasMadeFor) {
  std::vector<std::string> refs;
  std::vector<std::string> versions;
  change_state([&](DemoState& state) {
    for (auto& [catalog_ref, record] : state.catalog) {
      if (refs.size() == 4) break;
      record.dependencies.clear();
      record.mod.compat = CompatStatus::Compatible;
      record.mod.has_code = false;
      refs.push_back(catalog_ref);
      versions.push_back(record.mod.version);
    }
    state.downloads.clear();
  });
  ASSERT_EQ(refs.size(), 4u);
  auto missing_of = [&](std::initializer_list<std::size_t> picks) {
    std::vector<backend::MissingMod> out;
    for (std::size_t i : picks) out.push_back({refs[i], versions[i], true, {}});
    return out;
  };
  struct Case {
    const char* name;
    std::vector<backend::MissingMod> planned;
    std::vector<backend::MissingMod> sent;
    std::vector<std::string> in_profile;
    std::vector<std::string> not_in_profile;
  };
  const std::vector<Case> cases{
      {"the install names fewer mods than the plan", missing_of({0, 1}), missing_of({0}), {refs[0], refs[1]}, {}},
      {"the install names a mod the plan lacks", missing_of({2}), missing_of({2, 3}), {refs[2]}, {refs[3]}},
  };
  testing::run_op(runtime, demo.start_background());
  for (const auto& c : cases) {
    auto plan = run(demo.profile_missing_plan("prof_story", c.planned));
    ASSERT_TRUE(plan) << c.name << ": " << plan.error().message;
    auto job = run(demo.profile_missing_install("prof_story", c.sent, plan->plan_id, true));
    ASSERT_TRUE(job) << c.name << ": " << job.error().message;
    auto finished = log->wait_finished(job->job_id);
    ASSERT_TRUE(finished) << c.name;
    EXPECT_TRUE(finished->ok) << c.name << ": " << (finished->error ? finished->error->message : "");
    change_state([&](DemoState& state) {
      const auto& story = state.find_profile("prof_story")->entries;
      for (const auto& ref : c.in_profile) {
        auto entry = std::ranges::find(story, ref, &DemoProfileEntry::ref);
        ASSERT_NE(entry, story.end()) << c.name << ": " << ref;
        EXPECT_TRUE(entry->enabled) << c.name << ": " << ref;
      }
      for (const auto& ref : c.not_in_profile) {
        EXPECT_EQ(std::ranges::find(story, ref, &DemoProfileEntry::ref), story.end()) << c.name << ": " << ref;
      }
    });
  }
}

}  // namespace
}  // namespace qv::demo
