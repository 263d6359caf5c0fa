#include "qv/diagnostics/redaction.hpp"

#include <gtest/gtest.h>

#include "test_env.hpp"

namespace qv::diagnostics {
namespace {

using testing::EnvOverride;

struct Case {
  const char* name;
  std::string input;
  std::string expected;
};

TEST(Redaction, ReportTextTable) {
  EnvOverride env{{"USERPROFILE", std::nullopt}, {"HOME", "/nowhere/xyz"}, {"USERNAME", std::nullopt}, {"USER", "ab"}};
  const std::vector<Case> cases = {
      {"colour", "\x1b[31mred\x1b[0m", "red"},
      {"profile path", R"(C:\Users\Some Name\AppData\Local\x.log)", R"(<redacted>\AppData\Local\x.log)"},
      {"forward slashes", "C:/Users/Some Name/AppData/x.log", "<redacted>/AppData/x.log"},
      {"lower case", R"(c:\users\someone)", "<redacted>"},
      {"bearer header", "Authorization: Bearer abc", "Authorization: <redacted>"},
      {"four-part version", "v 0.2.12.1 x", "v <redacted> x"},
      {"three-part version", "v 0.2.12 x", "v 0.2.12 x"},
      {"e-mail", "mail a.b+c@example.co.uk now", "mail <redacted> now"},
      {"jwt", "t=eyJabcd.efgh1234.ijkl5678 end", "t=<redacted> end"},
      {"prefixed key", "key qvp_abcdefgh12 end", "key <redacted> end"},
      {"short key stays", "key qvp_abc end", "key qvp_abc end"},
      {"url query stays", "get https://x.test/a/b.zip?sig=abc&e=1 ok", "get https://x.test/a/b.zip?sig=abc&e=1 ok"},
      {"line ends", "a\r\nb\tc", "a\nb\tc"},
      {"other controls", std::string("a\x01\x7f") + "\xc2\x85" + "b", "ab"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_report_text(c.input), c.expected) << c.name;
}

TEST(Redaction, UserNameAndHomeFolder) {
  {
    EnvOverride env{{"USERPROFILE", std::nullopt}, {"HOME", std::nullopt}, {"USERNAME", "jo"}, {"USER", "other"}};
    EXPECT_EQ(redact_user_name("jo went home"), "jo went home");  // two letters stay
  }
  {
    EnvOverride env{{"USERPROFILE", std::nullopt}, {"HOME", std::nullopt}, {"USERNAME", std::nullopt}, {"USER", "joe"}};
    EXPECT_EQ(redact_user_name("joe and joey"), "%USERNAME% and %USERNAME%y");
  }
  {
    EnvOverride env{{"USERPROFILE", R"(D:\home\u1)"}, {"HOME", "/home/u1x"}, {"USERNAME", std::nullopt}, {"USER", std::nullopt}};
    EXPECT_EQ(redact_home_folder(R"(at D:\home\u1\a.txt and {"p":"D:\\home\\u1\\b"} and /home/u1x/c)"),
              R"(at %USERPROFILE%\a.txt and {"p":"%USERPROFILE%\\b"} and %USERPROFILE%/c)");
  }
  {
    EnvOverride env{{"USERPROFILE", std::nullopt}, {"HOME", "/ab"}, {"USERNAME", std::nullopt}, {"USER", std::nullopt}};
    EXPECT_EQ(redact_home_folder("/ab/x"), "/ab/x");  // shorter than 4 bytes: skipped
  }
}

TEST(Redaction, ClipAndLightLevels) {
  EnvOverride env{{"USERPROFILE", std::nullopt}, {"HOME", std::nullopt}, {"USERNAME", std::nullopt}, {"USER", std::nullopt}};
  EXPECT_EQ(clip_redacted_text(std::string(200, 'a')), std::string(128, 'a'));
  std::string astral;
  for (int i = 0; i < 70; ++i) astral += "\xF0\x9F\x98\x80";
  EXPECT_EQ(clip_redacted_text(astral).size(), 64u * 4);  // 64 characters of 2 units each
  EXPECT_EQ(clip_redacted_text("a\r\nb\tc"), "abc");
  EXPECT_EQ(clip_with_ellipsis(std::string(2001, 'x'), 2000), std::string(2000, 'x') + "\u2026");
  EXPECT_EQ(clip_with_ellipsis(std::string(2000, 'x'), 2000), std::string(2000, 'x'));
  // The light levels mask only the home folder and the user name.
  EnvOverride home{{"HOME", "/h/x1"}, {"USER", "zed"}};
  const std::string text = testing::planted_text("/h/x1") + " zed mail a@b.org ip 10.1.2.3";
  EXPECT_EQ(redact_home_folder(text), testing::planted_text("%USERPROFILE%") + " zed mail a@b.org ip 10.1.2.3");
  EXPECT_EQ(redact_user_name(text), testing::planted_text("%USERPROFILE%") + " %USERNAME% mail a@b.org ip 10.1.2.3");
}

TEST(Redaction, InvalidUtf8PassesThrough) {
  EnvOverride env{{"USERPROFILE", std::nullopt}, {"HOME", std::nullopt}, {"USERNAME", std::nullopt}, {"USER", std::nullopt}};
  const std::string text = std::string("bad \xff\xfe bytes Bearer ") + std::string(testing::kToken);
  const std::string out = redact_report_text(text);
  EXPECT_EQ(out.find(testing::kToken), std::string::npos);
  EXPECT_NE(out.find("bad \xff\xfe bytes"), std::string::npos);
}

}  // namespace
}  // namespace qv::diagnostics
