#pragma once
// The catalogue addresses the page may read through the native side with the user's session: a
// fixed list of read-only API prefixes, and nothing that could climb out of them once resolved.
#include <array>
#include <cstddef>
#include <string_view>

namespace qv::backend {

inline constexpr std::array<std::string_view, 9> kCatalogPrefixes = {
    "/v1/discover", "/v1/mods",  "/v1/search",       "/v1/versions", "/v1/categories",
    "/v1/collections", "/v1/users", "/v1/app/releases", "/v1/stats"};
inline constexpr std::size_t kCatalogPathMinBytes = 4;
inline constexpr std::size_t kCatalogPathMaxBytes = 2048;

// True when, in this order: the text is 4 to 2048 bytes long; starts with "/v1/"; holds no "//",
// no backslash, no "#" and no ".." anywhere (query included); holds no white-space or control
// character (Unicode's sets; bytes that are not UTF-8 count as refused too); its path part (up to
// the first "?") holds no "%2e", "%2f" or "%5c" in any letter case; and that path part equals one
// of the prefixes or continues one of them with "/" (compared byte for byte).
bool is_allowed_catalog_path(std::string_view text);

}  // namespace qv::backend
