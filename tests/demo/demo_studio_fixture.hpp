#pragma once
// A signed-in demo creator with a temporary folder for the packages and extra files a publish
// picks, and a publish with the usual arguments. The seeded studio has "prj_photomode" (a draft
// project without versions) and "prj_neonreflect" (0.9.0 in review, a 1.0.0 draft with two
// uploaded extra files).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "demo_operations_fixture.hpp"
#include "demo_state_snapshot.hpp"
#include "demo_studio_snapshot.hpp"
#include "demo_temp_folder.hpp"
#include "qv/backend/backend_records.hpp"

namespace qv::demo::testing {

inline constexpr const char* kPhotoMode = "prj_photomode";
inline constexpr const char* kNeon = "prj_neonreflect";

struct DemoStudioTest : DemoOperationsTest {
  DemoTempFolder dir;

  // A package whose manifest names `version`; answers its path.
  std::string package(const std::string& version, const std::string& name = "photo-mode.qorv") {
    const auto path = dir / name;
    const std::string manifest = fmt::format(
        R"({{"id":"qorvstudio/vice-photo-mode","name":"Vice Photo Mode","version":"{}","kind":"asset-pack"}})", version);
    EXPECT_TRUE(write_demo_zip(path, {{"quorvel.json", manifest}, {"plugins/photo.asi", std::string(300, 'p')}}));
    return path.string();
  }

  // A plain file of `size` bytes under `name` (sub-folders allowed); answers its path.
  std::string extra(const std::string& name, std::size_t size = 50) {
    const auto path = dir / name;
    write_demo_file(path, std::string(size, 'x'));
    return path.string();
  }

  std::expected<backend::UploadState, AppError> publish(
      const std::string& project, const std::string& package_path, std::optional<std::vector<std::string>> extras = {},
      std::string changelog = "Fixes.", std::optional<std::string> builds = {},
      backend::ReleaseChannel channel = backend::ReleaseChannel::release) {
    return run(demo.studio_publish(project, package_path, std::move(changelog), channel, std::move(builds),
                                   std::move(extras)));
  }

  backend::StudioProject project(const std::string& id) {
    auto locked = demo.lock_state();
    auto found = std::ranges::find(locked->projects, id, &backend::StudioProject::id);
    EXPECT_NE(found, locked->projects.end()) << id;
    return found == locked->projects.end() ? backend::StudioProject{} : *found;
  }

  // The whole state as text and record, for the before/after comparison of a refusal.
  struct Before {
    DemoStateSnapshot state;
    std::string studio;
  };
  Before before() { return {snapshot_demo_state(demo), studio_state_text(demo)}; }
  void expect_unchanged(const Before& was, const std::string& label) {
    EXPECT_TRUE(snapshot_demo_state(demo) == was.state) << label;
    EXPECT_EQ(studio_state_text(demo), was.studio) << label;
  }
};

}  // namespace qv::demo::testing
