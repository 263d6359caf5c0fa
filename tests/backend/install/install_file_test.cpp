// A file picked on disk over a real library and the real archive port: which files install as a
// package job and which open the wizard, and the refusals before either.
#include "library_backend_fixture.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <variant>

#include "qv/backend/install/install_file_outcome.hpp"
#include "qv/core/install/install_service.hpp"
#include "../../support/stored_zip.hpp"

namespace qv::backend::test {
namespace {

namespace fs = std::filesystem;

class InstallFile : public LibraryBackendTest {
 protected:
  void SetUp() override {
    LibraryBackendTest::SetUp();
    const core::CorePorts p = library_ports();
    WiredServices wired = library_wiring(p);
    wired.install = std::make_shared<core::InstallService>(p);
    rewire(std::move(wired));
    picked = dir.path() / "picked";
    fs::create_directories(picked);
  }

  fs::path zip(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files) {
    const fs::path path = picked / name;
    qv::testing::write_stored_zip(path, files);
    return path;
  }

  std::expected<InstallFileOutcome, AppError> open(const fs::path& path) {
    return run(backend->install_file(path.string()));
  }

  fs::path picked;
};

TEST_F(InstallFile, APackageStartsAJobAndAPlainArchiveOpensTheWizard) {
  // Named as a package: never opened here, so even bytes that are no archive start the job.
  const fs::path named = picked / "ROAD.QORV";
  std::ofstream(named) << "not a zip";
  const struct {
    fs::path path;
    bool job;
  } cases[] = {
      {named, true},
      {zip("with-manifest.zip", {{"quorvel.json", "{}"}, {"data/a.txt", "a"}}), true},
      {zip("manifest-below.zip", {{"pack/quorvel.json", "{}"}, {"pack/data/a.txt", "a"}}), false},
      {zip("other-case.zip", {{"Quorvel.json", "{}"}, {"data/a.txt", "a"}}), false},
  };
  for (const auto& c : cases) {
    auto outcome = open(c.path);
    ASSERT_TRUE(outcome) << c.path << ": " << outcome.error().message;
    if (c.job) {
      ASSERT_TRUE(std::holds_alternative<JobStarted>(*outcome)) << c.path;
      EXPECT_TRUE(std::get<JobStarted>(*outcome).job_id.starts_with("job_")) << c.path;
    } else {
      ASSERT_TRUE(std::holds_alternative<WizardSession>(*outcome)) << c.path;
      const auto& session = std::get<WizardSession>(*outcome);
      EXPECT_EQ(session.wizard_id.size(), 32u);
      EXPECT_EQ(session.file_name, c.path.filename().string());
      EXPECT_FALSE(session.tree.empty());
    }
  }
}

TEST_F(InstallFile, WhatIsNoReadableFileIsRefusedWithoutAJob) {
  fs::create_directories(picked / "folder.zip");
  std::ofstream(picked / "broken.zip") << "not a zip";
  auto folder = open(picked / "folder.zip");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().code, ErrorCode::NotFound);
  EXPECT_EQ(folder.error().message, "File not found: " + (picked / "folder.zip").string());
  auto missing = open(picked / "gone.zip");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ErrorCode::NotFound);
  auto broken = open(picked / "broken.zip");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().code, ErrorCode::ArchiveInvalid) << broken.error().message;
  EXPECT_EQ(backend->running_jobs.load(), 0u);
}

TEST_F(InstallFile, WithoutAGameInstallNothingIsOpened) {
  ASSERT_TRUE(repo->delete_install("i1"));
  std::ofstream(picked / "broken.zip") << "not a zip";
  auto outcome = open(picked / "broken.zip");
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().code, ErrorCode::GameNotFound);
}

}  // namespace
}  // namespace qv::backend::test
