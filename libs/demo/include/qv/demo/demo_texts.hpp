#pragma once
// Small text builders of the demo's data: titles from slugs, seeded time texts, comment bodies as
// HTML, and the version test of a dependency's range.
#include <cstdint>
#include <string>
#include <string_view>

namespace qv::demo {

// The words between the dashes (empty ones dropped), each with its first character in its full
// upper-case mapping, joined by one space: "police-lights" → "Police Lights", "-a--b-" → "A B".
std::string title_from_slug(std::string_view slug);

// 2025-01-01 plus `days`, at 08:00:00 plus (seed mod 12) hours and (seed mod 60) minutes, as
// "%Y-%m-%dT%H:%M:%SZ".
std::string demo_time_text(std::uint64_t seed, std::uint32_t days);

// "<p>" + the lines (split at "\n", a "\r" right before it dropped, a final "\n" starting no
// line), each HTML-escaped (& < > ") and joined with "<br>", + "</p>".
std::string demo_body_html(std::string_view text);

// True when the trimmed range is "*"; otherwise when the version reads as a semantic version, the
// range as a requirement, and the requirement accepts the version.
bool demo_version_matches(std::string_view version, std::string_view range);

// The current time (`utc_now`) as RFC 3339 text with whole seconds and "Z".
std::string demo_now_text();

}  // namespace qv::demo
