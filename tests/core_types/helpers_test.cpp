#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "qv/core_types/common/digest.hpp"
#include "qv/core_types/common/folded_text.hpp"
#include "qv/core_types/common/paths.hpp"
#include "qv/core_types/common/text.hpp"
#include "qv/core_types/deploy/file_origin.hpp"
#include "qv/core_types/library/build_version.hpp"
#include "qv/core_types/library/profile_name.hpp"

namespace qv::core_types {
namespace {

TEST(ForwardSlashPath, KeysKeepLetterCaseAndDropTrailingSeparators) {
  EXPECT_EQ(to_forward_slash_path("C:\\"), "C:");
  EXPECT_EQ(to_forward_slash_path("\\\\"), "");
  EXPECT_EQ(to_forward_slash_path("C:\\Mods\\\xC3\x84" "BC\\"), "C:/Mods/\xC3\x84" "BC");
  EXPECT_TRUE(paths_equal_normalized("/games/GTA VI/", "/games/GTA VI"));
  EXPECT_TRUE(paths_equal_normalized("C:\\Games\\GTA VI\\", "C:/Games/GTA VI"));
  // Two folders on Linux.
  EXPECT_FALSE(paths_equal_normalized("/games/GTA", "/games/gta"));
  EXPECT_FALSE(paths_equal_normalized("C:\\Games\\A", "C:\\Games\\B"));
  EXPECT_EQ(path_to_string_lossy(std::string_view("a\xFF" "b")), "a\xEF\xBF\xBD" "b");
}

TEST(NormalizeRelativePath, SeparatorsCollapseDotsGoDoubleDotsStay) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"mods//a/./b/../c/", "mods/a/b/../c"},
      {"bin\\scripts\\x.dll", "bin/scripts/x.dll"},
      {"./bin\\.\\x", "./bin/x"},
      {"\\Games\\GTA6\\", "/Games/GTA6"},
      {"//a", "/a"},
      {"C:\\Games\\..\\x", "C:/Games/../x"},
      {"", ""},
  };
  for (const auto& [text, path] : cases) EXPECT_EQ(rebuild_windows_path(text), std::filesystem::path(path)) << text;
}

TEST(CmpIgnoreCase, FullLowerCaseThenBytesShorterFirst) {
  struct Case {
    std::string_view a, b;
    int order;  // -1: a first, 0: equal, 1: b first
  };
  const Case cases[] = {
      {"alpha", "ALPHA", 0},
      {"alpha", "Zeta", -1},
      {"Zeta", "alpha", 1},
      {"ab", "ABC", -1},
      {"", "a", -1},
      {"\xC3\x84rger", "\xC3\xA4RGER", 0},            // Ärger, äRGER
      {"\xC3\x89" "COLE", "\xC3\xA9" "cole", 0},      // ÉCOLE, école
      {"AB", "ab\xC3\xA9", -1},                       // abé after its ASCII prefix
      {"z", "\xC3\xA9", -1},                          // é lowers to bytes above z
      {"STRASSE", "stra\xC3\x9F" "e", -1},            // strasse before straße
      {"[mod]", "_mod", -1},                           // '[' and '_' are no letters
  };
  for (const auto& c : cases) {
    const auto got = cmp_ignore_case(c.a, c.b);
    const int order = got < 0 ? -1 : (got > 0 ? 1 : 0);
    EXPECT_EQ(order, c.order) << c.a << " / " << c.b;
  }
}

TEST(FoldedText, KeysIgnoreCaseAndSortByRootFirst) {
  const FoldedText a(TargetRoot::Game, "Bin/X.dll");
  const FoldedText b(TargetRoot::Game, "bin/x.DLL");
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.to_string(), "game:/Bin/X.dll");
  const FoldedText m(TargetRoot::Mods, "Bin/X.dll");
  EXPECT_NE(a, m);
  std::set<FoldedText> keys{FoldedText(TargetRoot::Mods, "a"), FoldedText(TargetRoot::Game, "zzz"),
                            FoldedText(TargetRoot::Game, "zz"), b, a};
  std::vector<std::string> order;
  for (const auto& k : keys) order.push_back(k.to_string());
  EXPECT_EQ(order, (std::vector<std::string>{"game:/bin/x.DLL", "game:/zz", "game:/zzz", "mods:/a"}));
  EXPECT_EQ(target_root_from_name("launcher"), TargetRoot::Launcher);
  EXPECT_EQ(target_root_from_name("Game"), std::nullopt);
}

TEST(Digest, HexRoundTripAndErrors) {
  Digest d{};
  d[0] = 5;
  d[31] = 0xAB;
  const std::string hex = digest_hex(d);
  EXPECT_EQ(hex.size(), 64u);
  EXPECT_TRUE(hex.starts_with("05"));
  EXPECT_TRUE(hex.ends_with("ab"));

  std::string upper = hex;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(parse_sha256_hex(upper).value(), d);
  EXPECT_EQ(parse_blake3_hex(hex).value(), d);

  std::string with_g = hex;
  with_g[10] = 'g';
  EXPECT_EQ(parse_sha256_hex(with_g).error().message(), "a SHA-256 hash must be hexadecimal");
  EXPECT_EQ(parse_blake3_hex(with_g).error().message(), "a BLAKE3 hash must be hexadecimal");
  EXPECT_EQ(parse_sha256_hex(hex + "00").error().message(), "a SHA-256 hash has 64 hex characters, got 66");
  std::string two_byte;
  for (int i = 0; i < 64; ++i) two_byte += "\xC3\xA9";
  EXPECT_EQ(parse_sha256_hex(two_byte).error().message(), "a SHA-256 hash has 64 hex characters, got 128");
  EXPECT_EQ(parse_sha256_hex(hex.substr(1) + "").error().code(), ErrorCode::Validation);
}

TEST(ProfileName, NormalisesWhiteSpaceAndChecksLength) {
  EXPECT_EQ(validate_profile_name("  My   Mods  ").value(), "My Mods");
  EXPECT_EQ(validate_profile_name("a\t\xE3\x80\x80" "b").value(), "a b");  // U+3000 is white space
  EXPECT_EQ(validate_profile_name(" \t ").error().message(), "A profile needs a name.");
  EXPECT_TRUE(validate_profile_name(std::string(64, 'x')).has_value());
  EXPECT_EQ(validate_profile_name(std::string(65, 'x')).error().message(),
            "Profile names can have at most 64 characters.");
  std::string cjk;
  for (int i = 0; i < 64; ++i) cjk += "\xE6\xBC\xA2";
  EXPECT_TRUE(validate_profile_name(cjk).has_value());
}

TEST(BuildVersionAndOrigin, TextForms) {
  const std::vector<std::uint32_t> parts = {1, 0, 2372, 0};
  EXPECT_EQ(build_version_text(parts), "1.0.2372.0");
  EXPECT_EQ(build_version_text({}), "");
  EXPECT_EQ(format_build_version({std::nullopt, BuildStatus::Prerelease}),
            (GameBuildState{std::nullopt, BuildStatus::Prerelease}));
  EXPECT_EQ(format_build_version({parts, BuildStatus::Known}).version, "1.0.2372.0");
  EXPECT_EQ(file_origin_text(PackageFileOrigin{"acme", "cars", "v-cars-12", "data/a.rpf"}),
            "acme/cars@v-cars-12:data/a.rpf");
  EXPECT_EQ(file_origin_text(GeneratedFileOrigin{"native-plugins.json"}), "generated:native-plugins.json");
}

}  // namespace
}  // namespace qv::core_types
