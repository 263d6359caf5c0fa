#include "qv/core_types/deploy/staging_root_check.hpp"

#include "qv/core_types/common/unsafe_folder.hpp"

namespace qv::core_types {

namespace fs = std::filesystem;

fs::path game_folder_parent(const fs::path& game_root) {
  fs::path game = game_root;
  if (game.has_relative_path() && game.filename().empty()) game = game.parent_path();  // a trailing "/"
  return game.has_relative_path() ? game.parent_path() : fs::path();
}

std::optional<std::string> unsafe_staging_root(const fs::path& staging_root, const fs::path& game_root) {
  static constexpr FolderRole kLibraryFolder{"The library folder", "what the app writes and deletes through it",
                                             "the library folder"};
  return unsafe_folder(staging_root, game_folder_parent(game_root), kLibraryFolder);
}

}  // namespace qv::core_types
