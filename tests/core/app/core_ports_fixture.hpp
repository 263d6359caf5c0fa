// Fakes of the core's ports, a ports record over a real library, and helpers to read what the
// fakes saw.
#pragma once

#include <fmt/format.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "library_fixture.hpp"
#include "qv/core/core_ports.hpp"

namespace qv::core::test {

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
  bool is_running(const StoredInstall& install) override { return running.contains(install.id); }
};

class FakeGsdPort : public gsd::GsdPort {
 public:
  CoreResult<gsd::model::Gsd> definition = std::unexpected(CoreError::internal("game support definition not loaded"));
  CoreResult<gsd::EvaluatedRoots> roots = std::unexpected(CoreError::internal("no roots"));
  mutable std::vector<std::string> asked;
  mutable std::vector<gsd::model::Gsd> evaluated;

  CoreResult<gsd::model::Gsd> definition_for(std::string_view game) const override {
    asked.emplace_back(game);
    return definition;
  }
  CoreResult<gsd::GsdChange> refresh() override { return std::unexpected(CoreError::internal("not in these tests")); }
  CoreResult<gsd::EvaluatedRoots> evaluate_install(const gsd::model::Gsd& view,
                                                   const gsd::InstallLocation&) const override {
    evaluated.push_back(view);
    return roots;
  }
};

class FakeDeployPort : public DeployPort {
 public:
  std::map<std::string, DeployedState> deployed;  // by install id; none: nothing deployed
  std::optional<CoreError> deployed_error;

  std::vector<DeployIssue> preflight(const CorePlan&, const GameInstallRecord&) override { return {}; }
  CoreResult<std::vector<DeployTarget>> existing_originals(const GameInstallRecord&,
                                                           const std::map<TargetRoot, std::filesystem::path>&,
                                                           const std::vector<DeployTarget>&) override {
    return std::vector<DeployTarget>{};
  }
  CoreResult<DeployedState> apply(const CorePlan&, const GameInstallRecord&, const ProgressFn&,
                                  const CancelToken&) override {
    return std::unexpected(CoreError::internal("not in these tests"));
  }
  CoreResult<RecoveryOutcome> recover(const GameInstallRecord&) override { return RecoveryOutcome{}; }
  CoreResult<DeployedState> deployed_files(const GameInstallRecord& install) override {
    if (deployed_error) return std::unexpected(*deployed_error);
    auto it = deployed.find(install.id);
    if (it != deployed.end()) return it->second;
    DeployedState nothing;
    nothing.install_id = install.id;
    return nothing;
  }
  CoreResult<std::vector<DriftFinding>> drift(const GameInstallRecord&) override { return std::vector<DriftFinding>{}; }
  CoreResult<std::vector<DeployTarget>> unexpected_files(const GameInstallRecord&) override {
    return std::vector<DeployTarget>{};
  }
  CoreResult<std::vector<DeployTarget>> undeployed_leftovers(const GameInstallRecord&) override {
    return std::vector<DeployTarget>{};
  }
};

// Volumes by path prefix: the longest prefix names the volume; no prefix is "volume not found".
class FakeVolumeProbe : public VolumeProbePort {
 public:
  std::map<std::string, VolumeInfo> volumes;
  bool fail = false;
  CoreResult<VolumeInfo> probe(const std::filesystem::path& path) override {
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

class RecordingEvents : public EventSink {
 public:
  std::vector<CoreEvent> events;
  void emit(CoreEvent event) override { events.push_back(std::move(event)); }
};

class FixedClock : public Clock {
 public:
  platform::TimePoint time = time_at(12);
  platform::TimePoint now() override { return time; }
};

// "00000000-0000-4000-8000-000000000001", "...002", …
class CountingIds : public IdGenerator {
 public:
  int next = 1;
  std::string new_id() override { return fmt::format("00000000-0000-4000-8000-{:012d}", next++); }
};

// The fakes, and a ports record over the test library (or any repository put in its place).
class CorePortsTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    host->library_root = dir.path() / "libraries";
  }

  // The test's library, borrowed for the ports record.
  std::shared_ptr<LibraryRepo> library() { return std::shared_ptr<LibraryRepo>(std::shared_ptr<void>(), repo.get()); }

  CorePorts ports_with(std::shared_ptr<LibraryRepo> library_repo) {
    CorePorts p;
    p.repo = std::move(library_repo);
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
