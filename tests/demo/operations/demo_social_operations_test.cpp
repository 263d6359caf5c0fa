// The demo's ratings, follows, reports and comments, and the comment text as HTML.
#include "demo_test_backend.hpp"

#include <gtest/gtest.h>

#include "demo_event_log.hpp"
#include "demo_operations_fixture.hpp"
#include "qv/backend/backend_records.hpp"
#include "qv/demo/demo_collections.hpp"

namespace qv::demo {
namespace {

using backend::ErrorCode;

struct DemoSocialTest : testing::DemoOperationsTest {
  std::string installed_ref() { return demo.lock_state()->library.front().mod.ref; }
  std::string catalogue_ref() { return demo.lock_state()->catalog.begin()->first; }
};

TEST(DemoCommentHtml, ParagraphsLinesAndEscapes) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"one\r\ntwo", "<p>one<br>two</p>"},
      {"one\n\n\ntwo", "<p>one</p><p>two</p>"},
      {"a&b\n\nc\nd", "<p>a&amp;b</p><p>c<br>d</p>"},
      {"<script>alert(\"x\")</script> it's", "<p>&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; it's</p>"},
      {" \n\n \t", ""},
  };
  for (const auto& [text, html] : cases) EXPECT_EQ(demo_comment_html(text), html) << text;
}

TEST_F(DemoSocialTest, GatesComeFirst) {
  demo.set_auth_state({backend::AuthOfflineGrace{demo_auth_user(false), "2030-01-01T00:00:00Z"}});
  EXPECT_EQ(run(demo.social_rate(installed_ref(), 3)).error().code, ErrorCode::Offline);
  demo.set_auth_state({backend::AuthSignedOut{}});
  EXPECT_EQ(run(demo.social_comment_pin("cmt_1", true)).error().code, ErrorCode::NotSignedIn);
  EXPECT_EQ(run(demo.collections_mine()).error().code, ErrorCode::NotSignedIn);
}

TEST_F(DemoSocialTest, RatingsNeedAnInstalledModAndOneToFiveStars) {
  const std::string ref = installed_ref();
  for (std::uint8_t stars : {0, 6}) {
    // Checked before the library: a catalogue-only mod gets the same answer.
    EXPECT_EQ(run(demo.social_rate(catalogue_ref(), stars)).error().message, "Ratings are 1 to 5 stars.");
  }
  auto catalogue = run(demo.social_rate(catalogue_ref(), 4));
  EXPECT_EQ(catalogue.error().code, ErrorCode::PermissionDenied);
  EXPECT_EQ(catalogue.error().message, "Install the mod before rating it.");
  EXPECT_EQ(run(demo.social_rate("no-slash", 4)).error().code, ErrorCode::Validation);
  EXPECT_TRUE(run(demo.social_rate(ref, std::nullopt)));  // clearing what is not there
  ASSERT_TRUE(run(demo.social_rate(ref, 4)));
  EXPECT_EQ(demo.lock_state()->social.ratings.at(ref), 4);
  ASSERT_TRUE(run(demo.social_rate(ref, std::nullopt)));
  EXPECT_FALSE(demo.lock_state()->social.ratings.contains(ref));
}

TEST_F(DemoSocialTest, FollowsAndReports) {
  using Kind = backend::FollowTargetKind;
  EXPECT_TRUE(run(demo.social_follow(Kind::user, "ab", true)));
  EXPECT_TRUE(run(demo.social_follow(Kind::user, "ab", false)));
  EXPECT_TRUE(run(demo.social_follow(Kind::project, "ab", true)));
  EXPECT_EQ(run(demo.social_follow(Kind::user, "   ", true)).error().message, "Nothing to follow.");
  const std::string long_ref = "owner/" + std::string(60, 's');
  EXPECT_EQ(run(demo.social_follow(Kind::user, long_ref, true)).error().message, "Nothing to follow.");
  EXPECT_TRUE(run(demo.social_follow(Kind::project, long_ref, true)));
  const auto follows = demo.lock_state()->social.follows;
  EXPECT_EQ(follows.size(), 3u);
  EXPECT_FALSE(follows.at("User:ab"));
  EXPECT_TRUE(follows.at("Project:ab"));

  using Subject = backend::ReportSubjectKind;
  EXPECT_TRUE(run(demo.social_report(Subject::comment, "c1", std::string(64, 'r'), std::string(2000, 'd'))));
  EXPECT_EQ(run(demo.social_report(Subject::user, "c1", std::string(65, 'r'), std::nullopt)).error().message,
            "Pick a reason for the report.");
  EXPECT_EQ(run(demo.social_report(Subject::user, "  ", "spam", std::nullopt)).error().message, "Pick a reason for the report.");
  EXPECT_EQ(run(demo.social_report(Subject::user, "c1", "spam", std::string(2001, 'd'))).error().message,
            "Details can be at most 2,000 characters.");
  EXPECT_EQ(demo.lock_state()->report_count, 1u);
}

TEST_F(DemoSocialTest, OwnCommentsCanBeEditedAndDeleted) {
  const std::string ref = catalogue_ref();  // a comment needs no installed mod
  auto first = run(demo.social_comment(ref, "  same\n\nbody  ", std::nullopt));
  auto second = run(demo.social_comment(ref, "same\n\nbody", std::string(" cmt_parent ")));
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->id, second->id);
  EXPECT_TRUE(first->id.starts_with("cmt_"));
  EXPECT_EQ(first->id.size(), 20u);
  EXPECT_EQ(first->body_html, "<p>same</p><p>body</p>");
  EXPECT_FALSE(first->parent_id);
  EXPECT_EQ(second->parent_id, "cmt_parent");
  EXPECT_EQ(run(demo.social_comment(ref, "x", std::string(" "))).error().message, "Invalid reply target.");
  EXPECT_TRUE(run(demo.social_comment(ref, std::string(5000, 'c'), std::nullopt)));
  for (const std::string& bad : {std::string(5001, 'c'), std::string(" \n ")}) {
    EXPECT_EQ(run(demo.social_comment(ref, bad, std::nullopt)).error().message, "Comments are 1 to 5,000 characters.");
    EXPECT_EQ(run(demo.social_comment_edit("cmt_never", bad)).error().message, "Comments are 1 to 5,000 characters.");
  }

  auto edited = run(demo.social_comment_edit(" " + first->id + " ", "<b>bold</b>"));
  ASSERT_TRUE(edited);
  EXPECT_EQ(edited->body_html, "<p>&lt;b&gt;bold&lt;/b&gt;</p>");
  EXPECT_EQ(edited->edited_at.size(), 20u);
  EXPECT_EQ(demo.lock_state()->social.comments.at(first->id), "<b>bold</b>");
  EXPECT_TRUE(run(demo.social_comment_delete(first->id)));
  for (const std::string& id : {first->id, std::string("cmt_never")}) {
    EXPECT_EQ(run(demo.social_comment_delete(id)).error().message, "You can only change your own comments.");
    EXPECT_EQ(run(demo.social_comment_edit(id, "x")).error().code, ErrorCode::PermissionDenied);
  }
}

TEST_F(DemoSocialTest, PinningChecksOnlyTheId) {
  EXPECT_TRUE(run(demo.social_comment_pin(std::string(64, 'c'), true)));
  EXPECT_TRUE(run(demo.social_comment_pin("  " + std::string(60, 'c') + "  ", false)));
  for (const std::string& bad : {std::string(65, 'c'), std::string("   ")}) {
    EXPECT_EQ(run(demo.social_comment_pin(bad, true)).error().message, "Choose a comment to pin.");
  }
}

}  // namespace
}  // namespace qv::demo
