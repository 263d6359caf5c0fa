#include "qv/backend/deploy/deploy_journal_folders.hpp"

#include <algorithm>
#include <string>
#include <system_error>

#include "qv/platform/json/parse.hpp"
#include "qv/platform/json/write.hpp"
#include "qv/platform/log.hpp"
#include "qv/platform/system/atomic_file.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::backend {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDeployJournalFoldersLog = "qv_app::backend::real::vanilla";

bool is_real_folder(const fs::path& path) {
  std::error_code ec;
  auto status = fs::symlink_status(path, ec);
  return !ec && status.type() == fs::file_type::directory;
}

bool is_regular_file_no_follow(const fs::path& path) {
  std::error_code ec;
  auto status = fs::symlink_status(path, ec);
  return !ec && status.type() == fs::file_type::regular;
}

}  // namespace

// Only the journal's file itself is looked at without following a link; the way to it is the
// system's. Whether the folders on that way may be trusted is the deploy engine's to say when it
// opens the journal (a folder another user can change, or a link of theirs, is refused there).
bool is_deploy_journal_folder(const fs::path& folder) {
  const fs::path journal = folder / "journal";
  return is_regular_file_no_follow(journal / "deployed.json") || is_regular_file_no_follow(journal / "pending.json");
}

void scan_for_journal_folders(const fs::path& root, std::vector<fs::path>& out) {
  std::error_code ec;
  fs::directory_iterator it(root, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& entry = it->path();
    if (is_real_folder(entry) && is_deploy_journal_folder(entry)) out.push_back(entry);
  }
}

void remember_deploy_journal_folders(const fs::path& data_dir, const std::vector<core_types::StoredInstall>& installs) {
  if (installs.empty()) return;
  json::Array folders;
  folders.reserve(installs.size());
  for (const auto& install : installs) {
    std::string text = install.staging_root.string();
    if (!platform::is_valid_utf8(text)) {
      platform::log_warn(kDeployJournalFoldersLog, "could not remember the deploy journal folders",
                         {{"error", "a staging folder's path is not valid Unicode"}});
      return;
    }
    folders.emplace_back(std::move(text));
  }
  auto written = platform::write_file_atomic(data_dir / kDeployJournalsFile, json::to_pretty(json::JsonValue(std::move(folders))),
                                             "json.tmp");
  if (!written) {
    platform::log_warn(kDeployJournalFoldersLog, "could not remember the deploy journal folders", {{"error", written.error().message}});
  }
}

std::vector<fs::path> load_deploy_journal_folders(const fs::path& data_dir,
                                                  const std::optional<fs::path>& staging_root_override) {
  std::vector<fs::path> found;
  // The file holds an array of texts, or counts as empty.
  std::vector<fs::path> recorded;
  if (auto text = platform::read_file(data_dir / kDeployJournalsFile)) {
    if (auto value = json::parse(*text); value && value->is_array()) {
      for (const auto& entry : *value->as_array()) {
        const std::string* path = entry.as_string();
        if (path == nullptr) {
          recorded.clear();
          break;
        }
        recorded.emplace_back(*path);
      }
    }
  }
  for (auto& folder : recorded) {
    if (is_deploy_journal_folder(folder)) found.push_back(std::move(folder));
  }
  // Without an override there are no usual places to search: on Windows they are "QuorvelData" at
  // the root of each drive, and Linux has no drive roots; a library folder stands beside its game
  // folder instead (README, "On Linux"), so the recorded list is all there is.
  if (staging_root_override) {
    if (is_deploy_journal_folder(*staging_root_override)) found.push_back(*staging_root_override);
    scan_for_journal_folders(*staging_root_override, found);
  }
  // Linux file systems tell "Mods" from "mods": two such folders are two staging folders, so
  // duplicates are the same path written the same way. The first keeps its place and its text.
  std::vector<fs::path> unique;
  for (auto& folder : found) {
    const bool seen = std::any_of(unique.begin(), unique.end(),
                                  [&](const fs::path& kept) { return kept.native() == folder.native(); });
    if (!seen) unique.push_back(std::move(folder));
  }
  return unique;
}

}  // namespace qv::backend
