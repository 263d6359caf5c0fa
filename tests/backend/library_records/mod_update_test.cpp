#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "library_fixtures.hpp"
#include "qv/backend/library_records/library_enums.hpp"
#include "qv/backend/library_records/mod_options.hpp"
#include "qv/backend/library_records/mod_update.hpp"
#include "qv/core/updates/update_service.hpp"

namespace qv::backend {
namespace {

using test::parsed;

core::ModUpdate core_update(core_types::UpdatePolicy policy, core::UpdatePolicyChoice own) {
  core::ModUpdate update;
  update.ref = manifest::RefParts::from_text("ab/cd").value();
  update.name = "Cars";
  update.from = "1.0.0";
  update.to = "1.2.0";
  update.version_id = "cd-2";
  update.compatible = true;
  update.size_bytes = 4'294'967'296;
  update.published_at = platform::from_unix_millis(1'700'000'000'250);
  update.policy = policy;
  update.update_policy = own;
  update.code_consent = true;
  return update;
}

TEST(ModUpdates, ThePoliciesReadBackAsThePageSpellsThem) {
  using P = core_types::UpdatePolicy;
  using C = core::UpdatePolicyChoice;
  struct Case {
    P policy;
    C own;
    UpdateCheckPolicy page_policy;
    UpdatePolicy page_own;
  };
  const Case cases[] = {
      {P::Auto, C::Auto, UpdateCheckPolicy::Auto, UpdatePolicy::Auto},
      {P::Auto, C::Notify, UpdateCheckPolicy::Auto, UpdatePolicy::Notify},
      {P::Notify, C::Never, UpdateCheckPolicy::Notify, UpdatePolicy::Never},
      {P::Pinned, C::Never, UpdateCheckPolicy::Pinned, UpdatePolicy::Never},
  };
  for (const Case& c : cases) {
    auto page = reshape_mod_updates({core_update(c.policy, c.own)});
    ASSERT_TRUE(page) << page.error().message;
    ASSERT_EQ(page->size(), 1U);
    EXPECT_EQ((*page)[0].policy, c.page_policy);
    EXPECT_EQ((*page)[0].update_policy, std::optional<UpdatePolicy>(c.page_own));
    EXPECT_EQ((*page)[0].published_at, "2023-11-14T22:13:20.250Z");
  }
  // The check never answers "never" as what it does with an update; the page's reader refuses it.
  auto refused = reshape_mod_updates({core_update(P::Notify, C::Notify), core_update(P::Never, C::Notify)});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, ErrorCode::Internal);
  EXPECT_TRUE(refused.error().message.starts_with("unexpected data shape: unknown variant `never`"))
      << refused.error().message;
}

TEST(ModUpdates, WrittenInTheRecordsOrderWithAbsentPartsAsTheyAreWritten) {
  auto page = reshape_mod_updates({core_update(core_types::UpdatePolicy::Auto, core::UpdatePolicyChoice::Auto)});
  ASSERT_TRUE(page);
  std::vector<ModUpdate> updates = *page;
  updates.push_back(updates[0]);
  updates[1].update_policy.reset();
  updates[1].thumbnail_url = "https://img/x.png";
  std::string out;
  write_mod_updates_json(updates, out);
  const std::string first =
      R"({"ref":"ab/cd","name":"Cars","thumbnailUrl":null,"from":"1.0.0","to":"1.2.0","versionId":"cd-2",)"
      R"("changelogExcerpt":null,"compatible":true,"sizeBytes":4294967296,"publishedAt":"2023-11-14T22:13:20.250Z",)"
      R"("policy":"auto","updatePolicy":"auto","codeConsent":true})";
  const std::string second =
      R"({"ref":"ab/cd","name":"Cars","thumbnailUrl":"https://img/x.png","from":"1.0.0","to":"1.2.0","versionId":"cd-2",)"
      R"("changelogExcerpt":null,"compatible":true,"sizeBytes":4294967296,"publishedAt":"2023-11-14T22:13:20.250Z",)"
      R"("policy":"auto","codeConsent":true})";
  EXPECT_EQ(out, "[" + first + "," + second + "]");
}

TEST(ModUpdates, AModsOwnPolicyReadsFromNullANameOrItsOneMemberObject) {
  struct Case {
    const char* json;
    bool reads;
    std::optional<UpdatePolicy> policy;
  };
  const Case cases[] = {
      {"null", true, std::nullopt},
      {R"("never")", true, UpdatePolicy::Never},
      {R"({"auto":null})", true, UpdatePolicy::Auto},
      {R"("pinned")", false, std::nullopt},
      {R"("Notify")", false, std::nullopt},
      {"1", false, std::nullopt},
  };
  for (const Case& c : cases) {
    auto read = UpdatePolicy::deserialize_optional_value(parsed(c.json));
    ASSERT_EQ(read.has_value(), c.reads) << c.json;
    if (read) {
      EXPECT_EQ(*read, c.policy) << c.json;
    }
  }
  auto refused = UpdatePolicy::deserialize_optional_value(parsed(R"("pinned")"));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("`auto`, `notify`"), std::string::npos) << refused.error().message;
}

TEST(OptionValuesReshape, EveryKindOfValueReachesTheCoreUnchanged) {
  const OptionValues values{{"hud", true}, {"preset", std::string("night")},
                            {"extras", std::vector<std::string>{"b", "a"}}, {"none", std::vector<std::string>{}}};
  auto reshaped = reshape_option_values(option_values_object(values));
  ASSERT_TRUE(reshaped) << reshaped.error().message;
  EXPECT_EQ(*reshaped, values);
}

TEST(OptionValuesReshape, AValueThatIsNoOptionValueIsAnUnexpectedShape) {
  for (const char* sent : {R"({"hud":1})", R"({"hud":null})", R"({"hud":{"on":true}})", R"({"a":true,"hud":["x",2]})"}) {
    const json::JsonValue value = parsed(sent);
    auto refused = reshape_option_values(*value.as_object());
    ASSERT_FALSE(refused) << sent;
    EXPECT_EQ(refused.error(),
              (AppError{ErrorCode::Internal, "unexpected data shape: data did not match any variant of untagged enum OptionValue",
                        std::nullopt}))
        << sent;
  }
}

}  // namespace
}  // namespace qv::backend
