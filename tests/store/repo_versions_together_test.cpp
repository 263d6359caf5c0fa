// Many versions asked for at once are read for the whole install together; each record, each
// error and each warning must be the one that asking for the versions one at a time gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "qv/manifest/writers/manifest_text_writer.hpp"
#include "qv/manifest/writers/stored_records.hpp"
#include "qv/platform/log.hpp"
#include "repo_fixture.hpp"
#include "../support/log_line.hpp"

namespace qv::store::test {
namespace {

using core_types::LibraryRepo;

// Well past the counts from which they are read together and decoded side by side.
constexpr int kMods = 150;
constexpr int kVersions = 200;

std::string record_text(const LibraryRepo::SharedVersionRecord& record) {
  if (!record.version) return "none\n";
  const auto& v = *record.version;
  std::string out = fmt::format("{} {} {} {} {} {} {} {} {} {}\n", v.id, v.install_id, v.mod_ref.to_string(),
                                v.version.to_string(), manifest::write_manifest_json(v.manifest),
                                v.staging_path.string(), v.size, v.files_count,
                                v.remote_meta ? manifest::write_remote_meta(*v.remote_meta) : "-",
                                v.installed_at.time_since_epoch().count());
  if (record.files) {
    for (const auto& f : *record.files) {
      out += fmt::format("  {} {} {}\n", f.path, f.size, f.hash ? core_types::sha256_to_hex(*f.hash) : "-");
    }
  } else {
    out += "  no files\n";
  }
  return out;
}

// The answer to a list of ids, and the warnings logged while it was made.
std::string answer(LibraryRepo& repo, const std::vector<std::string>& ids, bool with_files, bool one_at_a_time) {
  platform::LogCapture capture;
  std::string out;
  if (one_at_a_time) {
    for (const auto& id : ids) {
      auto records = repo.shared_versions("i1", {id}, with_files);
      if (!records) {
        out = "error: " + error_text(records.error()) + "\n";  // a list with it answers its error alone
        break;
      }
      out += record_text(records->at(0));
    }
  } else {
    auto records = repo.shared_versions("i1", ids, with_files);
    if (records) {
      for (const auto& record : *records) out += record_text(record);
    } else {
      out += "error: " + error_text(records.error()) + "\n";
    }
  }
  for (const auto& r : capture.records()) {
    if (r.level >= platform::LogLevel::warn) out += "log: " + ::qv::testing::log_line(r) + "\n";
  }
  return out;
}

struct Case {
  const char* name;
  const char* planted;  // SQL run on the library first, or nothing
  const char* kept;     // a version read before the list, so that it is kept already
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class ManyVersionsTest : public RepoTest {
 protected:
  void SetUp() override {
    RepoTest::SetUp();
    ASSERT_TRUE(repo->save_install(install("i1", true)));
    ASSERT_TRUE(repo->save_install(install("i2")));
    // Mods of several versions each, installed at different times, with file lists of every
    // length (none among them), hashed and not.
    for (int m = 0; m < kMods; ++m) ASSERT_TRUE(repo->save_mod(mod("i1", mod_name(m))));
    for (int n = 0; n < kVersions; ++n) {
      auto v = version("i1", mod_name(n % kMods), fmt::format("v{:02}", n), fmt::format("{}.{}.0", 1 + n / kMods, n % 5),
                       time_at(10, n % 7, n % 60));
      v.size = 100 + n;
      v.files_count = n % 4;
      std::vector<core_types::StoredVersionFile> files;
      for (int f = 0; f < n % 4; ++f) {
        core_types::StoredVersionFile file{fmt::format("data/{}/file-{}.ini", n, 3 - f),
                                           static_cast<std::uint64_t>(f + n), std::nullopt};
        if (f % 2 == 0) file.hash = core_types::parse_sha256_hex(std::string(64, static_cast<char>('a' + f))).value();
        files.push_back(std::move(file));
      }
      ASSERT_TRUE(repo->save_version(v, files));
      if (n % 5 == 0) {
        core_types::RemoteMeta meta;
        meta.author = fmt::format("author {}", n);
        ASSERT_TRUE(repo->set_remote_meta("i1", v.id, meta));
      }
    }
    ASSERT_TRUE(repo->save_mod(mod("i2", "carol/skies")));
    ASSERT_TRUE(repo->save_version(version("i2", "carol/skies", "w1", "1.0.0"), {{"sky.ini", 8, std::nullopt}}));
  }

  static std::string mod_name(int m) { return fmt::format("owner{}/mod-{:03}", m % 3, m); }

  // Every version of the install, then one of another install, one that is not there and one
  // asked for twice.
  static std::vector<std::string> ids() {
    std::vector<std::string> out;
    for (int n = kVersions - 1; n >= 0; --n) out.push_back(fmt::format("v{:02}", n));
    out.push_back("w1");
    out.push_back("v-none");
    out.push_back("v07");
    return out;
  }
};

class VersionsTogetherTest : public ManyVersionsTest, public ::testing::WithParamInterface<Case> {};

TEST_P(VersionsTogetherTest, ManyVersionsAtOnceAnswerAsOneAtATime) {
  const Case& c = GetParam();
  if (c.planted) sql(c.planted);
  for (const bool with_files : {true, false}) {
    SCOPED_TRACE(with_files ? "with files" : "without files");
    auto read = [&](bool one_at_a_time) {
      StoreRepo fresh(db);
      if (c.kept) (void)fresh.shared_versions("i1", {c.kept}, with_files);
      return answer(fresh, ids(), with_files, one_at_a_time);
    };
    const std::string together = read(false);
    EXPECT_EQ(together, read(true));
    // The same inside a transaction, as a change of the load order reads them.
    {
      StoreRepo fresh(db);
      if (c.kept) (void)fresh.shared_versions("i1", {c.kept}, with_files);
      std::string in_transaction;
      ASSERT_TRUE(fresh.transaction([&](LibraryRepo& tx) -> core_types::CoreResult<void> {
        in_transaction = answer(tx, ids(), with_files, false);
        return {};
      }));
      EXPECT_EQ(in_transaction, together);
    }
    if (!c.planted) {
      // Every version is there, and read again from what is kept, the answer is the same.
      EXPECT_EQ(together.find("error"), std::string::npos) << together;
      std::size_t missing = 0;
      for (auto at = together.find("none\n"); at != std::string::npos; at = together.find("none\n", at + 1)) ++missing;
      EXPECT_EQ(missing, 2U) << together;  // the version of the other install, and the one not there
      StoreRepo fresh(db);
      const std::string first = answer(fresh, ids(), with_files, false);
      EXPECT_EQ(answer(fresh, ids(), with_files, false), first);
    }
  }
}

// Two callers asking at once on a repository that keeps nothing yet, as the page's first call and
// the start-up's reads meet after a start: each gets the answer of one caller alone.
TEST_P(VersionsTogetherTest, TwoCallersAtOnceGetTheAnswerOfOne) {
  const Case& c = GetParam();
  if (c.planted) sql(c.planted);
  auto records_text = [](LibraryRepo& repo, bool with_files) {
    auto records = repo.shared_versions("i1", ids(), with_files);
    if (!records) return "error: " + error_text(records.error());
    std::string out;
    for (const auto& record : *records) out += record_text(record);
    return out;
  };
  for (const bool with_files : {true, false}) {
    SCOPED_TRACE(with_files ? "with files" : "without files");
    std::string alone;
    {
      StoreRepo fresh(db);
      alone = records_text(fresh, with_files);
    }
    StoreRepo shared(db);
    std::string first, second;
    std::thread other([&] { first = records_text(shared, with_files); });
    second = records_text(shared, !with_files);
    other.join();
    EXPECT_EQ(first, alone);
    StoreRepo fresh(db);
    EXPECT_EQ(second, records_text(fresh, !with_files));
    EXPECT_EQ(records_text(shared, with_files), alone);
  }
}

// The list of every version of the install against the versions of each mod read in turn, mod
// after mod in the list's order.
TEST_P(VersionsTogetherTest, TheInstallsVersionsAnswerAsEachModsVersionsInTurn) {
  const Case& c = GetParam();
  std::vector<manifest::RefParts> order;
  {
    auto listed = repo->list_install_versions("i1");
    ASSERT_TRUE(listed);
    for (const auto& v : *listed) {
      if (order.empty() || order.back() != v.mod_ref) order.push_back(v.mod_ref);
    }
    ASSERT_EQ(order.size(), static_cast<std::size_t>(kMods));
  }
  if (c.planted) sql(c.planted);
  auto read = [&](bool in_turn) {
    StoreRepo fresh(db);
    if (c.kept) (void)fresh.shared_versions("i1", {c.kept}, false);
    platform::LogCapture capture;
    std::string out;
    if (in_turn) {
      for (const auto& mod_ref : order) {
        auto versions = fresh.list_versions("i1", mod_ref);
        if (!versions) {
          out = "error: " + error_text(versions.error()) + "\n";
          break;
        }
        for (const auto& v : *versions) out += record_text({std::make_shared<const core_types::StoredVersion>(v), nullptr});
      }
    } else {
      auto versions = fresh.shared_install_versions("i1");
      if (versions) {
        for (const auto& v : **versions) out += record_text({v, nullptr});
      } else {
        out = "error: " + error_text(versions.error()) + "\n";
      }
    }
    for (const auto& r : capture.records()) {
      if (r.level >= platform::LogLevel::warn) out += "log: " + ::qv::testing::log_line(r) + "\n";
    }
    return out;
  };
  EXPECT_EQ(read(false), read(true));
}

// A read ahead keeps what the list reads and logs nothing: the list after it (or the versions
// asked for one at a time) answers and logs as it does alone, and again as it does again.
TEST_P(VersionsTogetherTest, AfterAReadAheadTheListAnswersAndLogsAsAlone) {
  const Case& c = GetParam();
  if (c.planted) sql(c.planted);
  for (const bool with_files : {true, false}) {
    for (const bool one_at_a_time : {false, true}) {
      SCOPED_TRACE(fmt::format("{}, {}", with_files ? "with files" : "without files",
                               one_at_a_time ? "one at a time" : "together"));
      StoreRepo alone(db);
      if (c.kept) (void)alone.shared_versions("i1", {c.kept}, with_files);
      const std::string first = answer(alone, ids(), with_files, one_at_a_time);
      const std::string again = answer(alone, ids(), with_files, one_at_a_time);
      StoreRepo ahead(db);
      if (c.kept) (void)ahead.shared_versions("i1", {c.kept}, with_files);
      {
        platform::LogCapture capture;
        ahead.read_versions_ahead("i1", ids(), with_files);
        EXPECT_TRUE(capture.records().empty()) << ::qv::testing::log_line(capture.records().front());
      }
      EXPECT_EQ(answer(ahead, ids(), with_files, one_at_a_time), first);
      EXPECT_EQ(answer(ahead, ids(), with_files, one_at_a_time), again);
    }
  }
}

// A read ahead on one thread while the list is read on another, as the preview reads ahead while
// the page's other calls read: the list answers as alone, and each of the two reads logs the
// warnings a read alone logs, the read ahead none.
TEST_P(VersionsTogetherTest, AReadAheadBesideTheListLeavesEachReadItsWarnings) {
  const Case& c = GetParam();
  if (c.planted) sql(c.planted);
  auto warnings = [](const platform::LogCapture& capture) {
    std::vector<std::string> out;
    for (const auto& r : capture.records()) {
      if (r.level >= platform::LogLevel::warn) out.push_back(::qv::testing::log_line(r));
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  for (const bool with_files : {true, false}) {
    SCOPED_TRACE(with_files ? "with files" : "without files");
    std::string alone;
    std::vector<std::string> alone_warnings;
    {
      StoreRepo fresh(db);
      platform::LogCapture capture;
      alone = answer(fresh, ids(), with_files, false);
      alone_warnings = warnings(capture);
    }
    StoreRepo shared(db);
    platform::LogCapture capture;
    std::thread ahead([&] { shared.read_versions_ahead("i1", ids(), true); });
    const std::string listed = answer(shared, ids(), with_files, false);
    ahead.join();
    std::string rest = answer(shared, ids(), with_files, false);
    EXPECT_EQ(listed.substr(0, listed.find("log: ")), alone.substr(0, alone.find("log: ")));
    EXPECT_EQ(rest.substr(0, rest.find("log: ")), alone.substr(0, alone.find("log: ")));
    std::vector<std::string> twice = alone_warnings;
    twice.insert(twice.end(), alone_warnings.begin(), alone_warnings.end());
    std::sort(twice.begin(), twice.end());
    EXPECT_EQ(warnings(capture), twice);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, VersionsTogetherTest,
    ::testing::Values(
        Case{"as the repository writes them", nullptr, nullptr},
        Case{"one version kept already", nullptr, "v33"},
        Case{"remote metadata that can't be read",
             "UPDATE mod_version SET remote_meta_json = '{\"hasCode\":\"yes\"}' WHERE id IN ('v05', 'v40', 'v20')",
             nullptr},
        Case{"a manifest that can't be read", "UPDATE mod_version SET manifest_json = '{' WHERE id = 'v30'", nullptr},
        Case{"a version text that can't be read", "UPDATE mod_version SET version = 'x.y' WHERE id = 'v11'", nullptr},
        Case{"a file path against the rules", "UPDATE version_file SET path = '../out.ini' WHERE version_id = 'v42' AND path = 'data/42/file-3.ini'",
             nullptr},
        Case{"a file hash that is not hexadecimal", "UPDATE version_file SET hash = 'zz' WHERE version_id = 'v50'",
             nullptr},
        Case{"a file size that is no number", "UPDATE version_file SET size = 'big' WHERE version_id = 'v06'", nullptr},
        Case{"a mod row that can't be read", "UPDATE mod SET source = 'nowhere' WHERE slug = 'mod-007'", nullptr},
        // Mods of owner0 come first: v30's mod is met before v11's, v03's warning before both,
        // v05's and v40's after the first failing row.
        Case{"two rows that can't be read, with warnings before and after the first",
             "UPDATE mod_version SET version = 'x.y' WHERE id = 'v11';"
             "UPDATE mod_version SET manifest_json = '{' WHERE id = 'v30';"
             "UPDATE mod_version SET remote_meta_json = '{\"hasCode\":\"yes\"}' WHERE id IN ('v03', 'v05', 'v40')",
             nullptr}),
    [](const ::testing::TestParamInfo<Case>& info) { return "Case" + std::to_string(info.index); });

// What comes between a read ahead and the read that takes a version decides who logs the warning
// of its unreadable remote metadata, as it does without the read ahead: the first read of the row
// itself or of what was kept of it, once.
TEST_F(ManyVersionsTest, AWarningLeftByAReadAheadIsLoggedOnceByTheReadThatWouldHaveLoggedIt) {
  struct Case {
    const char* name;
    std::function<std::string(StoreRepo&)> between;  // what it answers
  };
  auto list_text = [](const core_types::CoreResult<LibraryRepo::SharedVersions>& versions) {
    return versions ? fmt::format("{} versions", (*versions)->size()) : "error: " + error_text(versions.error());
  };
  const std::vector<Case> cases{
      {"nothing", [](StoreRepo&) { return std::string(); }},
      {"the version asked for alone",
       [](StoreRepo& r) {
         auto v = r.get_version("i1", "v05");
         return v ? std::string(*v ? "v05" : "none") : "error: " + error_text(v.error());
       }},
      {"every version of the install listed",
       [&](StoreRepo& r) { return list_text(r.shared_install_versions("i1")); }},
      {"the metadata written again, readable",
       [](StoreRepo& r) {
         core_types::RemoteMeta meta;
         meta.author = "alice";
         auto written = r.set_remote_meta("i1", "v05", meta);
         return written ? std::string("written") : "error: " + error_text(written.error());
       }},
      {"a write of another connection",
       [this](StoreRepo&) {
         sql("UPDATE mod_version SET size = 7 WHERE id = 'v90'");
         return std::string("updated");
       }},
  };
  sql("UPDATE mod_version SET remote_meta_json = '{\"hasCode\":\"yes\"}' WHERE id IN ('v05', 'v40')");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = [&](bool read_ahead) {
      sql("UPDATE mod_version SET remote_meta_json = '{\"hasCode\":\"yes\"}' WHERE id IN ('v05', 'v40')");
      StoreRepo r(db);
      if (read_ahead) r.read_versions_ahead("i1", ids(), true);
      platform::LogCapture capture;
      std::string out = c.between(r) + "\n";
      for (const auto& record : capture.records()) out += "log: " + ::qv::testing::log_line(record) + "\n";
      out += answer(r, ids(), true, false);
      out += answer(r, ids(), false, true);
      return out;
    };
    const std::string without = run(false);
    EXPECT_EQ(run(true), without);
  }
}

}  // namespace
}  // namespace qv::store::test
