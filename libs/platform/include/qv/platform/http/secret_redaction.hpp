#pragma once
// Answers of the web API and the identity provider are quoted in error texts, and error texts end
// up in log lines. A server that echoes its input must not put a secret it was sent there.
#include <string>
#include <string_view>

namespace qv::platform {

inline constexpr std::string_view kRedactedText = "<redacted>";

// Every occurrence of `secret` in `text` becomes "<redacted>"; an empty secret changes nothing.
void redact_secret(std::string& text, std::string_view secret);

}  // namespace qv::platform
