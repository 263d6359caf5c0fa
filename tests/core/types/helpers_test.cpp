#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "qv/core/build_version.hpp"
#include "qv/core/digest.hpp"
#include "qv/core/file_origin.hpp"
#include "qv/core/folded_text.hpp"
#include "qv/core/paths.hpp"
#include "qv/core/profile_name.hpp"

namespace qv::core {
namespace {

TEST(VerbatimPath, ShortPathsStayAndLongOnesTakeTheVerbatimForm) {
  const std::string base = "C:/Games/";
  const std::string p247 = base + std::string(247 - base.size(), 'a');
  EXPECT_EQ(to_verbatim_path(p247), p247);

  const std::string p248 = base + std::string(248 - base.size(), 'a');
  const std::string v = to_verbatim_path(p248);
  EXPECT_TRUE(v.starts_with("\\\\?\\C:\\Games\\")) << v;
  EXPECT_EQ(v.find('/'), std::string::npos);

  // A character above U+FFFF counts two units: 246 + 2 = 248.
  const std::string astral = "C:\\" + std::string(243, 'b') + "\xF0\x9F\x98\x80";
  EXPECT_TRUE(to_verbatim_path(astral).starts_with("\\\\?\\C:\\"));

  const std::string tail(250, 'x');
  EXPECT_EQ(to_verbatim_path("\\\\nas\\share\\dir\\" + tail), "\\\\?\\UNC\\nas\\share\\dir\\" + tail);
  EXPECT_EQ(to_verbatim_path("d:\\Games\\" + tail), "\\\\?\\D:\\Games\\" + tail);
  EXPECT_EQ(to_verbatim_path("C:\\a\\..\\..\\b\\" + tail), "\\\\?\\C:\\b\\" + tail);
  EXPECT_EQ(to_verbatim_path("C:\\a\\.\\" + tail + "\\..\\.."), "\\\\?\\C:\\");

  for (const std::string& same : {"\\\\?\\C:\\" + tail, "rel\\" + tail, "C:" + tail, "\\" + tail,
                                  "\\\\.\\dev\\" + tail}) {
    EXPECT_EQ(to_verbatim_path(same), same);
  }
}

TEST(ForwardSlashPath, KeysCompareWithoutCaseAndTrailingSeparators) {
  EXPECT_EQ(to_forward_slash_path("C:\\"), "c:");
  EXPECT_EQ(to_forward_slash_path("\\\\"), "");
  EXPECT_EQ(to_forward_slash_path("C:\\Mods\\\xC3\x84" "BC\\"), "c:/mods/\xC3\xA4" "bc");
  EXPECT_TRUE(paths_equal_normalized("C:\\Games\\GTA VI\\", "c:/games/gta vi"));
  EXPECT_FALSE(paths_equal_normalized("C:\\Games\\A", "C:\\Games\\B"));
  // Final sigma takes its final form.
  EXPECT_EQ(to_forward_slash_path("\xCE\x9F\xCE\xA3"), "\xCE\xBF\xCF\x82");
  EXPECT_EQ(path_to_string_lossy(std::string_view("a\xFF" "b")), "a\xEF\xBF\xBD" "b");
}

TEST(RebuildWindowsPath, CollapsesSeparatorsAndKeepsParentSegments) {
  EXPECT_EQ(rebuild_windows_path("mods//a/./b/../c/"), "mods\\a\\b\\..\\c");
  EXPECT_EQ(rebuild_windows_path("./x/y"), ".\\x\\y");
  EXPECT_EQ(rebuild_windows_path("C:/Program Files//GTA/"), "C:\\Program Files\\GTA");
  EXPECT_EQ(rebuild_windows_path("//srv/share/x"), "\\\\srv\\share\\x");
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
  EXPECT_EQ(file_origin_text(PackageFileOrigin{"acme", "cars", "1.2.0", "data/a.rpf"}),
            "acme/cars@1.2.0:data/a.rpf");
  EXPECT_EQ(file_origin_text(GeneratedFileOrigin{"native-plugins.json"}), "generated:native-plugins.json");
}

}  // namespace
}  // namespace qv::core
