#include "qv/core/profile_name.hpp"

#include <unicode/uchar.h>

#include <fmt/format.h>

#include "utf8.hpp"

namespace qv::core {

CoreResult<std::string> validate_profile_name(std::string_view name) {
  std::string out;
  std::size_t chars = 0;
  bool pending_blank = false;
  std::size_t pos = 0;
  while (pos < name.size()) {
    const std::size_t start = pos;
    const auto cp = detail::decode_utf8(name, pos);
    if (cp >= 0 && u_hasBinaryProperty(cp, UCHAR_WHITE_SPACE)) {
      pending_blank = !out.empty();
      continue;
    }
    if (pending_blank) {
      out.push_back(' ');
      ++chars;
      pending_blank = false;
    }
    if (cp < 0) {
      detail::append_utf8(out, U'\uFFFD');
    } else {
      out.append(name.substr(start, pos - start));
    }
    ++chars;
  }
  if (out.empty()) return std::unexpected(CoreError::validation("A profile needs a name."));
  if (chars > kMaxProfileNameChars) {
    return std::unexpected(CoreError::validation(
        fmt::format("Profile names can have at most {} characters.", kMaxProfileNameChars)));
  }
  return out;
}

}  // namespace qv::core
