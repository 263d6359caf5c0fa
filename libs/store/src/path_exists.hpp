#pragma once
// Whether anything (a file, a folder or a link, even a dangling one) exists at a path; errors
// count as absent.
#include <filesystem>
#include <system_error>

namespace qv::store::detail {

inline bool exists_no_throw(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::symlink_status(p, ec).type() != std::filesystem::file_type::not_found && !ec;
}

}  // namespace qv::store::detail
