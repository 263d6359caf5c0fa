// Fakes of the game, volume, event, clock and id ports, and a ports record over a real library
// with every fake in place.
#pragma once

#include <fmt/format.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "qv/archive/archive_service.hpp"
#include "fake_ports.hpp"
#include "library_fixture.hpp"
#include "qv/core/core_ports.hpp"
#include "qv/core_types/deploy/deploy_port.hpp"
#include "qv/manifest/versions/version_range.hpp"

namespace qv::core::test {

using namespace qv::core_types;

// A dependency on another mod of the library.
inline manifest::Dependency requires_mod(std::string_view reference, std::string_view range = "*",
                                         bool optional = false) {
  return manifest::Dependency{manifest::DependencyId::of_mod(ref(reference)), *manifest::parse_version_range(range),
                              optional};
}

class FakeGameHost : public GameHost {
 public:
  std::vector<GameCandidate> candidates;
  std::map<std::string, CoreResult<BuildIdentity>> identities;  // by folder text
  std::optional<std::filesystem::path> documents;
  std::filesystem::path library_root;  // data_dir gives "<library_root>/<folder name>"

  std::vector<GameCandidate> detect() override { return candidates; }
  CoreResult<BuildIdentity> identify(const std::filesystem::path& folder) override {
    auto it = identities.find(folder.string());
    if (it == identities.end()) return std::unexpected(CoreError::game_not_found(folder.string() + ": none of GTA6.exe found"));
    return it->second;
  }
  std::optional<std::filesystem::path> documents_dir() override { return documents; }
  std::filesystem::path data_dir(const std::filesystem::path& folder) override {
    return library_root / folder.filename();
  }
};

class FakeGamePort : public GamePort {
 public:
  std::set<std::string> running;  // install ids
  std::map<std::string, std::filesystem::path> programs;  // found programs by method reference
  std::vector<std::uint8_t> statuses;                     // launch check outcomes of every method
  std::vector<std::optional<std::string>> checked_with;   // the program of each check evaluation
  std::vector<game::LaunchIssue> launch_issues_given;     // the game layer's own blockers
  bool is_running(const StoredInstall& install) override {
    ++running_asked;
    return running.contains(install.id);
  }
  std::atomic<int> running_asked{0};
  std::optional<std::filesystem::path> detect_launch_program(const StoredInstall&,
                                                    const manifest::ManifestLaunchMethod& method) override {
    auto it = programs.find(method.id.to_string());
    if (it == programs.end()) return std::nullopt;
    return it->second;
  }
  std::vector<std::uint8_t> evaluate_launch_checks(const StoredInstall&, const manifest::ManifestLaunchMethod&,
                                                   const std::optional<std::string>& program) override {
    checked_with.push_back(program);
    return statuses;
  }
  std::vector<game::LaunchIssue> launch_issues(const StoredInstall&) override { return launch_issues_given; }
  std::map<std::string, CoreError> program_refusals;  // the game layer's refusal of a program path
  CoreResult<std::string> check_launch_program(const LaunchBinding&, const std::string& program) override {
    auto it = program_refusals.find(program);
    if (it != program_refusals.end()) return std::unexpected(it->second);
    return program;
  }

