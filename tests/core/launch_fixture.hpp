// A library with launcher packages, a definition whose builds say whether they start on their own,
// and launcher roots below the method's program folder.
#pragma once

#include <string>
#include <vector>

#include "core_ports_fixture.hpp"
#include "qv/core/games/launch_methods.hpp"

namespace qv::core::test {

class LaunchTest : public CorePortsTest {
 protected:
  void SetUp() override {
    CorePortsTest::SetUp();
    gsd::model::Gsd view = game_root_definition();
    gsd::model::GsdBuild needs_loader;
    needs_loader.version = {1, 3};
    needs_loader.direct_launch = false;
    view.builds.push_back(needs_loader);
    use_definition(std::move(view));
    target = install("i1", true);
    ASSERT_TRUE(repo->save_install(target));
  }

  // An installed launcher package version with a launch section (unless `launch` is false) whose
  // launcher root is "<program folder>/<modules>".
  StoredVersion add_launcher(std::string_view reference, std::string id, std::string_view version_text,
                             std::string name = "Vad Iror", bool launch = true, std::string modules = "modules") {
    if (!repo->find_mod("i1", ref(reference)).value()) {
      EXPECT_TRUE(repo->save_mod(mod("i1", reference)));
    }
    auto v = version("i1", reference, std::move(id), version_text);
    v.manifest.kind = manifest::PackageKind::Launcher;
    v.manifest.name = std::move(name);
    v.manifest.authors = {manifest::Author{"author of " + std::string(version_text), {}, {}}};
    v.manifest.game.builds = manifest::GameBuilds::from_raw(std::string(">=1.2")).value();
    if (launch) {
      manifest::LaunchSpec spec;
      spec.program.file_names = {"VadIror.exe", "VadIror64.exe"};
      spec.program.label = "Vad Iror";
      spec.roots.launcher = "{launcherDir}/" + modules;
      v.manifest.launch = spec;
    }
    EXPECT_TRUE(repo->save_version(v, {}));
    return v;
  }

  // Binds the install to a version's definition and stores it.
  void bind(const StoredVersion& v, std::optional<std::string> program) {
    target.launch = LaunchBinding{*launcher_package_from_manifest(v), std::move(program), {}};
    ASSERT_TRUE(repo->save_install(target));
  }

  StoredInstall target;
};

}  // namespace qv::core::test
