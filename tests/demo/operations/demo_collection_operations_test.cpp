// The demo's collections: the checks of names, descriptions, items and links, the user's own
// collections kept in the demo state, publishing a profile, and installing a collection link.
#include <gtest/gtest.h>

#include <algorithm>

#include "demo_event_log.hpp"
#include "demo_operations_fixture.hpp"
#include "demo_test_backend.hpp"
#include "qv/backend/backend_records.hpp"
#include "qv/demo/demo_collections.hpp"

namespace qv::demo {
namespace {

using backend::CollectionItemInput;
using backend::ErrorCode;
using backend::CollectionVisibility;

CollectionItemInput item(std::string ref, std::string version_id = "ver_1") {
  return {std::move(ref), std::move(version_id), "1.0.0", std::nullopt};
}

std::vector<CollectionItemInput> items(std::size_t count) {
  std::vector<CollectionItemInput> out;
  for (std::size_t i = 0; i < count; ++i) out.push_back(item(fmt::format("owner/mod-{}", i)));
  return out;
}

struct DemoCollectionsTest : testing::DemoOperationsTest {
  std::string create(std::string name, std::vector<CollectionItemInput> list = {}) {
    auto created = run(demo.collections_create(std::move(name), std::nullopt, CollectionVisibility::public_, std::move(list)));
    EXPECT_TRUE(created) << created.error().message;
    return created ? created->id : std::string();
  }
  std::vector<DemoCollection> stored() { return demo.lock_state()->social.collections; }
};

TEST(DemoCollectionChecks, LinksAndDescriptions) {
  EXPECT_EQ(*check_collection_id("  col_Ab-9  "), "col_Ab-9");
  EXPECT_TRUE(check_collection_id(std::string(64, 'a')));
  for (const std::string& bad : {std::string(65, 'a'), std::string("a/b"), std::string("a.b"), std::string("a b"),
                                std::string(""), std::string("caf\xc3\xa9")}) {
    auto checked = check_collection_id(bad);
    ASSERT_FALSE(checked) << bad;
    EXPECT_EQ(checked.error().message, "That isn't a collection link.");
  }
  EXPECT_EQ(*check_collection_description(std::nullopt), std::nullopt);
  EXPECT_EQ(*check_collection_description("   "), std::nullopt);
  std::string accents;
  for (int i = 0; i < 1000; ++i) accents += "\xc3\xa9";
  EXPECT_EQ(*check_collection_description(" " + accents + " "), accents);
  EXPECT_EQ(check_collection_description(accents + "e").error().message, "Descriptions can be at most 1,000 characters.");
}

TEST(DemoCollectionChecks, ItemsAreAtMostFiveHundredWithVersions) {
  EXPECT_EQ(DemoState::resolve_collection_items(items(500))->size(), 500u);
  std::vector<CollectionItemInput> duplicates(501, item("owner/same"));
  EXPECT_EQ(DemoState::resolve_collection_items(duplicates).error().message, "Collections hold at most 500 mods.");
  auto kept = DemoState::resolve_collection_items({item("a/x", "ver_first"), item("a/x", "ver_second"), item("a/y")});
  ASSERT_TRUE(kept);
  ASSERT_EQ(kept->size(), 2u);
  EXPECT_EQ((*kept)[0].version_id, "ver_first");
  EXPECT_EQ(DemoState::resolve_collection_items({item("a/x"), item("a/x", "  ")}).error().message, "Unknown version in the collection.");
}

TEST_F(DemoCollectionsTest, PicksDependOnlyOnTheLink) {
  auto state = demo.lock_state();
  const auto first = demo_collection_picks(*state, "summer-pack");
  EXPECT_EQ(demo_collection_picks(*state, "summer-pack").size(), first.size());
  for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(demo_collection_picks(*state, "summer-pack")[i].ref, first[i].ref);
  EXPECT_LE(first.size(), 14u);
  EXPECT_GE(first.size(), 3u);
  // Library picks first (no repeats), then the two catalogue picks.
  EXPECT_TRUE(state->catalog.contains(first.back().ref));
  EXPECT_NE(state->find_library_mod(first.front().ref), nullptr);
  state->library.clear();
  EXPECT_EQ(demo_collection_picks(*state, "summer-pack").size(), 2u);
}

TEST_F(DemoCollectionsTest, NamesDescriptionsAndTheListOrder) {
  const std::string first = create("  Two   words  ", {item("a/x")});
  EXPECT_TRUE(first.starts_with("col_"));
  EXPECT_EQ(first.size(), 16u);
  EXPECT_EQ(stored().front().name, "Two words");
  EXPECT_TRUE(create(std::string(80, 'n')).size());
  auto long_name = run(demo.collections_create(std::string(81, 'n'), std::nullopt, CollectionVisibility::public_, {}));
  EXPECT_EQ(long_name.error().message, "Collection name can be at most 80 characters.");
  auto blank = run(demo.collections_create("    ", std::nullopt, CollectionVisibility::public_, {}));
  EXPECT_EQ(blank.error().message, "Collection name can't be empty.");

  // Update without items keeps them and moves the collection to the front; no description clears it.
  ASSERT_TRUE(run(demo.collections_update(first, "Renamed", std::string("About it"), CollectionVisibility::private_, std::nullopt)));
  ASSERT_TRUE(run(demo.collections_update(" " + first + " ", "Renamed", std::nullopt, CollectionVisibility::unlisted, std::nullopt)));
  EXPECT_EQ(stored().front().id, first);
  EXPECT_EQ(stored().front().items.size(), 1u);
  EXPECT_EQ(stored().front().description, std::nullopt);
  EXPECT_EQ(stored().front().visibility, CollectionVisibility::unlisted);
  EXPECT_EQ(run(demo.collections_update("col_none", "X", std::nullopt, CollectionVisibility::public_, std::nullopt)).error().message,
            "Collection not found.");

  auto mine = run(demo.collections_mine());
  ASSERT_TRUE(mine);
  ASSERT_EQ(mine->size(), 2u);
  EXPECT_EQ((*mine)[0].id, first);
  EXPECT_EQ((*mine)[0].items_count, 1u);

  ASSERT_TRUE(run(demo.collections_delete(" " + first)));
  EXPECT_EQ(stored().size(), 1u);
  EXPECT_EQ(run(demo.collections_delete(first)).error().code, ErrorCode::NotFound);
}

TEST_F(DemoCollectionsTest, AddingItemsSkipsKnownModsAndKeepsTheLimit) {
  const std::string full = create("Full", items(499));
  const std::string other = create("Other");
  ASSERT_EQ(stored().front().id, other);
  const std::string stamp = stored()[1].updated_at;
  EXPECT_EQ(run(demo.collections_add_items(full, {item("owner/mod-1")}))->added, 0u);
  EXPECT_EQ(stored().front().id, other);  // nothing added: neither moved nor renewed
  EXPECT_EQ(stored()[1].updated_at, stamp);
  EXPECT_EQ(run(demo.collections_add_items(full, {item("n/a"), item("n/b")})).error().message,
            "Collections hold at most 500 mods.");
  EXPECT_EQ(run(demo.collections_add_items(full, {item("n/a")}))->added, 1u);
  EXPECT_EQ(stored().front().id, full);
  EXPECT_EQ(stored().front().items.size(), 500u);
}

TEST_F(DemoCollectionsTest, PublishingAProfileAndShowingTheCollection) {
  auto missing = run(demo.collections_publish("prof_none", "Mine", std::nullopt, CollectionVisibility::public_, std::nullopt));
  EXPECT_EQ(missing.error().message, "Profile not found.");
  auto empty = run(demo.collections_publish("prof_story", "Mine", std::nullopt, CollectionVisibility::public_, std::nullopt));
  EXPECT_EQ(empty.error().message, "Enable at least one mod in this profile first.");

  auto published = run(demo.collections_publish("prof_default", "  Two   words ", std::string("desc"), CollectionVisibility::unlisted,
                                                std::string("   ")));
  ASSERT_TRUE(published) << published.error().message;
  EXPECT_EQ(published->url, "https://quorvel.app/collections/" + published->id);
  const DemoCollection collection = stored().front();
  EXPECT_EQ(collection.name, "Two   words");
  EXPECT_FALSE(collection.items.empty());
  EXPECT_FALSE(collection.items[0].options);

  auto again = run(demo.collections_publish("prof_cinematic", "Cinematic", std::nullopt, CollectionVisibility::public_, published->id));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->id, published->id);
  EXPECT_EQ(stored().size(), 1u);

