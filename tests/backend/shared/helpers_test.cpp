// The small helpers both backends share, one table per family.
#include "repeat_text.hpp"

#include <gtest/gtest.h>


#include <chrono>
#include <string>
#include <vector>

#include "qv/backend/shared/display_texts.hpp"
#include "qv/backend/studio/image_mime.hpp"
#include "qv/backend/shared/mod_ref_parsing.hpp"
#include "qv/backend/shared/path_names.hpp"
#include "qv/backend/shared/random_id.hpp"
#include "qv/backend/shared/slug.hpp"
#include "qv/backend/shared/user_text.hpp"
#include "qv/backend/shared/utc_now.hpp"
#include "qv/backend/install/wizard_session.hpp"

namespace qv::backend {
namespace {

TEST(UserText, RequiredTextCountsCharactersNotBytes) {
  EXPECT_EQ(validate_required_text("  Name  ", "Name", 10).value(), "Name");
  EXPECT_EQ(validate_required_text(test::repeat("é", 80), "Title", 80).value(), test::repeat("é", 80));
  EXPECT_EQ(validate_required_text(test::repeat("é", 81), "Title", 80).error(),
            (AppError{ErrorCode::Validation, "Title can be at most 80 characters.", std::nullopt}));
  EXPECT_EQ(validate_required_text(" \t\u00a0", "Title", 80).error().message, "Title can't be empty.");
}

TEST(UserText, ClipText) {
  const struct {
    std::string text;
    std::size_t limit;
    std::string expected;
  } cases[] = {
      {"a   b \n  c", 10, "a b c"},
      {"abcdef", 4, "abc\u2026"},
      {"abcd", 4, "abcd"},
      {"abc", 0, "\u2026"},
      {"", 0, ""},
      {"éééé", 3, "éé\u2026"},
  };
  for (const auto& c : cases) EXPECT_EQ(clip_text(c.text, c.limit), c.expected) << c.text << " " << c.limit;
}

TEST(ModRefs, StrictReaderTrimsAndQuotesTheTextAsGiven) {
  auto ok = parse_mod_ref("  some-owner/cool-mod\t");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->owner, "some-owner");
  EXPECT_EQ(ok->slug, "cool-mod");

  EXPECT_EQ(parse_mod_ref(" Ab/cd").error().message,
            "\" Ab/cd\" isn't a mod reference (owner/slug): `Ab` is not a valid owner (2–39 chars: lowercase "
            "letters, digits, dashes)");
  EXPECT_EQ(parse_mod_ref("nodash").error().message,
            "\"nodash\" isn't a mod reference (owner/slug): `nodash` must have the form `owner/slug`");

  const std::vector<std::string> refs = {"ab/cd", "Bad", "worse"};
  EXPECT_EQ(parse_mod_refs(refs).error().message.substr(0, 6), "\"Bad\" ");
  const std::vector<std::string> good = {"ab/cd", "ef/gh"};
  EXPECT_EQ(parse_mod_refs(good).value().size(), 2u);
}

TEST(ModRefs, LightSplitter) {
  const struct {
    std::string text;
    bool ok;
  } cases[] = {
      {"ab/cd", true}, {"ab-/cd-", true}, {" ab/cd", false}, {"a/cd", false}, {"ab/cd/ef", false}, {"abcd", false},
  };
  for (const auto& c : cases) {
    auto out = split_mod_ref(c.text);
    EXPECT_EQ(out.has_value(), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_EQ(out.error().message, "Invalid mod reference \"" + c.text + "\".");
    }
  }
  EXPECT_EQ(split_mod_ref("ab/cd").value(), (std::pair<std::string_view, std::string_view>{"ab", "cd"}));
}

TEST(ImageMime, FromTheFirstBytes) {
  auto sniff = [](std::vector<unsigned char> b) {
    return sniff_image_mime(std::span<const std::uint8_t>(b.data(), b.size()));
  };
  auto bytes = [](std::string_view s) { return std::vector<unsigned char>(s.begin(), s.end()); };
  EXPECT_EQ(sniff({0xFF, 0xD8, 0xFF}), "image/jpeg");
  EXPECT_EQ(sniff({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}), "image/png");
  EXPECT_EQ(sniff({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A}), std::nullopt);
  EXPECT_EQ(sniff(bytes("GIF89a...")), "image/gif");
  EXPECT_EQ(sniff(bytes("GIF88a...")), std::nullopt);
  EXPECT_EQ(sniff(bytes("RIFF\x01\x02\x03\x04WEBPVP8")), "image/webp");
  EXPECT_EQ(sniff(bytes("RIFF1234WEB")), std::nullopt);
  EXPECT_EQ(sniff({0xFF, 0xD8}), std::nullopt);
}

TEST(Slugify, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"Hello, World!", "hello-world"},
      {"Caféteria", "caf-teria"},
      {"--a__b--c--", "a-b-c"},
      {"!?.,", "mod-"},
      {"X", "mod-x"},
      {test::repeat("a", 100), test::repeat("a", 63)},
      {test::repeat("a", 62) + " bbb", test::repeat("a", 62)},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(slugify(in), out) << in;
}

