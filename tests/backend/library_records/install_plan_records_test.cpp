#include <gtest/gtest.h>

#include <string>

#include "library_fixtures.hpp"
#include "qv/backend/library_records/install_plan_records.hpp"

namespace qv::backend {
namespace {

using test::Members;
using test::object_text;
using test::parsed;

Members item_members() {
  return {{"ref", R"("ab/cd")"},      {"name", R"("Roads")"},        {"version", R"("1.0.0")"},
          {"versionId", R"("v1")"},   {"reason", R"("requested")"},  {"sizeBytes", "10"},
          {"alreadyInstalled", "false"}, {"hasCode", "true"},        {"compat", R"("unknown")"}};
}

std::string items_text(std::string_view key = "", std::string_view value = "", std::string_view extra = "") {
  return "[" + object_text(item_members(), key, value, extra) + "]";
}

TEST(InstallPlanItemRecord, NineValuesReadAndWriteWithBothOptionalsNull) {
  auto items = json::from_value<std::vector<InstallPlanItem>>(
      parsed(R"([["ab/cd","Roads","1.0.0","v1",{"update":null},18446744073709551615,false,true,"compatible"]])"));
  ASSERT_TRUE(items) << items.error().message;
  ASSERT_EQ(items->size(), 1u);
  const auto& item = items->front();
  EXPECT_EQ(item.reason, PlanItemReason::Update);
  EXPECT_EQ(item.size_bytes, 18446744073709551615u);
  EXPECT_FALSE(item.scan_status || item.verified_creator);
  std::string out;
  write_install_plan_item(item, out);
  EXPECT_EQ(out, R"({"ref":"ab/cd","name":"Roads","version":"1.0.0","versionId":"v1","reason":"update",)"
                 R"("sizeBytes":18446744073709551615,"alreadyInstalled":false,"hasCode":true,"compat":"compatible",)"
                 R"("scanStatus":null,"verifiedCreator":null})");
  auto again = json::from_value<std::vector<InstallPlanItem>>(parsed("[" + out + "]"));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->front(), item);

  auto object = json::from_value<std::vector<InstallPlanItem>>(parsed(items_text("", "", R"("scanStatus":"pending","fileId":"f1")")));
  ASSERT_TRUE(object) << object.error().message;
  EXPECT_EQ(object->front().scan_status, ScanStatus::Pending);
}

TEST(InstallPlanItemRecord, RefusesWhatDoesNotRead) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {items_text("compat", "null"), "invalid type: null"},
      {items_text("compat"), "missing field `compat`"},
      {items_text("reason", R"("Requested")"), "unknown variant `Requested`"},
      {items_text("sizeBytes", "-1"), "invalid value: integer `-1`"},
      {items_text("sizeBytes", "1.5"), "invalid type: floating point `1.5`"},
      {R"([["ab/cd","Roads","1.0.0","v1","requested",1,false,true]])", "invalid length 8"},
      {R"([["ab/cd","Roads","1.0.0","v1","requested",1,false,true,"unknown",null,null,1]])", "invalid length"},
      {"[" + object_text(item_members()) + ",1]", "invalid type: integer `1`"},
  };
  for (const auto& c : cases) {
    auto items = json::from_value<std::vector<InstallPlanItem>>(parsed(c.text));
    ASSERT_FALSE(items) << c.text;
    EXPECT_EQ(items.error().message.substr(0, c.error.size()), c.error) << items.error().message;
  }
}

TEST(InstallPlanParts, RootTreeConflictsAndTheirEnumerations) {
  auto root = json::from_value<PlanRoot>(parsed(R"(["ab/cd","1.0.0","v1"])"));
  ASSERT_TRUE(root);
  std::string out;
  write_plan_root(*root, out);
  EXPECT_EQ(out, R"({"ref":"ab/cd","version":"1.0.0","versionId":"v1"})");
  EXPECT_FALSE(json::from_value<PlanRoot>(parsed(R"(["ab/cd","1.0.0"])")));

  auto tree = json::from_value<std::vector<ArchiveTreeNode>>(parsed(R"([["data",true,0],{"path":"data/a.txt","isDir":false,"size":5}])"));
  ASSERT_TRUE(tree) << tree.error().message;
  EXPECT_EQ((*tree)[1], (ArchiveTreeNode{"data/a.txt", false, 5}));
  EXPECT_FALSE(json::from_value<std::vector<ArchiveTreeNode>>(parsed(R"([["data",1,0]])")));

  out.clear();
  {
    manifest::JsonTextObject plan(out);
    manifest::manifest_json_write_bool_field(plan, "requiresCodeConsent", false);
    write_plan_conflicts_field(plan, {});
    plan.close();
  }
  EXPECT_EQ(out, R"({"requiresCodeConsent":false,"conflicts":[]})");
  out.clear();
  {
    manifest::JsonTextObject plan(out);
    write_plan_conflicts_field(plan, {{"ef/gh", "conflicts with \"ab/cd\""}});
    plan.close();
  }
  EXPECT_EQ(out, R"({"conflicts":[{"ref":"ef/gh","reason":"conflicts with \"ab/cd\""}]})");

  EXPECT_EQ(json::from_value<CompatStatus>(parsed(R"("unknown")")), CompatStatus::Unknown);
  EXPECT_FALSE(json::from_value<CompatStatus>(parsed("null")));
  EXPECT_EQ(json::from_value<PlanItemReason>(parsed(R"({"dependency":null})")), PlanItemReason::Dependency);
}

}  // namespace
}  // namespace qv::backend
