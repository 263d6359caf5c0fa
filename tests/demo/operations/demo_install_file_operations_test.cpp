// Installs from a picked file in the demo, over real archives in a temporary folder: the kind
// test, a package installed at once, a plain ZIP through the wizard and its commit.
#include <gtest/gtest.h>

#include "demo_event_log.hpp"
#include "demo_temp_folder.hpp"
#include "demo_operations_fixture.hpp"
#include "demo_test_backend.hpp"
#include "qv/backend/backend_records.hpp"

namespace qv::demo {
namespace {

using backend::ErrorCode;
using testing::DemoTempFolder;
using testing::write_demo_zip;

struct DemoInstallFileTest : testing::DemoOperationsTest {
  DemoTempFolder dir;

  std::expected<backend::InstallFileOutcome, AppError> install(const std::string& path) { return run(demo.install_file(path)); }
  // The mod the job put into the library.
  const DemoMod installed(const std::string& job_id) {
    auto finished = log->wait_finished(job_id);
    EXPECT_TRUE(finished && finished->ok);
    const auto changed = log->all<testing::LibraryChanged>();
    EXPECT_FALSE(changed.empty());
    auto state = demo.lock_state();
    const DemoMod* mod = changed.empty() ? nullptr : state->find_library_mod(changed.back().refs.at(0));
    return mod == nullptr ? DemoMod{} : *mod;
  }
};

TEST_F(DemoInstallFileTest, TheKindOfFileIsTestedFirst) {
  struct Case {
    std::string name;
    ErrorCode code;
    std::string message;
  };
  const std::vector<Case> cases{
      {".zip", ErrorCode::Validation, "Pick a .qorv or .zip file."},
      {"archive", ErrorCode::Validation, "Pick a .qorv or .zip file."},
      {"..", ErrorCode::Validation, "Pick a .qorv or .zip file."},
      {"notes.txt", ErrorCode::Validation, "Pick a .qorv or .zip file."},
      {"pack.7z", ErrorCode::ArchiveInvalid,
       "7z and RAR archives aren't supported. Extract it and pack the files as a .zip, then try again."},
      {"pack.RAR", ErrorCode::ArchiveInvalid,
       "7z and RAR archives aren't supported. Extract it and pack the files as a .zip, then try again."},
      {"MISSING.ZIP", ErrorCode::NotFound, "File not found: " + (dir / "MISSING.ZIP").string()},
  };
  for (const auto& c : cases) {
    auto outcome = install((dir / c.name).string());
    ASSERT_FALSE(outcome) << c.name;
    EXPECT_EQ(outcome.error().code, c.code) << c.name;
    EXPECT_EQ(outcome.error().message, c.message) << c.name;
  }
  demo.set_auth_state({backend::AuthSignedOut{}});
  EXPECT_EQ(install((dir / "pack.zip").string()).error().code, ErrorCode::NotSignedIn);
}

TEST_F(DemoInstallFileTest, APackageInstallsAtOnceUnderItsReference) {
  // An upper-case ZIP with a root manifest of a catalogue mod, and one whose id the catalogue lacks.
  std::string catalogue_ref;
  {
    auto state = demo.lock_state();
    catalogue_ref = state->catalog.begin()->first;
  }
  ASSERT_TRUE(write_demo_zip(dir / "MOD.ZIP", {{"quorvel.json", R"({"id":")" + catalogue_ref +
                                                                     R"(","name":"Known","version":"2.0.0","kind":"script"})"},
                                               {"scripts/a.lua", "x"},
                                               {"scripts/", ""}}));
  auto known = install("  " + (dir / "MOD.ZIP").string() + " ");
  ASSERT_TRUE(known) << known.error().message;
  const DemoMod first = installed(std::get<backend::JobStarted>(*known).job_id);
  EXPECT_EQ(first.mod.ref, catalogue_ref);
  EXPECT_EQ(first.mod.version, "2.0.0");
  EXPECT_EQ(first.mod.kind, backend::ModKind::Script);
  EXPECT_EQ(first.filesCount, 2u);

  ASSERT_TRUE(write_demo_zip(dir / "cool-neon-pack.qorv", {{"quorvel.json", R"({"id":"nobody/neon","name":"Cool Neon","version":"1.0.0","kind":"asset-pack"})"}}));
  for (const char* expected : {"local/cool-neon", "local/cool-neon-2"}) {
    auto outcome = install((dir / "cool-neon-pack.qorv").string());
    ASSERT_TRUE(outcome) << outcome.error().message;
    EXPECT_EQ(installed(std::get<backend::JobStarted>(*outcome).job_id).mod.ref, expected);
  }

