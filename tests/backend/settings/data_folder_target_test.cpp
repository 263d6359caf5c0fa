// The target rule of a data-folder move against real folders: where it may go, and what it takes
// for a folder still to be made.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "../../store/temp_dir.hpp"
#include "qv/backend/settings/data_folder_checks.hpp"

namespace qv::backend {
namespace {
namespace fs = std::filesystem;

TEST(DataFolderTarget, WhereAMoveMayGo) {
  const store::test::TempDir dir;
  const fs::path data = dir.path() / "Data";
  fs::create_directories(data / "Sub");
  std::ofstream(data / "library.db") << "x";
  fs::create_directories(dir.path() / "empty");
  fs::create_directories(dir.path() / "hidden");
  std::ofstream(dir.path() / "hidden" / ".keep") << "";
  std::ofstream(dir.path() / "a-file") << "x";
  // A link to itself: its file information cannot be read, as for a folder not made yet.
  fs::create_symlink(dir.path() / "loop", dir.path() / "loop");

  const AppError not_absolute{ErrorCode::Validation, "Pick a folder (an absolute path).", {}};
  const AppError not_outside{ErrorCode::Validation, "Pick a folder outside the current data folder.", {}};
  const AppError not_empty{ErrorCode::Conflict, "The target folder must be empty.", {}};
  struct Case {
    fs::path target;
    std::optional<AppError> error;
  } cases[] = {
      {"relative/data", not_absolute},
      {data, not_outside},
      {data.string() + "/", not_outside},
      {data / "Sub", not_outside},
      {dir.path(), not_outside},
      {dir.path() / "hidden", not_empty},
      {dir.path() / "a-file", not_empty},
      {dir.path() / "DataX", std::nullopt},
      {dir.path() / "not-yet" / "deeper", std::nullopt},
      {dir.path() / "empty", std::nullopt},
      {dir.path() / "loop", std::nullopt},
  };
  for (const auto& c : cases) {
    auto checked = check_data_dir_target(data, c.target);
    if (c.error) {
      ASSERT_FALSE(checked) << c.target;
      EXPECT_EQ(checked.error(), *c.error) << c.target;
    } else {
      EXPECT_TRUE(checked) << c.target << ": " << checked.error().message;
    }
  }
}

}  // namespace
}  // namespace qv::backend