  // An item only in the catalogue and one nowhere; options only where an item has them.
  std::string catalogue_ref = demo.lock_state()->catalog.begin()->first;
  CollectionItemInput with_options = item("nobody/ghost-mod");
  with_options.options = std::map<std::string, json::JsonValue>{{"x", json::JsonValue(true)}};
  const std::string id = create("Shown", {item(catalogue_ref), with_options});
  auto shown = run(demo.collection_get("  " + id + " "));
  ASSERT_TRUE(shown) << shown.error().message;
  EXPECT_EQ(*shown->find("owner")->find("handle")->as_string(), "qorvstudio");
  EXPECT_EQ(*shown->find("visibility")->as_string(), "public");
  const auto& rows = *shown->find("items")->as_array();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].find("options"), nullptr);
  EXPECT_NE(rows[1].find("options"), nullptr);
  const json::JsonValue& ghost = *rows[1].find("mod");
  EXPECT_EQ(*ghost.find("name")->as_string(), "ghost-mod");
  EXPECT_EQ(*ghost.find("kind")->as_string(), "asset-pack");
  EXPECT_TRUE(ghost.find("thumbnail")->is_null());
  EXPECT_EQ(*rows[0].find("mod")->find("name")->as_string(), demo.lock_state()->catalog.begin()->second.mod.name);
  EXPECT_EQ(run(demo.collection_get("col_none")).error().message, "Collection not found.");
}

