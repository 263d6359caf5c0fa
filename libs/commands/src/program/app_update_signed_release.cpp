#include "qv/commands/program/app_update_signed_release.hpp"

#include <fmt/format.h>

#include <array>

#include "qv/commands/program/app_update_gate.hpp"

namespace qv::commands {

namespace {

std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

bool is_key_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'; }

}  // namespace

std::expected<SignedRelease, std::string> parse_signed_release(std::string_view trusted_comment) {
  const std::string bad = fmt::format("the signed comment is not of the form `{} version:<version> platform:<platform> "
                                      "channel:<channel>`",
                                      kSignedReleaseTag);
  constexpr std::array<std::string_view, 3> kKeys = {"version:", "platform:", "channel:"};
  std::string_view rest = trusted_comment;
  if (!rest.starts_with(kSignedReleaseTag)) return fail(bad);
  rest.remove_prefix(kSignedReleaseTag.size());
  std::array<std::string_view, 3> values{};
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    if (!rest.starts_with(' ')) return fail(bad);
    rest.remove_prefix(1);
    if (!rest.starts_with(kKeys[i])) return fail(bad);
    rest.remove_prefix(kKeys[i].size());
    const auto end = rest.find(' ');
    values[i] = rest.substr(0, end);
    rest.remove_prefix(values[i].size());
    if (values[i].empty()) return fail(bad);
  }
  if (!rest.empty()) return fail(bad);

  auto version = platform::Version::parse(values[0]);
  if (!version) return fail(fmt::format("the signed version `{}` is not a version", values[0]));
  for (char c : values[1]) {
    if (!is_key_char(c)) return fail(fmt::format("the signed platform `{}` is not a platform key", values[1]));
  }
  if (values[2] != "stable" && values[2] != "beta") {
    return fail(fmt::format("the signed channel `{}` is neither stable nor beta", values[2]));
  }
  return SignedRelease{std::move(*version), std::string(values[1]), std::string(values[2])};
}

std::expected<void, std::string> check_signed_release(const SignedRelease& signed_release, const ReleaseOffer& offer) {
  const std::string signed_version = signed_release.version.to_string();
  auto offered = parse_app_version(offer.offered_version);
  if (!offered || *offered != signed_release.version) {
    return fail(fmt::format("the package is version {}, not the offered {}", signed_version, offer.offered_version));
  }
  auto running = parse_app_version(offer.running_version);
  if (!running || !(signed_release.version > *running)) {
    return fail(fmt::format("the package is version {}, not newer than this program's {}", signed_version,
                            offer.running_version));
  }
  if (signed_release.platform != offer.platform) {
    return fail(fmt::format("the package is made for {}, not for {}", signed_release.platform, offer.platform));
  }
  const bool channel_ok =
      signed_release.channel == offer.channel || (offer.channel == "beta" && signed_release.channel == "stable");
  if (!channel_ok) {
    return fail(fmt::format("the package is of the {} channel, not of the {} channel", signed_release.channel,
                            offer.channel));
  }
  return {};
}

}  // namespace qv::commands
