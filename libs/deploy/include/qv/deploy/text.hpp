#pragma once
// Text helpers of the deploy engine.
#include <cstddef>
#include <string>
#include <string_view>

#include "qv/deploy/path.hpp"

namespace qv::deploy {

// A path as text for messages: ill-formed UTF-8 shown as U+FFFD.
std::string path_text(const Path& p);
std::string path_text(const std::string& p);

// The folder of a path as text: before its last "/"; empty for a single name and for a name just
// below "/".
inline std::string_view folder_text(const Path& p) {
  const std::string_view t = p.native();
  const std::size_t slash = t.rfind('/');
  return t.substr(0, slash == std::string_view::npos ? 0 : slash);
}

}  // namespace qv::deploy
