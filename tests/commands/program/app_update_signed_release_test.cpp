#include "qv/commands/program/app_update_signed_release.hpp"

#include <vector>

#include <gtest/gtest.h>

namespace qv::commands {
namespace {

TEST(SignedRelease, OnlyTheExactFormIsRead) {
  auto read = parse_signed_release("quorvel-update version:1.2.3-beta.1+7 platform:linux-x86_64 channel:beta");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->version, platform::Version::parse("1.2.3-beta.1+7").value());
  EXPECT_EQ(read->platform, "linux-x86_64");
  EXPECT_EQ(read->channel, "beta");

  for (std::string_view text : {
           "",
           "timestamp:1700000000\tfile:quorvel\thashed",  // what minisign writes without -t
           "quorvel-update",
           "quorvel-update version:1.2.3 platform:linux-x86_64",
           "quorvel-update version:1.2.3 platform:linux-x86_64 channel:stable extra",
           "quorvel-update version:1.2.3 platform:linux-x86_64 channel:stable ",
           " quorvel-update version:1.2.3 platform:linux-x86_64 channel:stable",
           "quorvel-update  version:1.2.3 platform:linux-x86_64 channel:stable",
           "quorvel-update\tversion:1.2.3\tplatform:linux-x86_64\tchannel:stable",
           "quorvel-update platform:linux-x86_64 version:1.2.3 channel:stable",
           "quorvel-update version:1.2.3 version:1.2.4 platform:linux-x86_64 channel:stable",
           "quorvel-update version: platform:linux-x86_64 channel:stable",
           "quorvel-update version:v1.2.3 platform:linux-x86_64 channel:stable",
           "quorvel-update version:1.2 platform:linux-x86_64 channel:stable",
           "quorvel-update version:1.2.3 platform:Linux/x86_64 channel:stable",
           "quorvel-update version:1.2.3 platform:linux-x86_64 channel:nightly",
           "quorvel-update version:1.2.3 platform:linux-x86_64 channel:Stable",
           "Quorvel-update version:1.2.3 platform:linux-x86_64 channel:stable",
           "other-update version:1.2.3 platform:linux-x86_64 channel:stable",
       }) {
    EXPECT_FALSE(parse_signed_release(text)) << text;
  }
}

TEST(SignedRelease, OnlyTheOfferedNewerReleaseForThisPlatformAndChannelIsAccepted) {
  auto release = [](std::string_view version, std::string_view platform, std::string_view channel) {
    return SignedRelease{platform::Version::parse(version).value(), std::string(platform), std::string(channel)};
  };
  struct Case {
    SignedRelease signed_release;
    ReleaseOffer offer;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {release("0.3.0", "linux-x86_64", "stable"), {"0.3.0", "linux-x86_64", "stable", "0.2.12"}, true},
      {release("0.3.0", "linux-x86_64", "stable"), {"v0.3.0", "linux-x86_64", "stable", "0.2.12"}, true},
      {release("0.3.0", "linux-x86_64", "stable"), {"0.3.0", "linux-x86_64", "beta", "0.2.12"}, true},
      {release("0.3.0-beta.1", "linux-x86_64", "beta"), {"0.3.0-beta.1", "linux-x86_64", "beta", "0.2.12"}, true},
      // An older package offered under a newer version.
      {release("0.1.0", "linux-x86_64", "stable"), {"9.9.9", "linux-x86_64", "stable", "0.2.12"}, false},
      {release("0.3.0", "linux-x86_64", "stable"), {"0.3.0+1", "linux-x86_64", "stable", "0.2.12"}, false},
      {release("0.3.0", "linux-x86_64", "stable"), {"not a version", "linux-x86_64", "stable", "0.2.12"}, false},
      // The offer itself not newer than the running program.
      {release("0.2.12", "linux-x86_64", "stable"), {"0.2.12", "linux-x86_64", "stable", "0.2.12"}, false},
      {release("0.2.11", "linux-x86_64", "stable"), {"0.2.11", "linux-x86_64", "stable", "0.2.12"}, false},
      {release("0.3.0", "linux-x86_64", "stable"), {"0.3.0", "linux-x86_64", "stable", "no version"}, false},
      {release("0.3.0", "windows-x86_64", "stable"), {"0.3.0", "linux-x86_64", "stable", "0.2.12"}, false},
      {release("0.3.0", "linux-aarch64", "stable"), {"0.3.0", "linux-x86_64", "stable", "0.2.12"}, false},
      {release("0.3.0-beta.1", "linux-x86_64", "beta"), {"0.3.0-beta.1", "linux-x86_64", "stable", "0.2.12"}, false},
  };
  for (const auto& c : cases) {
    auto checked = check_signed_release(c.signed_release, c.offer);
    EXPECT_EQ(static_cast<bool>(checked), c.accepted)
        << c.signed_release.version.to_string() << " " << c.signed_release.platform << " "
        << c.signed_release.channel << " offered as " << c.offer.offered_version << " " << c.offer.platform << " "
        << c.offer.channel << " over " << c.offer.running_version;
  }
  auto rollback = check_signed_release(release("0.1.0", "linux-x86_64", "stable"),
                                       {"9.9.9", "linux-x86_64", "stable", "0.2.12"});
  ASSERT_FALSE(rollback);
  EXPECT_EQ(rollback.error(), "the package is version 0.1.0, not the offered 9.9.9");
}

}  // namespace
}  // namespace qv::commands
