#pragma once
// A mod reference from its "author/name" text, for tests.
#include <string_view>

#include "qv/manifest/versions/mod_ref.hpp"

namespace qv::testing {

inline manifest::RefParts r(std::string_view text) { return *manifest::RefParts::from_text(text); }

}  // namespace qv::testing
