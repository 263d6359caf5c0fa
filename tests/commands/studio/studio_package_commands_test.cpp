// The studio's package tools through the dispatcher with JSON arguments, over a real backend on a
// temporary data folder: the listing of a picked folder, the package check, and the build whose
// package is opened again as every package is opened.
#include "qv/commands/studio/studio_package_commands.hpp"

#include <filesystem>
#include <fstream>

#include "qv/archive/hash.hpp"
#include "qv/archive/limits.hpp"
#include "qv/archive/package.hpp"
#include "qv/backend/studio/studio_package_build.hpp"
#include "qv/commands/desktop/picked_paths.hpp"
#include "studio_commands_fixture.hpp"

namespace qv::commands::studio_test {
namespace {

namespace fs = std::filesystem;

// The fields the package validator asks for beside those of the studio's own form.
constexpr std::string_view kPackageManifestRest =
    R"("authors":[{"name":"me"}],"license":"MIT","categories":["tools"],"game":{"id":"gta6","builds":["1.0.120.0"]})";

class StudioPackageCommands : public StudioCommandsTest {
 protected:
  void SetUp() override {
    StudioCommandsTest::SetUp();
    use_backend(backend);
    project = dir.path() / "boats-src";
    write("textures/a.dds", "texture bytes");
    write("textures/sub/b.dds", std::string(5000, 'b'));
    write("readme.txt", "read me");
  }

  void use_backend(backend::RealBackendHandle handle) {
    state = std::make_unique<AppState>(config, std::move(handle));
    CommandTable table;
    add_studio_package_commands(table, *state);
    dispatcher = std::make_unique<Dispatcher>(std::move(table), runtime.executor());
  }

  void write(std::string_view relative, std::string_view bytes) {
    const fs::path file = project / relative;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  // {"folder", "mapping", "manifest"} with the folder written as a JSON text.
  static std::string package_args(std::string_view folder, std::string_view mapping, std::string_view manifest) {
    std::string folder_json;
    json::write_string(folder, folder_json);
    return fmt::format(R"({{"folder":{},"mapping":{},"manifest":{}}})", folder_json, mapping, manifest);
  }
  std::string project_args(std::string_view mapping, std::string_view manifest) const {
    return package_args(project.string(), mapping, manifest);
  }

  fs::path builds() const { return backend::studio_build_folder(config.data_dir); }

  fs::path project;
};

std::string boats_manifest(std::string_view version) {
  return fmt::format(R"({{"id":"me/boats","name":"Boats","version":"{}","kind":"asset-pack","summary":"Boats",{}}})", version,
                     kPackageManifestRest);
}

TEST_F(StudioPackageCommands, FolderScanListsThePickedFolderInPathOrderWithoutLinks) {
  sign_in();
  write("a-b", "abc");
  fs::create_directories(dir.path() / "elsewhere");
  fs::create_directory_symlink(dir.path() / "elsewhere", project / "zlink");
  remember_picked_path(project.string());
  // The text is trimmed by the path rules before the backend sees it.
  std::string folder_json;
  json::write_string("  " + project.string() + " ", folder_json);
  EXPECT_EQ(call("studio_folder_scan", fmt::format(R"({{"folder":{}}})", folder_json)),
            R"(ok [{"path":"a-b","isDir":false,"size":3},{"path":"readme.txt","isDir":false,"size":7},)"
            R"({"path":"textures","isDir":true,"size":0},{"path":"textures/a.dds","isDir":false,"size":13},)"
            R"({"path":"textures/sub","isDir":true,"size":0},{"path":"textures/sub/b.dds","isDir":false,"size":5000}])");
}

TEST_F(StudioPackageCommands, ValidateAnswersTheMappingAndManifestIssuesErrorsFirst) {
  sign_in();
  remember_picked_path(project.string());
  // Mappings as objects and as [from, to] pairs.
  const std::string answer =
      call("studio_validate",
           project_args(R"([{"from":"textures","to":"Mods:/"},["../up","mods:/"],{"from":"tex","to":"mods:/x/"},)"
                        R"(["readme.txt","documents:/"]])",
                        fmt::format(R"({{"id":"Me/boats","name":"Boats","version":"1.0","kind":"asset-pack",{}}})",
                                    kPackageManifestRest)));
  EXPECT_EQ(answer,
            R"(ok [{"severity":"error","path":"mapping/0/to","message":"\"Mods:/\" isn't a target root. Use one of: )"
            R"(game:/, mods:/, scripts:/, plugins:/, documents:/."},)"
            R"({"severity":"error","path":"mapping/1","message":"\"../up\" → \"mods:/\" leaves its root folder."},)"
            R"({"severity":"error","path":"mapping/2/from","message":"\"tex\" doesn't exist in the folder."},)"
            R"({"severity":"error","path":"/id","message":"\"Me/boats\" isn't a valid \"owner/slug\" id."},)"
            R"({"severity":"error","path":"/version","message":"\"1.0\" isn't a semantic version."},)"
            // The validator's own errors on /id and /version are left out; on /summary, where only a
            // warning stood, its error stays.
            R"({"severity":"error","path":"/summary","message":"`summary` is required","code":"field.required"},)"
            R"({"severity":"warning","path":"/summary","message":"Add a one-line summary; it's shown on cards."}])");

  // A clean plan answers no issue; the check writes nothing.
  EXPECT_EQ(call("studio_validate", project_args(R"([{"from":"textures","to":"mods:/boats/"}])", boats_manifest("1.2.0"))),
            "ok []");
  EXPECT_FALSE(fs::exists(config.data_dir / "studio"));
}

