#pragma once
// The ids of versions installed from a file on this computer (a picked package or the install
// wizard): "local-" and a new id. The six bytes are compared exactly, letter case counting, so a
// catalogue id that merely looks alike is never taken for one.
#include <string>
#include <string_view>

namespace qv::core_types {

inline constexpr std::string_view kLocalVersionIdPrefix = "local-";

inline bool is_local_version_id(std::string_view id) { return id.starts_with(kLocalVersionIdPrefix); }

inline std::string local_version_id(std::string_view new_id) {
  std::string id(kLocalVersionIdPrefix);
  id += new_id;
  return id;
}

}  // namespace qv::core_types
