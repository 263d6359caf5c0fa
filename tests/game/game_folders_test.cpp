#include "qv/game/game_folders.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include "test_support.hpp"

namespace qv::game {
namespace {

using testing::FakeEnv;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

TEST(DocumentsDir, TemplatesBelowDocuments) {
    TempDir dir;
    FakeEnv env;
    env.folders[KnownFolder::Documents] = dir / "Documents";
    fs::create_directories(dir / "Documents/Rockstar Games/GTA VI");
    fs::create_directories(dir / "elsewhere");
    fs::create_directory_symlink(dir / "elsewhere", dir / "Documents/linked");

    auto roots = [](std::optional<std::string> documents) {
        gsd::doc::RootDefs defs;
        defs["game"].path = "{gameRoot}";
        if (documents) defs["documents"].path = *documents;
        return defs;
    };
    EXPECT_EQ(resolve_documents_dir(env, roots("{documents}")), dir / "Documents");
    EXPECT_EQ(resolve_documents_dir(env, roots("{documents}/Rockstar Games\\GTA VI/")),
              dir / "Documents/Rockstar Games/GTA VI");
    for (const char* none : {"{documents}/Rockstar Games/../x", "{documents}/./GTA VI", "{documents}/C:x",
                             "{documents}/Missing", "{documents}/linked", "{appData}/x", "{docu"}) {
        EXPECT_FALSE(resolve_documents_dir(env, roots(none))) << none;
    }
    EXPECT_FALSE(resolve_documents_dir(env, roots(std::nullopt)));
    FakeEnv no_documents;
    EXPECT_FALSE(resolve_documents_dir(no_documents, roots("{documents}")));
}

TEST(ModDataDir, BesideTheInstall) {
    const std::pair<const char*, const char*> cases[] = {
        {"//srv/games/GTA", "//srv/games/QuorvelData"},  // no share prefix on Linux
        {"/mnt/D:/Games/GTA", "/mnt/D:/Games/QuorvelData"},
        {"/home/u/Games/GTA VI", "/home/u/Games/QuorvelData"},
        {"/home/u/Games/GTA VI/", "/home/u/Games/QuorvelData"},
        {"/", "/QuorvelData"},
    };
    for (const auto& [install, expected] : cases) {
        EXPECT_EQ(default_mod_data_dir(install).string(), expected) << install;
    }
}

TEST(LogTail, OffsetsAndLimits) {
    TempDir dir;
    const fs::path log = dir / "log";
    std::string content(2u << 20, 'x');
    for (std::size_t i = 0; i < content.size(); i += 4096) content[i] = 'y';
    write_file(log, content);
    auto open = [&] { return UniqueFd(::open(log.c_str(), O_RDONLY | O_CLOEXEC)); };

    // 2 MiB log, the first 1 MiB from before the run, limit 512 KiB: the last 512 KiB.
    auto tail = read_log_tail(open(), 1u << 20, kLogTailLimit);
    ASSERT_TRUE(tail);
    EXPECT_EQ(*tail, content.substr(content.size() - kLogTailLimit));
    // The run's part is smaller than the limit.
    tail = read_log_tail(open(), content.size() - 10, kLogTailLimit);
    EXPECT_EQ(*tail, content.substr(content.size() - 10));
    // Captured output: from 0, at most 64 KiB.
    tail = read_log_tail(open(), 0, kOutputTailLimit);
    EXPECT_EQ(tail->size(), kOutputTailLimit);
    // A log that shrank below the recorded offset, and an empty file: no text.
    EXPECT_FALSE(read_log_tail(open(), content.size() + 100, kLogTailLimit));
    write_file(log, "");
    EXPECT_FALSE(read_log_tail(open(), 0, kOutputTailLimit));
    EXPECT_FALSE(read_log_tail(UniqueFd(), 0, kOutputTailLimit));

    write_file(log, "ok \xFF");
    EXPECT_EQ(read_log_tail(open(), 0, kOutputTailLimit), "ok \xEF\xBF\xBD");
}

}  // namespace
}  // namespace qv::game