TEST_F(StudioPackageCommands, BuildWritesAPackageThatOpensAsEveryPackageDoes) {
  sign_in();
  remember_picked_path(project.string());
  const std::string answer = call(
      "studio_build_package",
      project_args(R"([{"from":"textures","to":"mods:/boats/"},{"from":"readme.txt","to":"documents:/"}])", boats_manifest("1.2.0")));
  ASSERT_TRUE(answer.starts_with("ok ")) << answer;
  const auto reply = json::parse(std::string_view(answer).substr(3));
  ASSERT_TRUE(reply && reply->is_object()) << answer;

  const fs::path package = builds() / "boats-1.2.0.qorv";
  EXPECT_EQ(*reply->find("path")->as_string(), package.string());
  EXPECT_EQ(*reply->find("sizeBytes")->as_unsigned(), fs::file_size(package));
  EXPECT_EQ(*reply->find("filesCount")->as_unsigned(), 4U);
  EXPECT_EQ(json::to_compact(*reply->find("issues")), "[]");
  EXPECT_EQ(*reply->find("version")->as_string(), "1.2.0");

  auto opened = archive::open_package_archive(package, archive::standard_limits());
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_EQ(archive::hash_file(package).value(), *reply->find("sha256")->as_string());
  std::vector<std::string> files;
  for (const auto& entry : opened->entries()) {
    if (entry.is_dir) continue;
    files.push_back(entry.path == "quorvel.json" ? entry.path : entry.path + " " + std::to_string(entry.size));
  }
  std::ranges::sort(files);
  EXPECT_EQ(files, (std::vector<std::string>{"content/documents/readme.txt 7", "content/mods/boats/a.dds 13",
                                             "content/mods/boats/sub/b.dds 5000", "quorvel.json"}));
  auto manifest = archive::read_manifest_entry(*opened);
  ASSERT_TRUE(manifest);
  auto parsed = json::parse(*manifest);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(json::to_compact(*parsed->find("install")),
            R"([{"from":"content/mods/","to":"mods:/"},{"from":"content/documents/","to":"documents:/"}])");
  EXPECT_EQ(json::to_compact(*parsed->find("schemaVersion")), "1");

  // A launch method has no folder: an empty one needs no pick, and its package holds the manifest
  // alone.
  const std::string launcher = call(
      "studio_build_package",
      package_args("  ", "[]",
                   fmt::format(R"({{"id":"me/runner","name":"Runner","version":"0.1.0","kind":"launcher","summary":"Starts it",)"
                               R"("provides":["launcher:runner"],"launch":{{"program":{{"fileNames":["Runner.exe"]}},"args":["{{gameExe}}"]}},{}}})",
                               kPackageManifestRest)));
  ASSERT_TRUE(launcher.starts_with("ok ")) << launcher;
  EXPECT_NE(launcher.find(R"("filesCount":1,)"), std::string::npos) << launcher;
  EXPECT_TRUE(fs::is_regular_file(builds() / "runner-0.1.0.qorv"));
}