TEST(RandomIds, PrefixAndVersionFourDigits) {
  const auto id = random_uuid("wiz");
  ASSERT_EQ(id.size(), 4u + 32u);
  EXPECT_TRUE(id.starts_with("wiz_"));
  const auto hex = id.substr(4);
  EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(hex[12], '4');
  EXPECT_NE(std::string("89ab").find(hex[16]), std::string::npos);
  EXPECT_NE(random_uuid("upl"), random_uuid("upl"));
}

TEST(UtcNow, TheSystemClockInWholeTicksOfAHundredNanoseconds) {
  using std::chrono::system_clock;
  const auto before = std::chrono::floor<UtcTime::duration>(system_clock::now());
  const UtcTime now = utc_now();
  const auto after = system_clock::now();
  EXPECT_LE(before, now);
  EXPECT_LE(now, after);
  static_assert(UtcTime::period::den == 10'000'000);
}

TEST(PathNames, Table) {
  const struct {
    std::string path;
    std::string name;
    std::string stem;
  } cases[] = {
      {"/mods/pack.tar.gz", "pack.tar.gz", "pack.tar"},
      {"/mods/.hidden", ".hidden", ".hidden"},
      {"/mods/name.", "name.", "name"},
      {"/mods/folder/", "folder", "folder"},
      {"/mods/folder/.", "folder", "folder"},
      {"/mods/..", "", "mod"},
      {"/", "", "mod"},
      {"", "", "mod"},
      {"plain", "plain", "plain"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(file_name_lossy(c.path), c.name) << c.path;
    EXPECT_EQ(file_stem_lossy(c.path), c.stem) << c.path;
  }
  EXPECT_EQ(file_name_lossy(std::string("/a/b\xff.zip")), "b\uFFFD.zip");
}

TEST(PathNames, DriveLetter) {
  EXPECT_EQ(drive_letter_of("c:\\games"), 'C');
  EXPECT_EQ(drive_letter_of("D:"), 'D');
  EXPECT_EQ(drive_letter_of("1:\\x"), std::nullopt);
  EXPECT_EQ(drive_letter_of("\\\\server\\share"), std::nullopt);
  EXPECT_EQ(drive_letter_of("C"), std::nullopt);
}

TEST(DisplayTexts, Table) {
  EXPECT_EQ(escape_html("a<b & c"), "a&lt;b &amp; c");
  EXPECT_EQ(escape_html("say \"hi\" 'there'"), "say &quot;hi&quot; 'there'");
  EXPECT_EQ(escape_html("&amp;"), "&amp;amp;");

  EXPECT_EQ(display_all_to_strings({{"studio-one", "better-roads"}, {"crew-two", "night-sky"}}),
            (std::vector<std::string>{"studio-one/better-roads", "crew-two/night-sky"}));
  EXPECT_TRUE(display_all_to_strings({}).empty());

  EXPECT_EQ(split_content_path("content/"), "");
  EXPECT_EQ(split_content_path("content/readme.txt"), "readme.txt");
  EXPECT_EQ(split_content_path("content/0/textures/a.dds"), "0:/textures/a.dds");
  EXPECT_EQ(split_content_path("docs/x.md"), "docs:/x.md");

  EXPECT_EQ(invalid_profile_code_error(),
            (AppError{ErrorCode::Validation, "That isn't a valid Quorvel profile code.", std::nullopt}));

  using Kind = core_types::RecoveryOutcome::Kind;
  EXPECT_EQ(recovery_outcome_debug_text({}), "NothingToDo");
  EXPECT_EQ(recovery_outcome_debug_text({Kind::RolledForward, "d1", 4, ""}), R"(RolledForward { deploy: "d1", ops: 4 })");
  EXPECT_EQ(recovery_outcome_debug_text({Kind::RolledBack, "d\"2", 0, "disk full"}),
            R"(RolledBack { deploy: "d\"2", reason: "disk full" })");

  EXPECT_EQ(target_root_prefixes(), (std::vector<std::string>{"game:/", "mods:/", "scripts:/", "plugins:/", "documents:/"}));
}

}  // namespace
}  // namespace qv::backend
