#pragma once
// Slugs for names the user typed: lower-case ASCII letters and digits joined by single dashes.
#include <string>
#include <string_view>

namespace qv::backend {

// Lower-cased (full Unicode mapping); every character that is not an ASCII letter or digit
// separates (non-ASCII letters too); at most 63 bytes without a dash at either end; fewer than two
// characters give "mod-" followed by them.
std::string slugify(std::string_view text);

}  // namespace qv::backend
