#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "qv/core_types/common/id_generator.hpp"
#include "qv/core_types/library/build_identity.hpp"

namespace qv::core_types {
namespace {

using Parts = std::vector<std::uint32_t>;

TEST(BuildIdentity, VersionsAreEqualWithTrailingZerosDropped) {
  struct Case {
    std::optional<Parts> a, b;
    bool equal;
  };
  const Case cases[] = {
      {Parts{1, 0, 2}, Parts{1, 0, 2, 0, 0}, true}, {Parts{}, Parts{0, 0}, true},
      {Parts{1, 0, 2}, Parts{1, 0, 20}, false},     {Parts{1, 2}, Parts{1, 0, 2}, false},
      {std::nullopt, std::nullopt, true},          {std::nullopt, Parts{0}, false},
      // Longer than a build version may be: still compared part by part.
      {Parts{1, 2, 3, 4, 5, 6, 7, 8, 0, 0}, Parts{1, 2, 3, 4, 5, 6, 7, 8}, true},
      {Parts{1, 2, 3, 4, 5, 6, 7, 8, 9}, Parts{1, 2, 3, 4, 5, 6, 7, 8}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(build_versions_match(c.a, c.b), c.equal);
    EXPECT_EQ(build_versions_match(c.b, c.a), c.equal);
  }
}

TEST(BuildIdentity, SameBuildComparesVersionHashAndStatus) {
  const BuildIdentity base{Parts{1, 0, 2}, Digest{}, BuildStatus::Known};
  EXPECT_TRUE(same_build(base, BuildIdentity{Parts{1, 0, 2, 0}, Digest{}, BuildStatus::Known}));
  BuildIdentity other_hash = base;
  other_hash.exe_sha256->at(0) = 1;
  EXPECT_FALSE(same_build(base, other_hash));
  EXPECT_FALSE(same_build(base, BuildIdentity{Parts{1, 0, 2}, std::nullopt, BuildStatus::Known}));
  EXPECT_FALSE(same_build(base, BuildIdentity{Parts{1, 0, 2}, Digest{}, BuildStatus::Prerelease}));
}

TEST(BuildIdentity, StoredRecordRoundTripAndVersionsTheLibraryCannotHold) {
  StoredInstall install;
  const BuildIdentity build{Parts{1, 0, 118, 2}, Digest{}, BuildStatus::Prerelease};
  put_build(install, build);
  EXPECT_EQ(build_of(install), build);
  EXPECT_EQ(build_state(build), (GameBuildState{"1.0.118.2", BuildStatus::Prerelease}));

  put_build(install, BuildIdentity{Parts{}, std::nullopt, BuildStatus::Unknown});
  EXPECT_FALSE(install.build_version);
  put_build(install, BuildIdentity{Parts(9, 1), std::nullopt, BuildStatus::Unknown});
  EXPECT_FALSE(install.build_version);
}

TEST(IdGenerator, VersionFourIdsAs32HexDigitsAndInTheHyphenatedForm) {
  std::array<std::uint8_t, 16> ones{};
  ones.fill(0xFF);
  EXPECT_EQ(uuid_v4_hex(ones), "ffffffffffff4fffbfffffffffffffff");
  EXPECT_EQ(uuid_v4_hex({}), "00000000000040008000000000000000");
  EXPECT_EQ(uuid_v4_text(ones), "ffffffff-ffff-4fff-bfff-ffffffffffff");
  EXPECT_EQ(uuid_v4_text({}), "00000000-0000-4000-8000-000000000000");

  // New ids of the core: 32 lower-case hexadecimal digits, the 13th the version, the 17th the variant.
  RandomIdGenerator ids;
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    const std::string id = ids.new_id();
    ASSERT_EQ(id.size(), 32u) << id;
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    EXPECT_EQ(id[12], '4') << id;
    EXPECT_NE(std::string("89ab").find(id[16]), std::string::npos) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 64u);

  // The other random UUIDs keep the hyphenated form.
  for (int i = 0; i < 16; ++i) {
    const std::string id = random_uuid_v4_text();
    ASSERT_EQ(id.size(), 36u);
    EXPECT_EQ(id[14], '4');
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
    for (std::size_t k = 0; k < id.size(); ++k) {
      if (k == 8 || k == 13 || k == 18 || k == 23) {
        EXPECT_EQ(id[k], '-');
      } else {
        EXPECT_NE(std::string("0123456789abcdef").find(id[k]), std::string::npos) << id;
      }
    }
  }
}

}  // namespace
}  // namespace qv::core_types
