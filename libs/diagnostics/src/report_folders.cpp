#include "qv/diagnostics/report_folders.hpp"

#include "qv/core_types/common/unsafe_folder.hpp"

namespace qv::diagnostics {

std::optional<std::string> unsafe_report_folder(const std::filesystem::path& folder) {
  static constexpr core_types::FolderRole kReports{"The crash reports folder",
                                                   "which reports the app sends and deletes there", "the data folder"};
  return core_types::unsafe_folder(folder, {}, kReports);
}

std::optional<std::string> unsafe_diagnostics_folder(const std::filesystem::path& folder) {
  static constexpr core_types::FolderRole kDiagnostics{"The diagnostics folder", "where the app writes the bundle",
                                                       "the data folder"};
  return core_types::unsafe_folder(folder, {}, kDiagnostics);
}

}  // namespace qv::diagnostics
