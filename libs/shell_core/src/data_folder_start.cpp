#include "qv/shell_core/data_folder_start.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "qv/platform/system/folder_owners.hpp"
#include "qv/platform/system/private_files.hpp"
#include "qv/platform/unicode.hpp"
#include "qv/shell_core/data_folder_check.hpp"

namespace qv::shell_core {

namespace fs = std::filesystem;

namespace {

// The entries directly in `folder`, links and other kinds left out (make_private passes them by),
// in name order.
std::vector<fs::path> entries_of(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind_error;
    const auto status = it->symlink_status(kind_error);
    if (!kind_error && (fs::is_regular_file(status) || fs::is_directory(status))) out.push_back(it->path());
  }
  std::ranges::sort(out);
  return out;
}

// What an earlier version left open to others, taken back; the refusal instead when the data
// folder itself stays open to them (its file system keeps fixed modes), before anything in it is
// touched.
std::expected<DataFolderStart, std::string> take_back_from_others(const StartupConfig& config) {
  std::vector<fs::path> entries{config.data_dir, config.logs_dir};
  for (auto& entry : entries_of(config.data_dir)) {
    if (entry != config.logs_dir) entries.push_back(std::move(entry));
  }
  for (auto& entry : entries_of(config.logs_dir)) {
    std::error_code ec;
    if (fs::is_regular_file(fs::symlink_status(entry, ec))) entries.push_back(std::move(entry));
  }
  DataFolderStart out;
  for (const auto& entry : entries) {
    auto made = platform::make_private(entry);
    // The user's data folder that could not be made private and is still open to others.
    if (entry == config.data_dir && !made && platform::open_to_others(entry))
      return std::unexpected(data_folder_kept_open(entry, DataFolderUse::start));
    if (!made) {
      out.not_made_private.emplace_back(platform::utf8_lossy(entry.native()), made.error().message());
      continue;
    }
    if (!*made) continue;
    const fs::path relative = entry.lexically_relative(config.data_dir);
    out.made_private.push_back(relative == "." ? std::string("the folder") : platform::utf8_lossy(relative.native()));
  }
  return out;
}

// A new folder of this user's alone for a run whose data folder was refused: in the temporary
// folder when that passes the folder rule, else in /tmp.
std::expected<fs::path, std::string> make_run_folder() {
  std::error_code ec;
  std::vector<fs::path> places;
  if (auto temp = fs::temp_directory_path(ec); !ec) places.push_back(std::move(temp));
  places.emplace_back("/tmp");
  std::string why = "no temporary folder";
  for (const auto& place : places) {
    std::string name = (place / "quorvel-run-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) {
      why = std::error_code(errno, std::generic_category()).message();
      continue;
    }
    if (auto unsafe = unsafe_data_folder(name, DataFolderUse::start)) {
      fs::remove(name, ec);
      why = *unsafe;
      continue;
    }
    return fs::path(name);
  }
  return std::unexpected("no private folder for this run: " + why);
}

}  // namespace

std::expected<DataFolderStart, std::string> open_data_folder(StartupConfig& config) {
  if (!config.data_dir_refusal) {
    if (const auto ec = platform::create_private_folders(config.data_dir)) {
      return std::unexpected("cannot create the data folder " + platform::utf8_lossy(config.data_dir.native()) + ": " +
                             ec.message());
    }
    config.data_dir_refusal = unsafe_data_folder(config.data_dir, DataFolderUse::start);
    if (!config.data_dir_refusal) {
      auto taken = take_back_from_others(config);
      if (taken) return taken;
      config.data_dir_refusal = std::move(taken.error());
    }
  }
  auto run_folder = make_run_folder();
  if (!run_folder) return std::unexpected(std::move(run_folder.error()));
  config.data_dir = std::move(*run_folder);
  config.logs_dir = config.data_dir / "logs";
  config.demo = false;
  return DataFolderStart{};
}

}  // namespace qv::shell_core