  ASSERT_TRUE(write_demo_zip(dir / "broken.zip", {{"quorvel.json", "{not json"}}));
  auto broken = install((dir / "broken.zip").string());
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().code, ErrorCode::ArchiveInvalid);
  EXPECT_TRUE(broken.error().message.starts_with("quorvel.json isn't valid JSON: ")) << broken.error().message;

  ASSERT_TRUE(write_demo_zip(dir / "bare.qorv", {{"pack/quorvel.json", "{}"}}));
  EXPECT_EQ(install((dir / "bare.qorv").string()).error().message, "This .qorv has no quorvel.json at its root.");
}

// A package's "runs code" badge follows the kind its manifest names, whatever files it holds.
TEST_F(DemoInstallFileTest, APackageRunsCodeByItsKind) {
  struct Case {
    std::string kind;
    std::string file;
    bool has_code;
  };
  const std::vector<Case> cases{
      {"script", "textures/sky.ytd", true},
      {"plugin", "readme.txt", true},
      {"loader", "readme.txt", true},
      {"asset-pack", "plugins/hook.asi", false},
      {"asset-pack", "textures/sky.ytd", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string name = "kind-" + std::to_string(++n) + ".qorv";
    ASSERT_TRUE(write_demo_zip(dir / name, {{"quorvel.json", R"({"name":"Kind )" + std::to_string(n) +
                                                                  R"(","version":"1.0.0","kind":")" + c.kind + R"("})"},
                                            {c.file, "x"}}));
    auto outcome = install((dir / name).string());
    ASSERT_TRUE(outcome) << c.kind << ": " << outcome.error().message;
    const DemoMod mod = installed(std::get<backend::JobStarted>(*outcome).job_id);
    EXPECT_EQ(mod.mod.has_code, c.has_code) << c.kind << " with " << c.file;
  }
}

TEST_F(DemoInstallFileTest, APlainZipGoesThroughTheWizard) {
  ASSERT_TRUE(write_demo_zip(dir / "plain.zip", {{"pack/quorvel.json", "{}"},
                                                 {"pack/plugins/x.asi", "12345"},
                                                 {"pack/textures/a.ytd", "123"},
                                                 {"packs/extra.txt", "1"}}));
  auto outcome = install((dir / "plain.zip").string());
  ASSERT_TRUE(outcome) << outcome.error().message;
  const auto* session = std::get_if<backend::WizardSession>(&*outcome);
  ASSERT_NE(session, nullptr);
  EXPECT_TRUE(session->wizard_id.starts_with("wiz_"));
  EXPECT_EQ(session->file_name, "plain.zip");
  EXPECT_EQ(session->roots, (std::vector<std::string>{"game:/", "mods:/", "scripts:/", "plugins:/", "documents:/"}));
  EXPECT_FALSE(session->proposed.empty());
  EXPECT_TRUE(std::ranges::any_of(session->tree, [](const auto& n) { return n.path == "pack" && n.is_dir; }));

  // A refused commit keeps the session; the name is checked first, then the mapping.
  EXPECT_EQ(run(demo.wizard_commit(session->wizard_id, {{"pack/", "mods:/"}}, "   ")).error().message, "Mod name can't be empty.");
  auto empty = run(demo.wizard_commit(session->wizard_id, {}, "Neon"));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message, "Map at least one folder to a target root.");
  EXPECT_TRUE(empty.error().details && empty.error().details->is_array());

  // A folder that climbs out of its root is refused by the mapping check; the session stays.
  auto climbing = run(demo.wizard_commit(session->wizard_id, {{"pack/textures", "mods:/.."}}, "Neon"));
  ASSERT_FALSE(climbing);
  EXPECT_NE(climbing.error().message.find("leaves its root folder"), std::string::npos) << climbing.error().message;

  // "pack/" covers its three files (twice mapped counts once) but not the sibling "packs".
  auto job = run(demo.wizard_commit(session->wizard_id, {{"pack/", "mods:/"}, {"pack/plugins", "plugins:/"}}, " Neon Pack "));
  ASSERT_TRUE(job) << job.error().message;
  const DemoMod mod = installed(job->job_id);
  EXPECT_EQ(mod.mod.ref, "local/neon-pack");
  EXPECT_EQ(mod.mod.kind, backend::ModKind::AssetPack);  // whatever roots the rows name
  EXPECT_FALSE(mod.mod.has_code);
  EXPECT_EQ(mod.mod.name, "Neon Pack");
  EXPECT_EQ(mod.filesCount, 3u);
  EXPECT_EQ(mod.mod.size_bytes, 10u);
  EXPECT_EQ(run(demo.wizard_commit(session->wizard_id, {{"pack/", "mods:/"}}, "Neon")).error().message,
            "This import session expired. Pick the file again.");
}

