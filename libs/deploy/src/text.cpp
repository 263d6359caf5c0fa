#include "qv/deploy/text.hpp"

#include <iomanip>
#include <ostream>

#include "qv/platform/unicode.hpp"

namespace qv::deploy {

std::string path_text(const Path& p) { return platform::utf8_lossy(p.native()); }
std::string path_text(const std::string& p) { return platform::utf8_lossy(p); }

std::ostream& operator<<(std::ostream& os, const Path& p) { return os << std::quoted(p.native()); }

}  // namespace qv::deploy
