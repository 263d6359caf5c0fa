#pragma once
// A demo mod's staging folder: the demo data folder, "staging", the owner, the slug and the
// installed version. The demo creates it only when the page asks to open it.
#include <expected>
#include <filesystem>

#include "qv/backend/shared/app_error.hpp"
#include "qv/demo/demo_mod.hpp"

namespace qv::demo {

// The folder's path; owner and slug are the ref split at its first "/" (owner "local" and the whole
// ref as slug without one). Builds the path only.
std::filesystem::path demo_staging_dir(const std::filesystem::path& data_dir, const DemoMod& mod);
// The same path, under the name the library operations (opening a mod's folder) use for it.
inline std::filesystem::path demo_mod_folder(const std::filesystem::path& data_dir, const DemoMod& mod) {
  return demo_staging_dir(data_dir, mod);
}

// Creates the folder with its missing parents; an existing folder is fine. A failure answers by the
// kind of I/O error, with its text.
std::expected<void, backend::AppError> create_demo_mod_folder(const std::filesystem::path& folder);

}  // namespace qv::demo
