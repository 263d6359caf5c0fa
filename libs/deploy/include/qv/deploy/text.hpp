#pragma once
// Text helpers of the deploy engine.
#include <string>
#include <string_view>

#include "qv/deploy/path.hpp"

namespace qv::deploy {

// A path as text for messages: ill-formed UTF-8 shown as U+FFFD.
std::string path_text(const Path& p);
std::string path_text(const std::string& p);

}  // namespace qv::deploy
