#pragma once

#include <string>
#include <string_view>

namespace qv::archive::zip {

// Decodes bytes of IBM code page 437 (the ZIP default for names without the UTF-8 flag).
std::string decode_cp437(std::string_view bytes);

}  // namespace qv::archive::zip
