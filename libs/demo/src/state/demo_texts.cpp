#include "qv/demo/demo_texts.hpp"

#include <chrono>

#include <fmt/format.h>

#include "qv/backend/shared/display_texts.hpp"
#include "qv/backend/shared/utc_now.hpp"
#include "qv/platform/semver_requirement.hpp"
#include "qv/platform/time.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::demo {

std::string title_from_slug(std::string_view slug) {
  std::string out;
  out.reserve(slug.size());
  std::size_t start = 0;
  while (start <= slug.size()) {
    std::size_t end = slug.find('-', start);
    if (end == std::string_view::npos) end = slug.size();
    const std::string_view word = slug.substr(start, end - start);
    if (!word.empty()) {
      if (!out.empty()) out.push_back(' ');
      std::size_t first_end = 0;
      platform::decode_utf8(word, first_end);
      out += platform::to_upper(word.substr(0, first_end));
      out += word.substr(first_end);
    }
    start = end + 1;
  }
  return out;
}

std::string demo_time_text(std::uint64_t seed, std::uint32_t days) {
  using namespace std::chrono;
  const sys_days date = sys_days{year{2025} / January / 1} + std::chrono::days{days};
  const year_month_day ymd{date};
  const unsigned hour = 8 + static_cast<unsigned>(seed % 12);
  const unsigned minute = static_cast<unsigned>(seed % 60);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:00Z", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), hour, minute);
}

std::string demo_body_html(std::string_view text) {
  std::string out = "<p>";
  bool first = true;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    const bool line_feed = end != std::string_view::npos;
    if (!line_feed) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (line_feed && line.ends_with('\r')) line.remove_suffix(1);
    if (!first) out += "<br>";
    first = false;
    out += backend::escape_html(line);
    start = end + 1;
  }
  out += "</p>";
  return out;
}

bool demo_version_matches(std::string_view version, std::string_view range) {
  if (platform::trim(range) == "*") return true;
  auto parsed = platform::Version::parse(version);
  if (!parsed) return false;
  auto requirement = platform::SemverRequirement::parse(range);
  if (!requirement) return false;
  return requirement->matches(*parsed);
}

std::string demo_now_text() { return platform::format_rfc3339(backend::utc_now(), 0); }

}  // namespace qv::demo