TEST_F(StudioPackageCommands, BuildWithAnErrorIsRefusedWithEveryIssueAndWritesNothing) {
  sign_in();
  remember_picked_path(project.string());
  EXPECT_EQ(call("studio_build_package",
                 project_args(R"([{"from":"missing","to":"mods:/"}])",
                              fmt::format(R"({{"id":"me/boats","name":"Boats","version":"1.2.0","kind":"asset-pack",{}}})",
                                          kPackageManifestRest))),
            R"(err {"code":"VALIDATION","details":[)"
            R"({"message":"\"missing\" doesn't exist in the folder.","path":"mapping/0/from","severity":"error"},)"
            R"({"code":"field.required","message":"`summary` is required","path":"/summary","severity":"error"},)"
            R"({"message":"Add a one-line summary; it's shown on cards.","path":"/summary","severity":"warning"}],)"
            R"("message":"Fix the errors before building the package."})");
  // A manifest that is no object makes no manifest text.
  EXPECT_EQ(call("studio_build_package", project_args(R"([{"from":"","to":"mods:/"}])", "[1,2]")),
            R"(err {"code":"VALIDATION","details":[)"
            R"({"message":"The manifest must be a JSON object.","path":"","severity":"error"}],)"
            R"("message":"Fix the errors before building the package."})");
  EXPECT_FALSE(fs::exists(config.data_dir / "studio"));
}

// The path rules and the arguments are checked before the backend; the sign-in guard before any
// file is read.
TEST_F(StudioPackageCommands, RefusalsComeBeforeAnyFileWork) {
  const std::string unpicked = R"(err {"code":"PERMISSION_DENIED","message":"Choose the project folder again with the picker (or drop it on the window)."})";
  const std::string clean = project_args("[]", boats_manifest("1.2.0"));
  struct Case {
    std::string_view name;
    std::string args;
    std::string answer;
  };
  const Case cases[] = {
      {"studio_folder_scan", fmt::format(R"({{"folder":"{}"}})", project.string()), unpicked},
      {"studio_validate", clean, unpicked},
      {"studio_build_package", clean, unpicked},
      // Only a launch method goes without a folder.
      {"studio_build_package", package_args("", "[]", boats_manifest("1.2.0")),
       R"(err {"code":"VALIDATION","message":"Pick a file or folder on this PC."})"},
      {"studio_validate", package_args("/", "[]", boats_manifest("1.2.0")),
       R"(err {"code":"VALIDATION","message":"Pick a folder, not the root of a drive."})"},
      {"studio_folder_scan", R"({"folder":"/etc"})",
       R"(err {"code":"VALIDATION","message":"Pick a folder outside Windows, Program Files and ProgramData."})"},
      {"studio_validate", fmt::format(R"({{"folder":"{}","mapping":[]}})", project.string()), missing_key("studio_validate", "manifest")},
      {"studio_build_package", fmt::format(R"({{"folder":"{}","mapping":[{{"from":"a"}}],"manifest":{{}}}})", project.string()),
       R"(err "invalid args `mapping` for command `studio_build_package`: missing field `to`")"},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.name, c.args), c.answer) << c.name << " " << c.args;

  // Picked, but nobody is signed in.
  remember_picked_path(project.string());
  EXPECT_EQ(call("studio_folder_scan", fmt::format(R"({{"folder":"{}"}})", project.string())), kStudioSignedOut);
  EXPECT_EQ(call("studio_build_package", clean), kStudioSignedOut);
  EXPECT_FALSE(fs::exists(config.data_dir / "studio"));
}

TEST_F(StudioPackageCommands, RecoveryModeAnswersTheLibrarysCause) {
  auto failed = std::make_shared<backend::RealBackend>(config, std::nullopt, backend::LibraryFailure{"library.db: locked", true},
                                                       nullptr);
  failed->attach_runtime(runtime);
  use_backend(failed);
  remember_picked_path(project.string());
  const std::string cause = R"(err {"code":"INTERNAL","message":"The app couldn't open its library: library.db: locked"})";
  EXPECT_EQ(call("studio_folder_scan", fmt::format(R"({{"folder":"{}"}})", project.string())), cause);
  EXPECT_EQ(call("studio_validate", project_args("[]", boats_manifest("1.2.0"))), cause);
  EXPECT_EQ(call("studio_build_package", project_args(R"([{"from":"","to":"mods:/"}])", boats_manifest("1.2.0"))), cause);
  EXPECT_FALSE(fs::exists(config.data_dir / "studio"));
}

}  // namespace
}  // namespace qv::commands::studio_test
