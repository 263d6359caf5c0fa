#include "qv/game/larp_files.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"
#include "../support/test_data_dir.hpp"

namespace qv::game {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

const fs::path kData = qv::testing::test_data_dir() / "game/larp";

std::vector<Field> fields_of(LarpConfigFile file) {
    std::vector<Field> out;
    for (auto& f : load_larp_schema()) {
        if (f.file == file) out.push_back(std::move(f));
    }
    return out;
}

TEST(LarpIni, GoldenOptionsRewrite) {
    const std::string old_text = read_file(kData / "options.ini");
    const std::string written =
        write_larp_ini(old_text, {{"frame_rate", "40"}, {"stream_budget", "default"}}, fields_of(LarpConfigFile::Options));
    EXPECT_EQ(written, read_file(kData / "options.expected.ini"));
}

TEST(LarpIni, GoldenSettingsRewriteAndInsert) {
    const std::string old_text = read_file(kData / "settings.ini");
    const LarpValues values{{"picture.language", "de"},
                            {"picture.upscaler", "fsr"},
                            {"picture.gamma", "12"},
                            {"picture.frame_rate", "60"},
                            {"layer.pipeline_cache_dir", "/tmp/cache"}};
    EXPECT_EQ(write_larp_ini(old_text, values, fields_of(LarpConfigFile::Settings)),
              read_file(kData / "settings.expected.ini"));
}

TEST(LarpIni, LineEndingsMarksAndTopInsertion) {
    const auto options = fields_of(LarpConfigFile::Options);
    EXPECT_EQ(write_larp_ini("a = 1\nb = 2", {}, options), "a = 1\nb = 2\n");
    EXPECT_EQ(write_larp_ini("a = 1\r\nb = 2\r\n", {}, options), "a = 1\r\nb = 2\r\n");
    EXPECT_EQ(write_larp_ini("\xEF\xBB\xBF\xEF\xBB\xBF" "a = 1\n", {}, options), "\xEF\xBB\xBF" "a = 1\n");
    EXPECT_EQ(write_larp_ini("", {}, options), "\n");
    EXPECT_EQ(write_larp_ini("[s]\nx = 1\n", {{"frame_rate", "30"}}, options), "frame_rate = 30\n[s]\nx = 1\n");
    EXPECT_EQ(write_larp_ini("frame_rate = 60 ; fps\n", {{"frame_rate", "30"}}, options), "frame_rate = 30 ; fps\n");
    // A new file: every default, with the given value in place.
    const auto merged = merge_larp_values(larp_defaults(options), {{"stream_budget", "512"}});
    EXPECT_EQ(write_larp_ini("", merged, options), "stream_budget = 512\nframe_rate = 60\n");
}

TEST(LarpIni, Reading) {
    auto values = parse_larp_ini("\xEF\xBB\xBF[picture]\r\nlanguage = en ; note\n[ spaced ]\nx=1\n[]\nframe_rate=60\n#c=d\n");
    ASSERT_TRUE(values) << values.error().text();
    EXPECT_EQ(*values, (LarpValues{{"picture.language", "en"}, {" spaced .x", "1"}, {"frame_rate", "60"}}));
    auto dup = parse_larp_ini("a=1\na=2\n");
    ASSERT_FALSE(dup);
    EXPECT_EQ(dup.error().text(), "Duplicate configuration key: a");
    EXPECT_TRUE(parse_larp_ini("a=1\n[s]\na=2\n"));
}

TEST(LarpFilesOnDisk, BoundedRead) {
    TempDir dir;
    write_file(dir / "ok.ini", std::string(kLarpFileLimit, 'a'));
    auto ok = read_larp_file(dir / "ok.ini");
    ASSERT_TRUE(ok && *ok);
    EXPECT_EQ((*ok)->size(), kLarpFileLimit);
    write_file(dir / "big.ini", std::string(kLarpFileLimit + 1, 'a'));
    fs::create_directories(dir / "folder.ini");
    write_file(dir / "latin1.ini", "caf\xE9");
    const std::pair<const char*, const char*> refused[] = {
        {"big.ini", "LARP configuration must be a regular file under 256 KiB."},
        {"folder.ini", "LARP configuration must be a regular file under 256 KiB."},
        {"latin1.ini", "LARP configuration is not UTF-8."},
    };
    for (const auto& [name, text] : refused) {
        auto r = read_larp_file(dir / name);
        ASSERT_FALSE(r) << name;
        EXPECT_EQ(r.error().text(), text);
    }
    auto missing = read_larp_file(dir / "missing.ini");
    ASSERT_TRUE(missing);
    EXPECT_FALSE(*missing);
}

TEST(LarpFilesOnDisk, ResolverRefusesLinksAndEscapes) {
    TempDir dir;
    const fs::path root = fs::canonical(dir.path()) / "larp";
    fs::create_directories(root);
    auto ok = resolve_larp_path(root, "7952987A/settings.ini", true);
    ASSERT_TRUE(ok) << ok.error().text();
    EXPECT_EQ(*ok, root / "7952987A/settings.ini");
    EXPECT_TRUE(fs::is_directory(root / "7952987A"));

    write_file(dir / "elsewhere.ini", "x");
    fs::create_symlink(dir / "elsewhere.ini", root / "options.ini");
    auto link = resolve_larp_path(root, "options.ini", false);
    ASSERT_FALSE(link);
    EXPECT_EQ(link.error().text(), "LARP configuration cannot use a junction or symlink.");

    for (const char* bad : {"../x.ini", "./x.ini", "a/../x.ini", "/x.ini", "\\x.ini", "C:x"}) {
        auto r = resolve_larp_path(root, bad, false);
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error().text(), "Invalid LARP path") << bad;
    }
    // Repeated and trailing separators, of either kind, separate nothing.
    for (const char* loose : {"a//b", "a\\\\b", "a/b/", "a\\/b"}) {
        auto r = resolve_larp_path(root, loose, false);
        ASSERT_TRUE(r) << loose << ": " << r.error().text();
        EXPECT_EQ(*r, root / "a" / "b") << loose;
    }

    // A base written otherwise than its canonical form, once it exists.
    fs::create_directory_symlink(root, dir / "alias");
    auto alias = resolve_larp_path(dir / "alias", "options.ini", false);
    ASSERT_FALSE(alias);
    EXPECT_EQ(alias.error().text(), "LARP configuration cannot use a junction or symlink.");

    // A root that does not exist yet resolves and its files read as missing.
    auto future = resolve_larp_path(root / "not/yet", "controls.ini", false);
    ASSERT_TRUE(future);
    EXPECT_FALSE(*read_larp_file(*future));
}

}  // namespace
}  // namespace qv::game
