// Fakes of the game, volume, event, clock and id ports, and a ports record over a real library
// with every fake in place.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "fake_ports.hpp"
#include "library_fixture.hpp"
#include "qv/core/core_ports.hpp"
#include "qv/core_types/deploy/deploy_port.hpp"
#include "qv/manifest/versions/version_range.hpp"

namespace qv::core::test {

using namespace qv::core_types;

// A dependency on another mod of the library.
manifest::Dependency requires_mod(std::string_view reference, std::string_view range = "*", bool optional = false);

class FakeGameHost : public GameHost {
 public:
  std::vector<GameCandidate> candidates;
  std::map<std::string, CoreResult<BuildIdentity>> identities;  // by folder text
  std::optional<std::filesystem::path> documents;
  std::filesystem::path library_root;  // data_dir gives "<library_root>/<folder name>"

  std::vector<GameCandidate> detect() override;
  CoreResult<BuildIdentity> identify(const std::filesystem::path& folder) override;
  std::optional<std::filesystem::path> documents_dir() override;
  std::filesystem::path data_dir(const std::filesystem::path& folder) override;
};

class FakeGamePort : public GamePort {
 public:
  std::set<std::string> running;  // install ids
  std::map<std::string, std::filesystem::path> programs;  // found programs by method reference
  std::vector<std::uint8_t> statuses;                     // launch check outcomes of every method
  std::vector<std::optional<std::string>> checked_with;   // the program of each check evaluation
  std::vector<game::LaunchIssue> launch_issues_given;     // the game layer's own blockers
  bool is_running(const StoredInstall& install) override;
  std::atomic<int> running_asked{0};
  std::optional<std::filesystem::path> detect_launch_program(const StoredInstall&,
                                                             const manifest::ManifestLaunchMethod& method) override;
  std::vector<std::uint8_t> evaluate_launch_checks(const StoredInstall&, const manifest::ManifestLaunchMethod&,
                                                   const std::optional<std::string>& program) override;
  std::vector<game::LaunchIssue> launch_issues(const StoredInstall&) override;
  std::map<std::string, CoreError> program_refusals;  // the game layer's refusal of a program path
  CoreResult<std::string> check_launch_program(const LaunchBinding&, const std::string& program) override;

  // One start: the install, the mode, the deployment's install and the exit hook it was given.
  struct Launch {
    std::string install_id;
    game::LaunchMode mode = game::LaunchMode::Modded;
    std::string deployment_install;
    std::size_t deployed_files = 0;
    game::ExitCallback on_exit;
  };
  CoreResult<void> launch_with_session(const StoredInstall& install, game::LaunchMode mode,
                                       const DeployedState& deployment, game::ExitCallback on_exit) override;
  std::size_t launch_count();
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
  std::vector<std::filesystem::path> probed;  // the paths asked, in order
  CoreResult<VolumeInfo> probe(const std::filesystem::path& path) override;
};

class RecordingEvents : public CoreEventSink {
 public:
  std::vector<CoreEvent> events;  // read once the calls that send them have ended
  void forward_core_event(CoreEvent event) override;

 private:
  std::mutex mutex_;
};

class FixedClock : public Clock {
 public:
  platform::TimePoint time = time_at(12);
  platform::TimePoint now() override;
};

// "00000000000040008000000000000001", "...002", …
class CountingIds : public IdGenerator {
 public:
  int next = 1;
  std::string new_id() override;
};

// The fakes, and a ports record over the test library (or any repository put in its place).
class CorePortsTest : public LibraryTest {
 protected:
  CorePortsTest();
  ~CorePortsTest() override;
  void SetUp() override;

  // The managed game's definition with only its game root.
  static gsd::model::Gsd game_root_definition();

  // The definition port answers `view` from now on.
  void use_definition(gsd::model::Gsd view);

  // The test's library, borrowed for the ports record.
  std::shared_ptr<LibraryRepo> library();

  CorePorts ports_with(std::shared_ptr<LibraryRepo> library_repo);
  CorePorts ports();

  std::shared_ptr<FakeGameHost> host;
  std::shared_ptr<FakeGamePort> game;
  std::shared_ptr<FakeGsdPort> gsd;
  std::shared_ptr<FakeDeployPort> deploy;
  std::shared_ptr<FakeVolumeProbe> volumes;
  std::shared_ptr<RecordingEvents> events;
  std::shared_ptr<FixedClock> clock;
  std::shared_ptr<CountingIds> ids;
};

}  // namespace qv::core::test
