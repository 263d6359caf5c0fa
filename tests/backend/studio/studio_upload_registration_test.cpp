// Registering the uploads of a published version against the fake upload service: one upload per
// file, extra files first, and, when one registration fails, the extra files' uploads made before
// it cancelled: dropped on the service and kept as failed "Upload cancelled".
#include "qv/backend/studio/studio_publish_steps.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "../../net/upload_fixture.hpp"

namespace qv::backend {
namespace {

using net::testing::UploadHarness;

struct PublishFiles {
  std::filesystem::path package;
  PackageInspection info;
  std::vector<PreparedExtraFile> extras;
};

PublishFiles publish_files(UploadHarness& h) {
  PublishFiles out;
  out.package = h.file("pack.zip", 40);
  auto inspected = package_check_step(out.package, {h.file("notes.txt", 12).string(), h.file("guide.pdf", 8).string()});
  EXPECT_TRUE(inspected) << inspected.error().message;
  if (inspected) {
    out.info = inspected->package;
    out.extras = inspected->extra_files;
  }
  return out;
}

std::vector<net::UploadView> uploads_of(const net::UploadManager& manager, const std::string& version) {
  std::vector<net::UploadView> out;
  for (auto& view : manager.snapshot()) {
    if (view.progress.version_id == version) out.push_back(std::move(view));
  }
  return out;
}

TEST(StudioUploadRegistration, AllFilesRegisterExtraFilesFirstAndAnswerTheVersionsState) {
  UploadHarness h;
  h.server.set_upload("up", 4, 10);
  h.server.number_upload_ids(true);
  auto manager = h.start();
  const auto files = publish_files(h);

  auto state = upload_start_step(files.extras, {"p1", "v1"}, files.package.string(), files.info.hashes, manager);
  ASSERT_TRUE(state) << state.error().message;
  // Starts 1 and 2 are the extra files, 3 the package.
  EXPECT_EQ(state->upload_id, "up-3");
  EXPECT_EQ(state->version_id, "v1");
  EXPECT_EQ(state->total_bytes, 60u);
  ASSERT_EQ(state->files.size(), 3u);
  EXPECT_EQ(state->files[0].filename, "pack.zip");
  EXPECT_EQ(state->files[0].role, "primary");
  EXPECT_EQ(state->files[1].filename, "guide.pdf");
  EXPECT_EQ(state->files[2].filename, "notes.txt");
  EXPECT_EQ(uploads_of(*manager, "v1").size(), 3u);

  // Alone, the package's state carries no files.
  UploadHarness single;
  single.server.set_upload("solo", 4, 10);
  auto alone = single.start();
  const auto package = single.file("pack.zip", 40);
  auto info = inspect_upload_package(package);
  ASSERT_TRUE(info);
  auto one = upload_start_step({}, {"p1", "v9"}, package.string(), info->hashes, alone);
  ASSERT_TRUE(one) << one.error().message;
  EXPECT_EQ(one->upload_id, "solo");
  EXPECT_TRUE(one->files.empty());
}

TEST(StudioUploadRegistration, AFailedRegistrationCancelsTheExtraFilesRegisteredBeforeIt) {
  // Each of the three registrations fails in turn: the first extra file, the second, the package.
  for (int failing = 1; failing <= 3; ++failing) {
    SCOPED_TRACE(failing);
    UploadHarness h;
    h.server.set_upload("up", 4, 10);
    h.server.number_upload_ids(true);
    h.server.gate_parts(true);  // the registered uploads are still under way when one fails
    auto manager = h.start();
    const auto files = publish_files(h);
    // Another version's upload is left alone.
    auto other = upload_start_step({}, {"p1", "v-other"}, files.package.string(), files.info.hashes, manager);
    ASSERT_TRUE(other) << other.error().message;
    h.server.fail_start_number(failing + 1);

    auto state = upload_start_step(files.extras, {"p1", "v1"}, files.package.string(), files.info.hashes, manager);
    ASSERT_FALSE(state);
    EXPECT_NE(state.error().message.find("500"), std::string::npos) << state.error().message;
    EXPECT_EQ(h.server.starts(), failing + 1) << "nothing after the failed registration starts";
    h.server.release_all();

    // The extra files registered before the failure: failed with "Upload cancelled", in the
    // manager and in the stored rows, each dropped on the service once.
    const std::size_t cancelled = static_cast<std::size_t>(failing - 1);
    const auto settled = [&] {
      const auto views = uploads_of(*manager, "v1");
      return views.size() == cancelled && std::ranges::all_of(views, [](const net::UploadView& v) {
               return v.progress.phase == net::UploadPhase::Failed && v.progress.error == "Upload cancelled";
             });
    };
    // The stored row follows the manager's own record.
    const auto stored_failed = [&] {
      std::size_t failed = 0;
      for (const auto& stored : h.store()->load_all()) {
        if (stored.version_id == "v1") failed += stored.phase == net::UploadPhase::Failed ? 1 : 0;
      }
      return failed;
    };
    for (int i = 0; i < 500 && !(settled() && h.server.deletes().size() >= cancelled && stored_failed() >= cancelled);
         ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(settled());
    EXPECT_EQ(h.server.deletes().size(), cancelled);
    EXPECT_EQ(stored_failed(), cancelled);
    ASSERT_EQ(uploads_of(*manager, "v-other").size(), 1u);
    EXPECT_NE(uploads_of(*manager, "v-other")[0].progress.phase, net::UploadPhase::Failed);
  }
}

}  // namespace
}  // namespace qv::backend
