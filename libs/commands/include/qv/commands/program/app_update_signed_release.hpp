#pragma once
// Which release an update package is, as its signature says: the minisign trusted comment of every
// program update names the version, the platform and the channel it was made for, in one line of
// exactly this form (the maker signs with `minisign -S ... -t '<line>'`):
//
//   quorvel-update version:1.2.3 platform:linux-x86_64 channel:stable
//
// The trusted comment is covered by the signature, so whoever answers for the update feed cannot
// pass off an older package, or one made for another platform or channel, as the offered release.
#include <expected>
#include <string>
#include <string_view>

#include "qv/platform/semver.hpp"

namespace qv::commands {

inline constexpr std::string_view kSignedReleaseTag = "quorvel-update";

struct SignedRelease {
  platform::Version version;
  std::string platform;
  std::string channel;  // "stable" or "beta"
};

// Reads a trusted comment of the form above: the tag, then "version:", "platform:" and "channel:"
// in this order, each once, separated by single blanks, nothing else. The version is a semantic
// version as written (no "v", no blanks); the channel "stable" or "beta".
std::expected<SignedRelease, std::string> parse_signed_release(std::string_view trusted_comment);

// What the program asked for and runs: the offered version (the feed's text), this build's
// platform key, the channel that was asked and the running version.
struct ReleaseOffer {
  std::string_view offered_version;
  std::string_view platform;
  std::string_view channel;
  std::string_view running_version;
};

// Accepts a signed release only when it is the offer: the same version, above the running one, for
// this platform, and of the channel asked for (a beta channel also takes stable releases).
std::expected<void, std::string> check_signed_release(const SignedRelease& signed_release, const ReleaseOffer& offer);

}  // namespace qv::commands
