#include "qv/game/identify.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "pe_builder.hpp"
#include "qv/platform/log.hpp"
#include "test_support.hpp"

namespace qv::game {
namespace {

using testing::PeBuilder;
using testing::PeSpec;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

TEST(PeVersion, ReadsFixedFileVersionNotProductVersion) {
    TempDir dir;
    for (bool pe32 : {false, true}) {
        PeSpec spec;
        spec.file_version = {{1, 0, 2904, 0}};
        spec.product_version = {7, 7, 7, 7};
        spec.pe32 = pe32;
        write_file(dir / "GTA6.exe", PeBuilder::build(spec));
        auto v = read_file_version(dir / "GTA6.exe");
        ASSERT_TRUE(v.has_value());
        ASSERT_TRUE(v->has_value());
        EXPECT_EQ(file_version_text(**v), "1.0.2904.0");
    }
}

TEST(PeVersion, MalformedFilesHaveNoVersion) {
    TempDir dir;
    PeSpec bad_signature;
    bad_signature.file_version = {{1, 2, 3, 4}};
    bad_signature.signature = 0x12345678;
    const std::string good = PeBuilder::build({.file_version = {{1, 2, 3, 4}}});
    std::string not_mz = good;
    not_mz[0] = 'X';
    std::string not_pe = good;
    not_pe[64] = 'X';
    std::string huge_lfanew = good;
    huge_lfanew[63] = '\x7f';
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"text", "just some text that is long enough to be read as a header, surely more than 64 bytes!!"},
        {"not MZ", not_mz},
        {"not PE", not_pe},
        {"e_lfanew past the end", huge_lfanew},
        {"no resource", PeBuilder::build({})},
        {"bad fixed info signature", PeBuilder::build(bad_signature)},
        {"truncated version data", good.substr(0, good.size() - 45)},
    };
    for (const auto& [name, bytes] : cases) {
        write_file(dir / "x.exe", bytes);
        auto v = read_file_version(dir / "x.exe");
        ASSERT_TRUE(v.has_value()) << name;
        EXPECT_FALSE(v->has_value()) << name;
    }
}

TEST(PeVersion, MissingFileIsAnError) {
    TempDir dir;
    EXPECT_FALSE(read_file_version(dir / "missing.exe").has_value());
}

TEST(Sha256File, EmptyAndMultiBlock) {
    TempDir dir;
    write_file(dir / "empty", "");
    auto empty = sha256_file(dir / "empty");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->second, 0u);
    EXPECT_EQ(sha256_hex(empty->first), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

    write_file(dir / "big", std::string((1u << 20) + 3, 'a'));
    auto big = sha256_file(dir / "big");
    ASSERT_TRUE(big);
    EXPECT_EQ(big->second, (1u << 20) + 3);
}

class IdentifyTest : public ::testing::Test {
protected:
    TempDir dir;
    IdentifyCache cache;
    platform::LogCapture logs;
};

TEST_F(IdentifyTest, VersionDigestAndCacheBySizeAndTime) {
    const fs::path exe = dir / "GTA6.exe";
    write_file(exe, PeBuilder::build({.file_version = {{1, 0, 2904, 0}}}));
    auto first = identify_executable(cache, exe);
    ASSERT_TRUE(first) << first.error().text();
    EXPECT_EQ(first->version, "1.0.2904.0");
    EXPECT_EQ(first->exe, exe);
    EXPECT_TRUE(logs.has_message("identified game executable"));

    // Unchanged: the cached identity comes back without reading the file. Swap the content for
    // another of the same size and time to see that nothing was read.
    const auto time = fs::last_write_time(exe);
    write_file(exe, PeBuilder::build({.file_version = {{2, 0, 0, 0}}}));
    fs::last_write_time(exe, time);
    logs.clear();
    auto second = identify_executable(cache, exe);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->version, "1.0.2904.0");
    EXPECT_FALSE(logs.has_message("identified game executable"));

    // Touched: read and hashed again.
    fs::last_write_time(exe, time + std::chrono::seconds(5));
    auto third = identify_executable(cache, exe);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->version, "2.0.0.0");
    EXPECT_NE(third->sha256, first->sha256);
}

// Keyed by the lower-cased path text, separators as given: another letter case shares the entry
// (but is another file here, told apart by its inode), a backslash is no separator.
TEST_F(IdentifyTest, CacheKeyIsTheLowerCasedPathText) {
    const fs::path exe = dir / "GTA6.exe";
    write_file(exe, PeBuilder::build({.file_version = {{1, 0, 0, 0}}}));
    ASSERT_TRUE(identify_executable(cache, exe));
    EXPECT_EQ(cache.size(), 1u);

    const fs::path upper = dir.path().string() + "/gta6.EXE";
    write_file(upper, PeBuilder::build({.file_version = {{2, 0, 0, 0}}}));
    fs::last_write_time(upper, fs::last_write_time(exe));
    auto other = identify_executable(cache, upper);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->version, "2.0.0.0");
    EXPECT_EQ(cache.size(), 1u);

    fs::create_directories(dir / "x");
    write_file(dir / "x" / "GTA6.exe", PeBuilder::build({.file_version = {{3, 0, 0, 0}}}));
    write_file(dir.path().string() + "/x\\GTA6.exe", PeBuilder::build({.file_version = {{4, 0, 0, 0}}}));
    auto slash = identify_executable(cache, dir / "x" / "GTA6.exe");
    auto backslash = identify_executable(cache, dir.path().string() + "/x\\GTA6.exe");
    ASSERT_TRUE(slash && backslash);
    EXPECT_EQ(slash->version, "3.0.0.0");
    EXPECT_EQ(backslash->version, "4.0.0.0");
    EXPECT_EQ(cache.size(), 3u);
}

TEST_F(IdentifyTest, UnreadableVersionWarnsButStillHashes) {
    PeSpec spec;
    spec.file_version = {{1, 0, 0, 0}};
    spec.raw_offset = 0x100000;  // the resource section lies beyond the end of the file
    spec.truncate_after_headers = true;
    const fs::path exe = dir / "GTA6.exe";
    write_file(exe, PeBuilder::build(spec));
    auto id = identify_executable(cache, exe);
    ASSERT_TRUE(id);
    EXPECT_FALSE(id->version);
    EXPECT_TRUE(logs.has_message("could not read version resource"));

    // Not a PE file: digest, no version, no warning.
    logs.clear();
    write_file(dir / "plain.exe", "hello");
    id = identify_executable(cache, dir / "plain.exe");
    ASSERT_TRUE(id);
    EXPECT_FALSE(id->version);
    EXPECT_EQ(id->bytes_hashed, 5u);
    EXPECT_FALSE(logs.has_message("could not read version resource"));
}

TEST_F(IdentifyTest, MissingFileIsIoNamingThePath) {
    auto id = identify_executable(cache, dir / "nope.exe");
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error().kind(), GameError::Kind::Io);
    EXPECT_NE(id.error().text().find("I/O error at " + (dir / "nope.exe").string() + ": "), std::string::npos);
    EXPECT_EQ(cache.size(), 0u);
}

}  // namespace
}  // namespace qv::game