// The owner is always the signed-in user, "me" standing in for a missing handle and name; an item
// whose mod is installed and also listed in the catalogue shows the installed copy.
TEST_F(DemoCollectionsTest, ShownCollectionsBelongToTheUserAndPreferTheInstalledCopy) {
  std::string ref;
  std::string installed_name;
  change_state([&](DemoState& state) {
    const DemoMod& installed = state.library.front();
    ref = installed.mod.ref;
    installed_name = installed.mod.name;
    DemoMod listed = installed;
    listed.mod.name = "The catalogue's copy";
    state.catalog.insert_or_assign(ref, std::move(listed));
  });
  const std::string id = create("Mine", {item(ref)});

  core::AuthUser nameless = demo_auth_user(true);
  ASSERT_FALSE(nameless.handle);
  ASSERT_FALSE(nameless.display_name);
  sign({backend::AuthSignedIn{nameless}});
  auto shown = run(demo.collection_get(id));
  ASSERT_TRUE(shown) << shown.error().message;
  const json::JsonValue& owner = *shown->find("owner");
  EXPECT_EQ(*owner.find("handle")->as_string(), "me");
  EXPECT_EQ(*owner.find("displayName")->as_string(), "me");
  EXPECT_TRUE(owner.find("avatarUrl")->is_null());
  EXPECT_EQ(*owner.find("kind")->as_string(), "user");
  const auto& rows = *shown->find("items")->as_array();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(*rows[0].find("mod")->find("name")->as_string(), installed_name);
  ASSERT_NE(rows[0].find("position")->as_unsigned(), nullptr);
  EXPECT_EQ(*rows[0].find("position")->as_unsigned(), 0u);
}

