#include "qv/demo/demo_mod_folder.hpp"

#include <string_view>
#include <system_error>

#include "qv/backend/shared/app_error_conversions.hpp"

namespace qv::demo {

std::filesystem::path demo_staging_dir(const std::filesystem::path& data_dir, const DemoMod& mod) {
  const std::string_view ref = mod.mod.ref;
  const auto slash = ref.find('/');
  const std::string_view owner = slash == std::string_view::npos ? std::string_view("local") : ref.substr(0, slash);
  const std::string_view slug = slash == std::string_view::npos ? ref : ref.substr(slash + 1);
  return data_dir / "staging" / owner / slug / mod.mod.version;
}

std::expected<void, backend::AppError> create_demo_mod_folder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return std::unexpected(backend::app_error_from_io(error));
  return {};
}

}  // namespace qv::demo