  // One start: the install, the mode, the deployment's install and the exit hook it was given.
  struct Launch {
    std::string install_id;
    game::LaunchMode mode = game::LaunchMode::Modded;
    std::string deployment_install;
    std::size_t deployed_files = 0;
    game::ExitCallback on_exit;
  };
  CoreResult<void> launch_with_session(const StoredInstall& install, game::LaunchMode mode,
                                       const DeployedState& deployment, game::ExitCallback on_exit) override {
    std::lock_guard lock(launch_mutex);
    if (launch_failure) return std::unexpected(*launch_failure);
    launches.push_back(Launch{install.id, mode, deployment.install_id, deployment.files.size(), std::move(on_exit)});
    if (runs_after_launch) running.insert(install.id);
    return {};
  }
  std::size_t launch_count() {
    std::lock_guard lock(launch_mutex);
    return launches.size();
  }
  std::mutex launch_mutex;
  std::vector<Launch> launches;
  std::optional<CoreError> launch_failure;  // every start fails with it
  bool runs_after_launch = true;            // the started game's process shows at once
};

// Volumes by path prefix: the longest prefix names the volume; no prefix is "volume not found".
class FakeVolumeProbe : public VolumeProbe {
 public:
  std::map<std::string, VolumeInfo> volumes;
  bool fail = false;
  std::vector<std::filesystem::path> probed;  // the paths asked with probe(), which writes on a real volume
  CoreResult<VolumeInfo> probe(const std::filesystem::path& path) override {
    probed.push_back(path);
    return locate(path);
  }
  CoreResult<VolumeInfo> locate(const std::filesystem::path& path) override {
    if (fail) return std::unexpected(CoreError::internal("volume query failed"));
    const std::string text = path.string();
    const VolumeInfo* best = nullptr;
    std::size_t best_length = 0;
    for (const auto& [prefix, info] : volumes) {
      if (text.starts_with(prefix) && prefix.size() >= best_length) {
        best = &info;
        best_length = prefix.size();
      }
    }
    if (!best) return std::unexpected(CoreError::not_found("volume", text));
    return *best;
  }
};

class RecordingEvents : public CoreEventSink {
 public:
  std::vector<CoreEvent> events;  // read once the calls that send them have ended
  void forward_core_event(CoreEvent event) override {
    std::lock_guard lock(mutex_);
    events.push_back(std::move(event));
  }

 private:
  std::mutex mutex_;
};

class FixedClock : public Clock {
 public:
  platform::TimePoint time = time_at(12);
  platform::TimePoint now() override { return time; }
};

// "00000000000040008000000000000001", "...002", …
class CountingIds : public IdGenerator {
 public:
  int next = 1;
  std::string new_id() override { return fmt::format("00000000000040008000{:012d}", next++); }
};

// The fakes, and a ports record over the test library (or any repository put in its place).
class CorePortsTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    host->library_root = dir.path() / "libraries";
    gsd->failure = CoreError::not_found("game support definition", "gta6 (stable)");
  }

  // The managed game's definition with only its game root.
  static gsd::model::Gsd game_root_definition() {
    gsd::model::Gsd view;
    view.game = "gta6";
    view.roots["game"] = gsd::model::GsdRoot{"{gameRoot}", gsd::RootStrategy::FileOverlay, {}, {}, {}};
    return view;
  }

  // The definition port answers `view` from now on.
  void use_definition(gsd::model::Gsd view) {
    gsd->failure.reset();
    gsd->view = std::move(view);
  }

  // The test's library, borrowed for the ports record.
  std::shared_ptr<LibraryRepo> library() { return std::shared_ptr<LibraryRepo>(std::shared_ptr<void>(), repo.get()); }

  CorePorts ports_with(std::shared_ptr<LibraryRepo> library_repo) {
    CorePorts p;
    p.repo = std::move(library_repo);
    // Staging folders are deleted as the program deletes them: inside the installs' staging roots.
    LibraryRepo* staged = p.repo.get();
    p.archive = std::make_shared<archive::ArchiveService>([staged]() -> CoreResult<std::vector<std::filesystem::path>> {
      auto installs = staged->list_installs();
      if (!installs) return std::unexpected(installs.error());
      std::vector<std::filesystem::path> roots;
      for (const auto& i : *installs) roots.push_back(i.staging_root);
      return roots;
    });
    p.deploy = deploy;
    p.game_host = host;
    p.game = game;
    p.gsd = gsd;
    p.volumes = volumes;
    p.events = events;
    p.clock = clock;
    p.ids = ids;
    return p;
  }
  CorePorts ports() { return ports_with(library()); }

  std::shared_ptr<FakeGameHost> host = std::make_shared<FakeGameHost>();
  std::shared_ptr<FakeGamePort> game = std::make_shared<FakeGamePort>();
  std::shared_ptr<FakeGsdPort> gsd = std::make_shared<FakeGsdPort>();
  std::shared_ptr<FakeDeployPort> deploy = std::make_shared<FakeDeployPort>();
  std::shared_ptr<FakeVolumeProbe> volumes = std::make_shared<FakeVolumeProbe>();
  std::shared_ptr<RecordingEvents> events = std::make_shared<RecordingEvents>();
  std::shared_ptr<FixedClock> clock = std::make_shared<FixedClock>();
  std::shared_ptr<CountingIds> ids = std::make_shared<CountingIds>();
};

}  // namespace qv::core::test
