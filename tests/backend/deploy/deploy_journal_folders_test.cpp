// The deploy journal folders file against real folders: its exact form, what counts as a journal
// folder, and the checks that keep a read to the folders the program itself recorded.
#include <algorithm>

#include <gtest/gtest.h>

#include "../../store/temp_dir.hpp"
#include "qv/backend/deploy/deploy_journal_folders.hpp"
#include "qv/platform/json/write.hpp"
#include "qv/platform/log.hpp"

namespace qv::backend {
namespace {
namespace fs = std::filesystem;
using store::test::read_file;
using store::test::TempDir;
using store::test::write_file;

core_types::StoredInstall install_at(const fs::path& staging) {
  core_types::StoredInstall install;
  install.id = staging.filename().string();
  install.staging_root = staging;
  return install;
}

// A staging folder with a journal holding the named files.
fs::path make_journal(const fs::path& folder, std::initializer_list<const char*> files = {"deployed.json"}) {
  fs::create_directories(folder / "journal");
  for (const char* name : files) write_file(folder / "journal" / name, "{}");
  return folder;
}

class JournalFolders : public ::testing::Test {
 protected:
  fs::path data() const { return dir / "data"; }
  void SetUp() override { fs::create_directories(data()); }
  void record(const std::vector<fs::path>& folders) {
    std::vector<core_types::StoredInstall> installs;
    for (const auto& f : folders) installs.push_back(install_at(f));
    remember_deploy_journal_folders(data(), installs);
  }
  TempDir dir;
};

TEST_F(JournalFolders, TwoInstallsGiveExactlyFourLines) {
  record({"/srv/a \"x\"", "/mnt/mods"});
  EXPECT_EQ(read_file(data() / "deploy-journals.json"), "[\n  \"/srv/a \\\"x\\\"\",\n  \"/mnt/mods\"\n]");
  EXPECT_FALSE(fs::exists(data() / "deploy-journals.json.tmp"));
}

TEST_F(JournalFolders, NoInstallsLeaveTheFileUntouched) {
  write_file(data() / "deploy-journals.json", "[\"/kept\"]");
  record({});
  EXPECT_EQ(read_file(data() / "deploy-journals.json"), "[\"/kept\"]");
}

TEST_F(JournalFolders, AFailedWriteIsLoggedAndKeepsTheOldFile) {
  platform::LogCapture log;
  remember_deploy_journal_folders(dir / "missing" / "data", {install_at("/x")});
  EXPECT_TRUE(log.has_message("could not remember the deploy journal folders"));
  const std::string bad("/x/\xff");
  log.clear();
  write_file(data() / "deploy-journals.json", "[]");
  record({"/ok", bad});
  EXPECT_TRUE(log.has_message("could not remember the deploy journal folders"));
  EXPECT_EQ(read_file(data() / "deploy-journals.json"), "[]");
}

TEST_F(JournalFolders, WhatCountsAsAJournalFolder) {
  const fs::path deployed = make_journal(dir / "deployed");
  const fs::path pending_only = make_journal(dir / "pending", {"pending.json"});
  const fs::path empty = make_journal(dir / "empty", {});
  fs::create_directories(dir / "as-folder" / "journal" / "deployed.json");
  fs::create_directories(dir / "linked-file" / "journal");
  fs::create_symlink(deployed / "journal" / "deployed.json", dir / "linked-file" / "journal" / "deployed.json");
  fs::create_directories(dir / "linked-journal");
  fs::create_directory_symlink(deployed / "journal", dir / "linked-journal" / "journal");
  fs::create_directory_symlink(deployed, dir / "linked-folder");
  fs::create_directories(dir / "real");
  fs::create_directory_symlink(dir / "real", dir / "via-link");
  make_journal(dir / "real" / "inside");

  struct Case {
    fs::path folder;
    bool expected;
  } cases[] = {
      {deployed, true},
      {pending_only, true},
      {empty, false},
      {dir / "as-folder", false},
      {dir / "linked-file", false},
      // Only the journal's file is looked at without following a link: a folder on the way to it
      // may be a link, as a home folder reached through one is.
      {dir / "linked-journal", true},
      {dir / "linked-folder", true},
      {dir / "via-link" / "inside", true},
      {dir / "real" / "inside", true},
      {dir / "real" / ".." / "deployed", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_deploy_journal_folder(c.folder), c.expected) << c.folder;
}

TEST_F(JournalFolders, ALoadKeepsTheRecordedFoldersThatAreStillJournals) {
  const fs::path a = make_journal(dir / "a");
  const fs::path pending = make_journal(dir / "b", {"pending.json"});
  const fs::path gone = dir / "gone";
  const fs::path linked = dir / "linked";
  fs::create_directories(linked / "journal");
  fs::create_symlink(a / "journal" / "deployed.json", linked / "journal" / "deployed.json");
  // A library under a home folder that is itself a link (as /home is on some systems).
  make_journal(dir / "var-home" / "lib");
  fs::create_directory_symlink(dir / "var-home", dir / "home");
  const fs::path via_home = dir / "home" / "lib";
  record({a, gone, pending, linked, via_home, a});
  EXPECT_EQ(load_deploy_journal_folders(data(), std::nullopt), (std::vector<fs::path>{a, pending, via_home}));
}

// Duplicates are entries written the same way: the first keeps its place and its text, and the
// same folder written another way is another entry.
TEST_F(JournalFolders, ADuplicateIsTheSameTextAndTheFirstStaysAsWritten) {
  const fs::path a = make_journal(dir / "a");
  const fs::path b = make_journal(dir / "b");
  const fs::path a_again = dir / "." / "a";
  record({a_again, b, a, a_again, b});
  EXPECT_EQ(load_deploy_journal_folders(data(), std::nullopt), (std::vector<fs::path>{a_again, b, a}));
}

TEST_F(JournalFolders, UnreadableContentCountsAsEmpty) {
  for (const char* text : {"not json", "{\"a\": 1}", "[1, null, \"\"]", ""}) {
    write_file(data() / "deploy-journals.json", text);
    EXPECT_TRUE(load_deploy_journal_folders(data(), std::nullopt).empty()) << text;
  }
}

TEST_F(JournalFolders, AnArrayThatIsNotAllTextsCountsAsEmpty) {
  // Only the program writes the file, and it writes texts alone: any other entry means the file is
  // not its own, and none of its entries is taken, a real journal folder among them neither.
  const fs::path a = make_journal(dir / "a");
  std::string quoted;
  json::write_string(a.string(), quoted);
  for (const std::string& text : {"[" + quoted + ", 1]", "[null, " + quoted + "]", "[" + quoted + ", [" + quoted + "]]"}) {
    write_file(data() / "deploy-journals.json", text);
    EXPECT_TRUE(load_deploy_journal_folders(data(), std::nullopt).empty()) << text;
  }
  write_file(data() / "deploy-journals.json", "[" + quoted + "]");
  EXPECT_EQ(load_deploy_journal_folders(data(), std::nullopt), (std::vector<fs::path>{a}));
}

TEST_F(JournalFolders, AJournalOutsideTheRecordedFoldersIsNeverFound) {
  const fs::path recorded = make_journal(dir / "recorded");
  record({recorded});
  // Journals the program never recorded, beside the recorded folder, under it and in the data folder.
  make_journal(dir / "stray");
  make_journal(recorded / "nested");
  make_journal(data() / "QuorvelData" / "x");
  EXPECT_EQ(load_deploy_journal_folders(data(), std::nullopt), (std::vector<fs::path>{recorded}));
}

TEST_F(JournalFolders, TheOverrideAndItsImmediateSubfoldersCount) {
  const fs::path root = make_journal(dir / "override");
  const fs::path child = make_journal(root / "game1");
  make_journal(root / "game1" / "deeper");
  make_journal(dir / "elsewhere");
  fs::create_directory_symlink(dir / "elsewhere", root / "link");
  // "Mods" and "mods" are two folders on this file system; both stay.
  const fs::path upper = make_journal(root / "Mods");
  const fs::path lower = make_journal(root / "mods");
  record({child});
  auto found = load_deploy_journal_folders(data(), root);
  ASSERT_GE(found.size(), 2u);
  EXPECT_EQ(found[0], child);
  EXPECT_EQ(found[1], root);
  std::sort(found.begin() + 2, found.end());
  EXPECT_EQ(std::vector<fs::path>(found.begin() + 2, found.end()), (std::vector<fs::path>{upper, lower}));
}

}  // namespace
}  // namespace qv::backend
