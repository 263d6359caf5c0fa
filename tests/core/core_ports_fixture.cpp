// The fakes' and the ports fixture's bodies, compiled once for each test program instead of in
// every test file that includes the fixture.
#include "core_ports_fixture.hpp"

#include <fmt/format.h>

#include <expected>

#include "qv/archive/archive_service.hpp"

namespace qv::core::test {

manifest::Dependency requires_mod(std::string_view reference, std::string_view range, bool optional) {
  return manifest::Dependency{manifest::DependencyId::of_mod(ref(reference)), *manifest::parse_version_range(range),
                              optional};
}

std::vector<GameCandidate> FakeGameHost::detect() { return candidates; }
CoreResult<BuildIdentity> FakeGameHost::identify(const std::filesystem::path& folder) {
  auto it = identities.find(folder.string());
  if (it == identities.end()) return std::unexpected(CoreError::game_not_found(folder.string() + ": none of GTA6.exe found"));
  return it->second;
}
std::optional<std::filesystem::path> FakeGameHost::documents_dir() { return documents; }
std::filesystem::path FakeGameHost::data_dir(const std::filesystem::path& folder) {
  return library_root / folder.filename();
}

bool FakeGamePort::is_running(const StoredInstall& install) {
  ++running_asked;
  return running.contains(install.id);
}
std::optional<std::filesystem::path> FakeGamePort::detect_launch_program(const StoredInstall&,
                                                                         const manifest::ManifestLaunchMethod& method) {
  auto it = programs.find(method.id.to_string());
  if (it == programs.end()) return std::nullopt;
  return it->second;
}
std::vector<std::uint8_t> FakeGamePort::evaluate_launch_checks(const StoredInstall&, const manifest::ManifestLaunchMethod&,
                                                               const std::optional<std::string>& program) {
  checked_with.push_back(program);
  return statuses;
}
std::vector<game::LaunchIssue> FakeGamePort::launch_issues(const StoredInstall&) { return launch_issues_given; }
CoreResult<std::string> FakeGamePort::check_launch_program(const LaunchBinding&, const std::string& program) {
  auto it = program_refusals.find(program);
  if (it != program_refusals.end()) return std::unexpected(it->second);
  return program;
}
CoreResult<void> FakeGamePort::launch_with_session(const StoredInstall& install, game::LaunchMode mode,
                                                   const DeployedState& deployment, game::ExitCallback on_exit) {
  std::lock_guard lock(launch_mutex);
  if (launch_failure) return std::unexpected(*launch_failure);
  launches.push_back(Launch{install.id, mode, deployment.install_id, deployment.files.size(), std::move(on_exit)});
  if (runs_after_launch) running.insert(install.id);
  return {};
}
std::size_t FakeGamePort::launch_count() {
  std::lock_guard lock(launch_mutex);
  return launches.size();
}

CoreResult<VolumeInfo> FakeVolumeProbe::probe(const std::filesystem::path& path) {
  probed.push_back(path);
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

void RecordingEvents::forward_core_event(CoreEvent event) {
  std::lock_guard lock(mutex_);
  events.push_back(std::move(event));
}

platform::TimePoint FixedClock::now() { return time; }

std::string CountingIds::new_id() { return fmt::format("00000000000040008000{:012d}", next++); }

CorePortsTest::CorePortsTest()
    : host(std::make_shared<FakeGameHost>()),
      game(std::make_shared<FakeGamePort>()),
      gsd(std::make_shared<FakeGsdPort>()),
      deploy(std::make_shared<FakeDeployPort>()),
      volumes(std::make_shared<FakeVolumeProbe>()),
      events(std::make_shared<RecordingEvents>()),
      clock(std::make_shared<FixedClock>()),
      ids(std::make_shared<CountingIds>()) {}

CorePortsTest::~CorePortsTest() = default;

void CorePortsTest::SetUp() {
  LibraryTest::SetUp();
  host->library_root = dir.path() / "libraries";
  gsd->failure = CoreError::not_found("game support definition", "gta6 (stable)");
}

gsd::model::Gsd CorePortsTest::game_root_definition() {
  gsd::model::Gsd view;
  view.game = "gta6";
  view.roots["game"] = gsd::model::GsdRoot{"{gameRoot}", gsd::RootStrategy::FileOverlay, {}, {}, {}};
  return view;
}

void CorePortsTest::use_definition(gsd::model::Gsd view) {
  gsd->failure.reset();
  gsd->view = std::move(view);
}

std::shared_ptr<LibraryRepo> CorePortsTest::library() {
  return std::shared_ptr<LibraryRepo>(std::shared_ptr<void>(), repo.get());
}

CorePorts CorePortsTest::ports_with(std::shared_ptr<LibraryRepo> library_repo) {
  CorePorts p;
  p.repo = std::move(library_repo);
  p.archive = std::make_shared<archive::ArchiveService>();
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

CorePorts CorePortsTest::ports() { return ports_with(library()); }

}  // namespace qv::core::test
