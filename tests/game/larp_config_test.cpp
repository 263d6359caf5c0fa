#include <stdexcept>

#include "qv/game/larp_config.hpp"

#include <gtest/gtest.h>

#include "qv/game/larp_nerr.hpp"
#include "test_support.hpp"

namespace qv::game {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

std::string error_of(const auto& r) { return r ? "ok" : r.error().text(); }

TEST(LarpLayout, LocatingTheDistribution) {
    TempDir dir;
    const fs::path pkg = fs::canonical(dir.path()) / "pkg";
    write_file(pkg / "LARP-NERR.EXE", "MZ");
    write_file(pkg / "bin/x64/larp.exe", "MZ");
    auto root = locate_larp_runtime(pkg / "LARP-NERR.EXE");
    ASSERT_TRUE(root) << root.error().text();
    EXPECT_EQ(*root, pkg);  // the launcher program is a marker (case aside, it is "larp-nerr.exe" on Windows)

    write_file(pkg / "bin/larp.exe", "MZ");
    EXPECT_EQ(error_of(locate_larp_runtime(pkg / "LARP-NERR.EXE")), "Several LARP runtimes found. Select the larp.exe to use.");
    fs::remove_all(pkg / "bin");
    EXPECT_EQ(error_of(locate_larp_runtime(pkg / "LARP-NERR.EXE")),
              "No larp.exe found. Extract the complete LARP package first.");

    const fs::path plain = fs::canonical(dir.path()) / "plain";
    write_file(plain / "bin/larp.exe", "MZ");
    EXPECT_EQ(*locate_larp_runtime(plain / "bin/larp.exe"), plain);  // no marker: the parent of "bin"
    write_file(plain / "bin/game-dir.txt", "x\n");
    EXPECT_EQ(*locate_larp_runtime(plain / "bin/larp.exe"), plain / "bin");
    write_file(plain / "other.exe", "MZ");
    EXPECT_EQ(error_of(locate_larp_runtime(plain / "other.exe")),
              "Select larp.exe or larp-nerr.exe from the complete LARP package.");
}

TEST(LarpLayout, LarpNerrFoldersFromLauncherIni) {
    TempDir dir;
    const fs::path base = fs::canonical(dir.path());
    const fs::path root = base / "pkg";
    write_file(root / "larp-nerr.exe", "MZ");
    write_file(root / "larp.exe", "MZ");
    const fs::path local = base / "local";
    fs::create_directories(root / "mydata");
    fs::create_directories(base / "outside");
    auto data_dir_with = [&](const std::string& line) {
        write_file(local / "larp-nerr/launcher.ini", line + "\ncache_dir=none\n");
        return larp_layout_from_root(root, local);
    };
    auto layout = data_dir_with("data_dir=" + (root / "mydata").string());
    ASSERT_TRUE(layout) << layout.error().text();
    EXPECT_TRUE(layout->larp_nerr);
    EXPECT_EQ(layout->data_dir, root / "mydata");
    EXPECT_EQ(layout->cache_dir, root / "cache");
    EXPECT_EQ(data_dir_with(" data_dir=" + (root / "mydata").string())->data_dir, root / "data");  // key not trimmed
    EXPECT_EQ(data_dir_with("data_dir=" + (root / "missing").string())->data_dir, root / "data");
    EXPECT_EQ(data_dir_with("data_dir=relative")->data_dir, root / "data");
    // Any existing absolute folder is used as written, outside the distribution or through a link;
    // the settings file below a linked folder is refused where it is read, not the whole layout.
    EXPECT_EQ(data_dir_with("data_dir=" + (base / "outside").string())->data_dir, base / "outside");
    fs::create_directory_symlink(base / "outside", root / "link");
    EXPECT_EQ(data_dir_with("data_dir=" + (root / "link").string())->data_dir, root / "link");
    EXPECT_EQ(error_of(load_larp_options(root / "larp.exe", local)), "LARP configuration cannot use a junction or symlink.");
    fs::create_directories(local / "larp-nerr/data");
    EXPECT_EQ(data_dir_with("data_dir=" + (local / "larp-nerr/data").string())->data_dir, local / "larp-nerr/data");
    EXPECT_EQ(larp_layout_from_root(root, std::nullopt)->data_dir, root / "data");
}

TEST(LarpNerrDialect, ReadAndWrite) {
    const std::string text =
        "\xEF\xBB\xBF[picture]\r\nUpscaler = fsr\r\ngamma = 1\r\n; comment\r\ngamma=2 ; two\r\ngamma = 3\r\nother = x\r\n";
    const auto read = read_nerr_settings(text);
    EXPECT_EQ(read.at("Upscaler"), "fsr");
    EXPECT_EQ(read.at("gamma"), "3");

    const auto fields = larp_fields_for_variant(true);
    const std::string written =
        write_nerr_settings(text, {{"picture.upscaler", "dlss"}, {"picture.gamma", "7"}, {"picture.reflex", "on"},
                                   {"picture.first_person", "off"}},
                            fields);
    EXPECT_EQ(written,
              "[picture]\r\nupscaler = dlss\r\n; comment\r\ngamma = 7\r\nother = x\r\nfirst_person = off\r\nreflex = on\r\n");
    EXPECT_EQ(write_nerr_settings("", {{"picture.gamma", "7"}}, fields), "gamma = 7\n");
}

// A byte-order mark belongs to the first line for the reader, as for the launcher: the first key
// is not found by its bare name. The writer skips the mark and writes none.
TEST(LarpNerrDialect, ByteOrderMarkStaysWithTheFirstLine) {
    const std::string text = "\xEF\xBB\xBFgamma = 4\r\nother = x\r\n";
    const auto read = read_nerr_settings(text);
    EXPECT_EQ(read, (std::map<std::string, std::string>{{"\xEF\xBB\xBFgamma", "4"}, {"other", "x"}}));
    const auto written = write_nerr_settings(text, {{"picture.gamma", "7"}}, larp_fields_for_variant(true));
    EXPECT_EQ(written, "gamma = 7\r\nother = x\r\n");
    EXPECT_EQ(read_nerr_settings(written), (std::map<std::string, std::string>{{"gamma", "7"}, {"other", "x"}}));
}

class LarpConfigTest : public ::testing::Test {
protected:
    LarpConfigTest() {
        root = fs::canonical(dir.path()) / "larp";
        write_file(root / "larp.exe", "MZ");
        write_file(root / "BUILD.txt", "1");
        program = root / "larp.exe";
    }
    LarpConfigView load() {
        auto view = load_larp_options(program, std::nullopt);
        EXPECT_TRUE(view) << view.error().text();
        return view ? *view : LarpConfigView{};
    }
    const LarpConfigDocument& doc(const LarpConfigView& v, LarpConfigFile f) {
        for (const auto& d : v.documents) {
            if (d.file == f) return d;
        }
        throw std::runtime_error("no document");
    }
    TempDir dir;
    fs::path root;
    fs::path program;
};

TEST_F(LarpConfigTest, LoadWithoutFiles) {
    const auto view = load();
    EXPECT_EQ(view.root, root.string());
    EXPECT_FALSE(view.game_directory);
    ASSERT_EQ(view.documents.size(), 3u);
    const auto& options = doc(view, LarpConfigFile::Options);
    EXPECT_FALSE(options.exists);
    EXPECT_EQ(options.revision, larp_file_revision(root / "options.ini", std::nullopt));
    EXPECT_EQ(options.fields[0].value, "60");
    EXPECT_EQ(doc(view, LarpConfigFile::Settings).path, (root / "data/7952987A/settings.ini").string());
}

TEST_F(LarpConfigTest, SaveCreatesBacksUpOnceAndRefusesStaleRevisions) {
    // A missing file is created whole.
    auto view = load();
    auto saved = save_larp_config(program, std::nullopt,
                                  {LarpConfigFile::Options, doc(view, LarpConfigFile::Options).revision, {{"frame_rate", "40"}}});
    ASSERT_TRUE(saved) << saved.error().text();
    EXPECT_EQ(read_file(root / "options.ini"), "stream_budget = default\nframe_rate = 40\n");
    EXPECT_FALSE(fs::exists(root / "options.ini.qv6-backup"));
    EXPECT_EQ(doc(*saved, LarpConfigFile::Options).fields[0].value, "40");

    // First save of an existing file: backup of the old content, made once.
    const std::string before = read_file(root / "options.ini");
    saved = save_larp_config(program, std::nullopt,
                             {LarpConfigFile::Options, doc(*saved, LarpConfigFile::Options).revision, {{"frame_rate", "30"}}});
    ASSERT_TRUE(saved) << saved.error().text();
    EXPECT_EQ(read_file(root / "options.ini.qv6-backup"), before);
    saved = save_larp_config(program, std::nullopt,
                             {LarpConfigFile::Options, doc(*saved, LarpConfigFile::Options).revision, {{"frame_rate", "60"}}});
    ASSERT_TRUE(saved);
    EXPECT_EQ(read_file(root / "options.ini.qv6-backup"), before);

    // Changed on disk since the load: nothing written.
    const std::string stale = doc(*saved, LarpConfigFile::Options).revision;
    write_file(root / "options.ini", "frame_rate = 30\n");
    auto refused = save_larp_config(program, std::nullopt, {LarpConfigFile::Options, stale, {{"frame_rate", "40"}}});
    EXPECT_EQ(error_of(refused), "LARP settings changed on disk. Reload before saving.");
    EXPECT_EQ(read_file(root / "options.ini"), "frame_rate = 30\n");
    EXPECT_EQ(read_file(root / "options.ini.qv6-backup"), before);
    for (const auto& entry : fs::directory_iterator(root)) {
        EXPECT_EQ(entry.path().extension() == ".tmp", false) << entry.path();
    }
}

TEST_F(LarpConfigTest, SaveRefusals) {
    write_file(root / "controls.ini", "sprint = SHIFT\n");
    auto rev = [&] { return doc(load(), LarpConfigFile::Controls).revision; };
    EXPECT_EQ(error_of(save_larp_config(program, std::nullopt, {LarpConfigFile::Controls, rev(), {{"frame_rate", "30"}}})),
              "Unknown LARP setting: frame_rate");
    EXPECT_EQ(error_of(save_larp_config(program, std::nullopt, {LarpConfigFile::Controls, rev(), {{"Sprint", "A"}}})),
              "Unknown LARP setting: Sprint");
    EXPECT_EQ(error_of(save_larp_config(program, std::nullopt,
                                        {LarpConfigFile::Controls, rev(), {{"sprint", "A B"}, {"jump", "x y"}}})),
              "Unsupported control key name");
    EXPECT_EQ(error_of(save_larp_config(program, std::nullopt,
                                        {LarpConfigFile::Controls, rev(), {{"sensitivity", "1000"}, {"jump", "SPACE"}}})),
              "Number outside the supported range");

    fs::create_directories(root / "controls.ini.qv6-backup");
    EXPECT_EQ(error_of(save_larp_config(program, std::nullopt, {LarpConfigFile::Controls, rev(), {{"sprint", "A"}}})),
              "The configuration backup path is not a regular file.");
    fs::remove(root / "controls.ini.qv6-backup");

    // Too large a result fails before any backup is written.
    write_file(root / "controls.ini", std::string(262'100, '#') + "\nsprint = SHIFT\n");
    EXPECT_EQ(error_of(save_larp_config(program, std::nullopt,
                                        {LarpConfigFile::Controls, rev(), {{"sprint", "A"}, {"jump", std::string(32, 'J')}}})),
              "The updated configuration exceeds 256 KiB.");
    EXPECT_FALSE(fs::exists(root / "controls.ini.qv6-backup"));
    EXPECT_EQ(error_of(replace_larp_file(root, "controls.ini", root / "controls.ini", std::nullopt,
                                         std::string(262'145, 'x'))),
              "The updated configuration exceeds 256 KiB.");

    // A settings file that is a symbolic link.
    write_file(dir / "elsewhere.ini", "a = 1\n");
    fs::create_directories(root / "data/7952987A");
    fs::create_symlink(dir / "elsewhere.ini", root / "data/7952987A/settings.ini");
    EXPECT_EQ(error_of(load_larp_options(program, std::nullopt)), "LARP configuration cannot use a junction or symlink.");
}

// The answer of a save is the view read again; when that read fails, its error is the answer, and
// the file stays saved.
TEST_F(LarpConfigTest, SaveAnswersTheErrorOfTheViewReadAfterwards) {
    const std::string revision = doc(load(), LarpConfigFile::Options).revision;
    fs::create_directories(root / "controls.ini");
    EXPECT_EQ(error_of(save_larp_config(program, std::nullopt, {LarpConfigFile::Options, revision, {{"frame_rate", "30"}}})),
              "LARP configuration must be a regular file under 256 KiB.");
    EXPECT_EQ(read_file(root / "options.ini"), "stream_budget = default\nframe_rate = 30\n");
}

TEST_F(LarpConfigTest, ReplaceNoticesAChangeBeforeRenaming) {
    write_file(root / "options.ini", "frame_rate = 60\n");
    auto r = replace_larp_file(root, "options.ini", root / "options.ini", std::string("frame_rate = 30\n"), "new\n");
    EXPECT_EQ(error_of(r), "LARP settings changed while saving. Reload before saving.");
    EXPECT_EQ(read_file(root / "options.ini"), "frame_rate = 60\n");
    EXPECT_EQ(read_file(root / "options.ini.qv6-backup"), "frame_rate = 30\n");  // only the first backup
    for (const auto& entry : fs::directory_iterator(root)) EXPECT_NE(entry.path().extension(), ".tmp");
}

TEST_F(LarpConfigTest, LarpNerrVariantUsesTheFlatDialect) {
    write_file(root / "larp-nerr.exe", "MZ");
    write_file(root / "data/7952987A/settings.ini", "[picture]\nframe_generation = 2x\n");
    auto view = load();
    ASSERT_EQ(view.documents.size(), 2u);  // no options file in this variant
    const auto& settings = doc(view, LarpConfigFile::Settings);
    auto saved = save_larp_config(program, std::nullopt,
                                  {LarpConfigFile::Settings, settings.revision, {{"picture.frame_generation", "6x"}}});
    ASSERT_TRUE(saved) << saved.error().text();
    EXPECT_EQ(read_file(root / "data/7952987A/settings.ini"), "[picture]\nframe_generation = 6x\n");
    // The launcher reads a first line behind a byte-order mark as another key, and so does the view.
    write_file(root / "data/7952987A/settings.ini", "\xEF\xBB\xBF" "frame_generation = 2x\nupscaler = fsr\n");
    std::map<std::string, std::string> shown;
    const auto marked = load();
    for (const auto& f : doc(marked, LarpConfigFile::Settings).fields) shown[f.key] = f.value;
    EXPECT_EQ(shown.at("frame_generation"), "default");
    EXPECT_EQ(shown.at("upscaler"), "fsr");
    write_file(root / "game-dir.txt", "\xEF\xBB\xBF  /games/GTA VI \n");
    EXPECT_EQ(load().game_directory, "/games/GTA VI");
}

}  // namespace
}  // namespace qv::game