// A package installs while offline within the grace time; an expired session or a missing
// profile is refused before the file is looked at, and so is a commit.
TEST_F(DemoInstallFileTest, OnlyAPresentUserInstallsFromAFile) {
  ASSERT_TRUE(write_demo_zip(dir / "grace.qorv", {{"quorvel.json", R"({"name":"Grace","version":"1.0.0","kind":"asset-pack"})"}}));
  ASSERT_TRUE(write_demo_zip(dir / "plain.zip", {{"a/b.rpf", "1"}}));
  auto opened = install((dir / "plain.zip").string());
  ASSERT_TRUE(opened) << opened.error().message;
  const std::string wizard_id = std::get<backend::WizardSession>(*opened).wizard_id;

  go_offline();
  auto offline = install((dir / "grace.qorv").string());
  ASSERT_TRUE(offline) << offline.error().message;
  EXPECT_EQ(installed(std::get<backend::JobStarted>(*offline).job_id).mod.name, "Grace");

  const std::vector<backend::AuthState> refused{{backend::AuthExpired{demo_auth_user(false)}},
                                                {backend::AuthNeedsProfile{demo_auth_user(false)}},
                                                {backend::AuthSigningIn{}},
                                                {backend::AuthSignedOut{}}};
  for (const auto& state : refused) {
    sign(state);
    auto file = install((dir / "missing.qorv").string());
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().code, ErrorCode::NotSignedIn);
    EXPECT_EQ(file.error().message, "Sign in to Quorvel to do this.");
    auto commit = run(demo.wizard_commit(wizard_id, {{"a", "mods:/"}}, "Plain"));
    ASSERT_FALSE(commit);
    EXPECT_EQ(commit.error().code, ErrorCode::NotSignedIn);
  }
  // The refused commits left the session in place.
  go_offline();
  auto kept = run(demo.wizard_commit(wizard_id, {{"a", "mods:/"}}, "Plain"));
  ASSERT_TRUE(kept) << kept.error().message;
  EXPECT_EQ(installed(kept->job_id).mod.ref, "local/plain");
}

// Only a root manifest of exactly that name makes a package; a mapping of "/" takes every file.
TEST_F(DemoInstallFileTest, ARootManifestInOtherLettersOpensTheWizard) {
  ASSERT_TRUE(write_demo_zip(dir / "cased.zip", {{"Quorvel.json", R"({"name":"Cased","version":"1.0.0","kind":"script"})"},
                                                 {"x/one.rpf", "12"},
                                                 {"y/two.txt", "345"}}));
  auto outcome = install((dir / "cased.zip").string());
  ASSERT_TRUE(outcome) << outcome.error().message;
  const auto* session = std::get_if<backend::WizardSession>(&*outcome);
  ASSERT_NE(session, nullptr);
  auto job = run(demo.wizard_commit(session->wizard_id, {{"/", "mods:/"}}, "Everything"));
  ASSERT_TRUE(job) << job.error().message;
  const DemoMod mod = installed(job->job_id);
  EXPECT_EQ(mod.filesCount, 3u);
  EXPECT_EQ(mod.mod.size_bytes, 5u + std::string(R"({"name":"Cased","version":"1.0.0","kind":"script"})").size());
}

// Every wizard import of the demo is an asset pack that runs nothing, native code and the game's
// own folder included.
TEST_F(DemoInstallFileTest, AWizardImportIsAnAssetPackThatRunsNothing) {
  ASSERT_TRUE(write_demo_zip(dir / "paint.zip", {{"paint/quay.ytd", "123"}, {"paint/hook.asi", "12"}, {"paint/readme.txt", "1"}}));
  auto outcome = install((dir / "paint.zip").string());
  ASSERT_TRUE(outcome) << outcome.error().message;
  const auto* session = std::get_if<backend::WizardSession>(&*outcome);
  ASSERT_NE(session, nullptr);
  auto job = run(demo.wizard_commit(session->wizard_id, {{"paint", "game:/"}}, "Paint"));
  ASSERT_TRUE(job) << job.error().message;
  const DemoMod mod = installed(job->job_id);
  EXPECT_EQ(mod.mod.kind, backend::ModKind::AssetPack);
  EXPECT_FALSE(mod.mod.has_code);
  EXPECT_EQ(mod.filesCount, 3u);
}

}  // namespace
}  // namespace qv::demo
