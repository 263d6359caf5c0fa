#include "qv/commands/desktop/deep_link.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "qv/platform/json/write.hpp"
#include "qv/platform/log.hpp"

namespace qv::commands {
namespace {

// What a link text turned into, as one comparable text: the link's JSON, "auth code state", or
// the error's display text.
std::string outcome(std::string_view text) {
  auto parsed = parse_deep_link(text);
  if (!parsed) return describe_link_error(parsed.error());
  if (auto* cb = std::get_if<AuthCallback>(&*parsed)) return "auth " + cb->code + " " + cb->state;
  return deep_link_json(std::get<DeepLink>(*parsed));
}

std::string mod_link_of_length(std::size_t bytes) {
  std::string link = "quorvel://mod/ab/cd?src=";
  link += std::string(bytes - link.size(), 'x');
  return link;
}

TEST(DeepLink, GrammarTable) {
  const std::string mod_abcd = R"({"kind":"mod","owner":"ab","slug":"cd","src":null})";
  const std::string unknown = "malformed link: unknown link";
  const std::string parts = "malformed link: unexpected URL parts";
  const std::string query = "malformed link: unexpected query parameter";
  const std::string bad_ref = "malformed link: invalid mod reference";
  const std::string bad_version = "malformed link: invalid version";
  const std::string bad_auth = "malformed link: invalid auth callback";
  struct Case {
    std::string link;
    std::string expected;
  };
  const Case cases[] = {
      {"  quorvel://mod/ab/cd\n", mod_abcd},
      {"\u3000quorvel://mod/ab/cd\u00a0", mod_abcd},
      {"  " + mod_link_of_length(2048) + "\t", mod_abcd},
      {mod_link_of_length(2049), "link too long"},
      {"QUORVEL://mod/ab/cd", mod_abcd},
      {"quorvel://MOD/ab/cd", unknown},
      {"https://example.com/mod/ab/cd", "not a quorvel:// link"},
      {"modlink", "malformed link: not a URL"},
      {"quorvel://mod/ab/cd#top", parts},
      {"quorvel://mod/ab/cd#", parts},
      {"quorvel://someone@mod/ab/cd", parts},
      {"quorvel://:pw@mod/ab/cd", parts},
      {"quorvel://mod:80/ab/cd", parts},
      {"quorvel:mod/a/b", "malformed link: missing link kind"},
      {"quorvel:///mod/a/b", "malformed link: missing link kind"},
      {"quorvel://mod/ab/cd/", mod_abcd},
      {"quorvel://mod/ab//cd", unknown},
      {"quorvel://mod/ab", unknown},
      {"quorvel://mod/Ab/cd", bad_ref},
      {"quorvel://mod/a/cd", bad_ref},
      {"quorvel://mod/ab/-cd", bad_ref},
      {"quorvel://mod/a%62/cd", bad_ref},
      {"quorvel://mod/" + std::string(40, 'a') + "/cd", bad_ref},
      {"quorvel://mod/ab/" + std::string(63, 'c'),
       R"({"kind":"mod","owner":"ab","slug":")" + std::string(63, 'c') + R"(","src":null})"},
      {"quorvel://mod/ab-/cd-", R"({"kind":"mod","owner":"ab-","slug":"cd-","src":null})"},
      {"quorvel://mod/ab/cd?action=rate&src=web",
       R"({"kind":"mod","owner":"ab","slug":"cd","src":"web","action":"rate"})"},
      {"quorvel://mod/ab/cd?src=web&action=comments&",
       R"({"kind":"mod","owner":"ab","slug":"cd","src":"web","action":"comments"})"},
      {"quorvel://mod/ab/cd?action=rate&action=rate", query},
      {"quorvel://mod/ab/cd?action=Rate", "malformed link: unknown mod action"},
      {"quorvel://mod/ab/cd?src=web&src=web", query},
      {"quorvel://mod/ab/cd?src=", mod_abcd},
      {"quorvel://mod/ab/cd?x=1", query},
      {"quorvel://nothing?x=1", query},
      {"quorvel://nothing", unknown},
      {"quorvel://user/ab?action=rate", query},
      {"quorvel://user/some-one?src=web", R"({"kind":"user","handle":"some-one","src":"web"})"},
      {"quorvel://user/Someone", unknown},
      {"quorvel://collection/abc?src=other", R"({"kind":"collection","id":"abc","src":null})"},
      {"quorvel://collection/" + std::string(65, 'a'), unknown},
      {"quorvel://install/ab/cd", R"({"kind":"install","owner":"ab","slug":"cd","version":null,"src":null})"},
      {"quorvel://install/ab/cd@1.2.3-beta.1+build.5?src=web",
       R"({"kind":"install","owner":"ab","slug":"cd","version":"1.2.3-beta.1+build.5","src":"web"})"},
      {"quorvel://install/ab/cd@1.2", bad_version},
      {"quorvel://install/ab/cd@", bad_version},
      {"quorvel://install/ab/cd@01.2.3", bad_version},
      {"quorvel://install/AB/cd@x", bad_version},
      {"quorvel://install/AB/cd@1.0.0", bad_ref},
      {"quorvel://studio/p_1", R"({"kind":"studio","projectId":"p_1"})"},
      {"quorvel://studio/p_1?src=web", unknown},
      {"quorvel://studio/p_1?src=other", R"({"kind":"studio","projectId":"p_1"})"},
      {"quorvel://studio/" + std::string(65, 'p'), unknown},
      {"quorvel://auth/callback?state=s-1.~_&code=abc", "auth abc s-1.~_"},
      {"quorvel://auth/callback?code=abc&state=x&src=web", "auth abc x"},
      {"quorvel://auth/callback?code=abc", bad_auth},
      {"quorvel://auth/callback?code=" + std::string(513, 'c') + "&state=s", bad_auth},
      {"quorvel://auth/callback?code=a+b&state=s", bad_auth},
      {"quorvel://auth/callback?code=a%20b&state=s", bad_auth},
      {"quorvel://auth/callback?code=a&code=a&state=s", query},
      {"quorvel://auth/callback?code=a&state=s&x=y", query},
      {"quorvel://auth/other?code=a&state=b", unknown},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(c.link), c.expected) << c.link.substr(0, 120);
  }
}

// The reply writes each kind's members in their order; the event's value holds the same members,
// which arrive sorted by name.
TEST(DeepLink, ReplyTextKeepsTheOrderTheEventValueSortsIt) {
  const DeepLink mod{ModLink{"ab", "cd", LinkSource::web, DeepLinkAction::report}};
  EXPECT_EQ(deep_link_json(mod), R"({"kind":"mod","owner":"ab","slug":"cd","src":"web","action":"report"})");
  EXPECT_EQ(json::to_compact(deep_link_to_json(mod)),
            R"({"action":"report","kind":"mod","owner":"ab","slug":"cd","src":"web"})");
  const DeepLink studio{StudioLink{"p1"}};
  EXPECT_EQ(deep_links_json(std::vector<DeepLink>{studio, mod}),
            R"([{"kind":"studio","projectId":"p1"},{"kind":"mod","owner":"ab","slug":"cd","src":"web","action":"report"}])");
  EXPECT_EQ(deep_links_json({}), "[]");
}

TEST(DeepLink, OrdinalsFollowTheFixedOrder) {
  const std::pair<std::string_view, std::size_t> cases[] = {
      {"quorvel://mod/ab/cd", 0},     {"quorvel://user/ab", 1},     {"quorvel://install/ab/cd", 2},
      {"quorvel://collection/c", 3}, {"quorvel://studio/p", 4},
  };
  for (const auto& [link, ordinal] : cases) {
    auto parsed = parse_deep_link(link);
    ASSERT_TRUE(parsed) << link;
    EXPECT_EQ(std::get<DeepLink>(*parsed).ordinal(), ordinal) << link;
  }
}

TEST(DeepLink, SignInCallbackIsNeverLogged) {
  platform::LogCapture capture;
  platform::set_log_level_rules(platform::LogLevel::trace, {});
  auto parsed = parse_deep_link("quorvel://auth/callback?code=secret-code-123&state=secret-state-456");
  ASSERT_TRUE(parsed);
  ASSERT_TRUE(std::holds_alternative<AuthCallback>(*parsed));
  auto refused = parse_deep_link("quorvel://auth/callback?code=secret-code-123&state=secret+state");
  ASSERT_FALSE(refused);
  EXPECT_FALSE(describe_link_error(refused.error()).contains("secret"));
  platform::set_log_level_rules(platform::LogLevel::info, {});
  EXPECT_FALSE(capture.contains("secret-code-123"));
  EXPECT_FALSE(capture.contains("secret-state"));
}

}  // namespace
}  // namespace qv::commands
