#pragma once
// The demo's stable ids: every invented id comes from the 64-bit FNV-1a hash of a seed text, so
// each start of the demo shows the same world.
#include <cstdint>
#include <string>
#include <string_view>

namespace qv::demo {

// The published 64-bit FNV-1a hash of the text's bytes.
std::uint64_t fnv1a64(std::string_view text);

// The hash cut to its low 48 bits as 12 lower-case hexadecimal digits ("" gives "9ce484222325").
std::string hash12(std::string_view text);

// The whole hash as 16 lower-case hexadecimal digits, zero-padded.
std::string hash16(std::string_view text);

// "usr_" and the whole hash of the handle in lower-case hexadecimal without leading zeros: the
// account id the demo gives a handle it invites or hands a project to.
std::string demo_user_id(std::string_view handle);

// "ver_" and hash16 of "{ref}@{version}".
std::string demo_version_id(std::string_view ref, std::string_view version);

}  // namespace qv::demo