TEST_F(DemoCollectionsTest, InstallingALinkEndsWithANewProfile) {
  EXPECT_EQ(run(demo.collection_install_plan(std::string(65, 'a'))).error().message, "That isn't a collection link.");
  EXPECT_EQ(run(demo.collection_install("a/b", std::nullopt, false)).error().message, "That isn't a collection link.");
  auto plan = run(demo.collection_install_plan(" summer-pack "));
  ASSERT_TRUE(plan) << plan.error().message;
  run(demo.start_background());  // the ticker moves the queued downloads on
  auto started = run(demo.collection_install("summer-pack", plan->plan_id, true));
  ASSERT_TRUE(started) << started.error().message;
  auto finished = log->wait_finished(started->job_id);
  ASSERT_TRUE(finished);
  EXPECT_TRUE(finished->ok) << (finished->error ? finished->error->message : "");
  {
    auto state = demo.lock_state();
    EXPECT_EQ(state->profiles.back().name, "Collection pack");
    EXPECT_EQ(state->profiles.back().description, "Installed from collection summer-pack.");
    EXPECT_EQ(state->active_profile_id, "prof_default");
    // The collection's mods are on in the new profile, installed ones and downloaded ones alike.
    for (const auto& item : plan->items) {
      if (item.reason != backend::PlanItemReason::Requested) continue;
      const auto entry = std::ranges::find(state->profiles.back().entries, item.ref, &DemoProfileEntry::ref);
      ASSERT_NE(entry, state->profiles.back().entries.end()) << item.ref;
      EXPECT_TRUE(entry->enabled) << item.ref;
    }
  }
  // The job's library change names every item of the plan, in plan order: the mods the library
  // already held as well as those it downloaded.
  std::vector<std::string> item_refs;
  bool already_installed = false;
  for (const auto& item : plan->items) {
    item_refs.push_back(item.ref);
    already_installed = already_installed || item.already_installed;
  }
  ASSERT_TRUE(already_installed);
  const auto changes = log->all<testing::LibraryChanged>();
  EXPECT_TRUE(std::ranges::any_of(changes, [&](const testing::LibraryChanged& c) { return c.refs == item_refs; }));
  EXPECT_EQ(run(demo.collection_install("summer-pack", plan->plan_id, true)).error().message,
            "This install plan expired. Open the install dialog again.");
  demo.lock_state()->installs.clear();
  EXPECT_EQ(run(demo.collection_install_plan("summer-pack")).error().code, ErrorCode::GameNotFound);
}

// Without a plan id the install plans the link's picks itself and takes that plan at once; a
// second install of the same link names its profile with the first free number.
TEST_F(DemoCollectionsTest, InstallingALinkWithoutAPlanTwiceMakesTwoProfiles) {
  run(demo.start_background());  // the ticker moves the queued downloads on
  const std::size_t profiles_before = demo.lock_state()->profiles.size();
  const std::size_t plans_before = demo.lock_state()->install_plans.size();
  for (const std::optional<std::string>& plan_id : {std::optional<std::string>(), std::optional<std::string>(" \t")}) {
    auto started = run(demo.collection_install(" summer-pack ", plan_id, true));
    ASSERT_TRUE(started) << started.error().message;
    auto finished = log->wait_finished(started->job_id);
    ASSERT_TRUE(finished);
    EXPECT_TRUE(finished->ok) << (finished->error ? finished->error->message : "");
  }
  auto state = demo.lock_state();
  ASSERT_EQ(state->profiles.size(), profiles_before + 2);
  EXPECT_EQ(state->profiles[profiles_before].name, "Collection pack");
  EXPECT_EQ(state->profiles[profiles_before + 1].name, "Collection pack (2)");
  EXPECT_EQ(state->install_plans.size(), plans_before);
}

}  // namespace
}  // namespace qv::demo
