#include "qv/core_types/library/profile_name.hpp"

#include <fmt/format.h>

#include "qv/platform/unicode.hpp"

namespace qv::core_types {

CoreResult<std::string> validate_profile_name(std::string_view name) {
  std::string out;
  std::size_t chars = 0;
  bool pending_blank = false;
  std::size_t pos = 0;
  while (pos < name.size()) {
    const char32_t cp = platform::decode_utf8(name, pos);
    if (platform::is_white_space(cp)) {
      pending_blank = !out.empty();
      continue;
    }
    if (pending_blank) {
      out.push_back(' ');
      ++chars;
      pending_blank = false;
    }
    platform::append_utf8(out, cp);
    ++chars;
  }
  if (out.empty()) return std::unexpected(CoreError::validation("A profile needs a name."));
  if (chars > kMaxProfileNameChars) {
    return std::unexpected(CoreError::validation(
        fmt::format("Profile names can have at most {} characters.", kMaxProfileNameChars)));
  }
  return out;
}

}  // namespace qv::core_types
