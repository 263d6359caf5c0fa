// The install commands through the dispatcher with JSON arguments, over a real backend whose core
// talks to a fake of the web API and a file server on 127.0.0.1 (the platform client and the
// download manager are the real ones), the real archive port and a real library.db with one game
// install "i1" and its active profile "p1"; the job events are recorded.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "../support/stored_zip.hpp"
#include "command_reply_texts.hpp"
#include "dispatch_call.hpp"
#include "fake_ports.hpp"
#include "install_flow_fixture.hpp"
#include "job_fixture.hpp"
#include "signed_in_user.hpp"
#include "qv/backend/real_backend/real_backend.hpp"
#include "qv/commands/app_state.hpp"
#include "qv/commands/desktop/picked_paths.hpp"
#include "qv/commands/dispatcher.hpp"
#include "qv/commands/library/install_commands.hpp"
#include "qv/core/session/auth_service.hpp"
#include "../support/memory_secret_store.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/json/write.hpp"
#include "repo_fixture.hpp"

namespace qv::commands::installtest {

namespace fs = std::filesystem;

// The real archive port, with a hook that runs after each listing of an archive (the probe of a
// picked file lists it first; a test can change the file right after).
class HookedArchive final : public core_types::ArchivePort {
 public:
  explicit HookedArchive(std::shared_ptr<core_types::ArchivePort> real) : real_(std::move(real)) {}
  core_types::CoreResult<void> verify(const fs::path& package, const core_types::ExpectedHashes& expected) const override {
    return real_->verify(package, expected);
  }
  core_types::CoreResult<manifest::Manifest> read_manifest(const fs::path& package) const override {
    return real_->read_manifest(package);
  }
  core_types::CoreResult<core_types::ValidatedPackage> extract_validated(const fs::path& package, const fs::path& destination,
                                                             const core_types::InstallLimits& limits,
                                                             const core_types::CancelFlag& cancel) const override {
    return real_->extract_validated(package, destination, limits, cancel);
  }
  core_types::CoreResult<core_types::ArchiveListing> list_tree(const fs::path& package) const override {
    auto listing = real_->list_tree(package);
    std::function<void()> hook;
    {
      std::lock_guard lock(mutex_);
      hook = std::exchange(after_listing_, nullptr);
    }
    if (hook) hook();
    return listing;
  }
  core_types::CoreResult<std::vector<core_types::PackageFile>> extract(const fs::path& package, const fs::path& destination,
                                                           const core_types::InstallLimits& limits,
                                                           const core_types::CancelFlag& cancel) const override {
    return real_->extract(package, destination, limits, cancel);
  }
  core_types::CoreResult<void> remove_tree(const fs::path& folder) const override { return real_->remove_tree(folder); }

  // Runs once, after the next listing.
  void after_next_listing(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    after_listing_ = std::move(hook);
  }

 private:
  std::shared_ptr<core_types::ArchivePort> real_;
  mutable std::mutex mutex_;
  mutable std::function<void()> after_listing_;
};

using reply::args_error;
using reply::failure;
using reply::ok;

class InstallCommandsTest : public net::testing::InstallFlowTest {
 protected:
  void SetUp() override {
    InstallFlowTest::SetUp();
    gsd->view.game = "gta6";
    gsd->view.roots["game"] = gsd::model::GsdRoot{"{gameRoot}", gsd::RootStrategy::FileOverlay, {}, {}, {}};
    gsd->view.roots["mods"] = gsd::model::GsdRoot{"{gameRoot}/mods", gsd::RootStrategy::FileOverlay, {}, {}, {}};
    gsd->view.heuristics.legacy_wizard = {{"mods", {"*.ytd", "*.dds"}}};
    archive = std::make_shared<HookedArchive>(ports.archive);
    ports.archive = archive;
    ports.gsd = gsd;
    ports.secrets = std::make_shared<core_types::MemorySecretStore>();
    auth = std::make_shared<core::AuthService>(ports);

    backend::WiredServices wired;
    wired.install_id = "app-install";
    wired.ports = ports;
    wired.auth = auth;
    wired.install = std::make_shared<core::InstallService>(ports);
    installer = wired.install;
    backend = std::make_shared<backend::RealBackend>(shell_core::StartupConfig{}, std::nullopt, std::move(wired), sink);
    backend::jobtest::run_jobs_on(backend, runtime, sleeper);
    sign_in();

    data_dir = downloads.root() / "data";
    fs::create_directories(data_dir);
    fs::create_directories(downloads.root() / "picked");
    shell_core::StartupConfig config;
    config.data_dir = data_dir;
    config.app_version = "1.0.0";
    state = std::make_unique<AppState>(config, backend);
    CommandTable table;
    add_install_commands(table, *state);
    dispatcher = std::make_unique<Dispatcher>(std::move(table), runtime.executor());
  }
  void TearDown() override {
    dispatcher.reset();
    runtime.stop();
    sleeper->drop_all();
  }

  void sign_in() {
    ASSERT_TRUE(auth->complete_sign_in(test_accounts::ada_signed_in(ports.clock->now())));
  }
  void sign_out() { auth->set_state(core::session_state::SignedOut{}); }

  // The reply of one call, as the page receives it.
  std::string call(std::string name, std::string_view args) { return test_calls::dispatch_and_wait(*dispatcher, std::move(name), args); }
  // The member `key` of an ok answer (a text member as its text, else its JSON).
  static std::string member(const std::string& reply, std::string_view key) {
    auto parsed = json::parse(reply);
    const json::JsonValue* value = parsed ? parsed->find("value") : nullptr;
    const json::JsonValue* found = value ? value->find(key) : nullptr;
    if (found == nullptr) return "<no " + std::string(key) + " in " + reply + ">";
    if (const auto* text = found->as_string()) return *text;
    return json::to_compact(*found);
  }
  // The job a call started, waited for.
  backend::JobFinished finished(const std::string& reply) { return sink->wait_finished(member(reply, "jobId")); }
  std::vector<std::string> lines(const std::string& reply) {
    std::vector<std::string> out;
    for (const auto& p : sink->progress_of(member(reply, "jobId"))) out.push_back(fmt::format("{}/{} {}", p.done, p.total, p.message));
    return out;
  }
  static std::string error_of(const backend::JobFinished& f) {
    if (f.ok || !f.error) return "<ok>";
    return fmt::format("{} {}", core_types::error_code_text(f.error->code), f.error->message);
  }

  // A file in the picked folder, remembered as picked in a dialog.
  fs::path picked(const std::string& name) {
    const fs::path path = downloads.root() / "picked" / name;
    picked_paths().remember_picked_path(path.string());
    return path;
  }
  static void write_zip(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& files) {
    qv::testing::write_stored_zip(path, files);
  }
  // A package of `reference` at `version` with its files below "data/", at `path`.
  static void write_package(const fs::path& path, std::string_view reference, std::string_view version,
                            std::vector<std::pair<std::string, std::string>> files) {
    const std::string manifest = fmt::format(
        R"({{"schemaVersion":1,"id":"{}","name":"Mod {}","version":"{}","summary":"A test mod.",)"
        R"("authors":[{{"name":"Tester"}}],"license":"MIT","kind":"asset-pack","categories":["visuals"],)"
        R"("game":{{"id":"gta6","builds":"*"}},"install":[{{"from":"data/","to":"mods:/"}}]}})",
        reference, reference, version);
    std::vector<archive::WriterEntry> entries;
    for (auto& [name, bytes] : files) entries.push_back({name, archive::BytesSource{bytes}});
    auto written = archive::write_package(manifest, std::move(entries), path, {});
    ASSERT_TRUE(written) << written.error().message();
  }

  // A mod of the install with one version (its id "v-<owner>"), shaped by `shape`, in the profile.
  void add_mod(std::string_view reference, const std::function<void(core_types::StoredVersion&)>& shape = {},
               bool enabled = true, core_types::ModSource source = core_types::ModSource::Platform) {
    core_types::StoredMod m;
    m.install_id = "i1";
    m.mod_ref = store::test::ref(reference);
    m.name = "Mod " + std::string(reference);
    m.source = source;
    ASSERT_TRUE(repo->save_mod(m));
    core_types::StoredVersion v;
    v.id = "v-" + std::string(reference.substr(0, reference.find('/')));
    v.install_id = "i1";
    v.mod_ref = m.mod_ref;
    v.version = *platform::Version::parse("1.0.0");
    v.manifest = store::test::make_manifest(reference, "1.0.0");
    v.staging_path = downloads.root() / "library" / v.id;
    if (shape) shape(v);
    ASSERT_TRUE(repo->save_version(v, {}));
    auto profile = repo->get_profile("p1").value().value();
    profile.entries.push_back(core_types::ProfileEntry{m.mod_ref, v.id, {}, enabled, false});
    ASSERT_TRUE(repo->save_profile(profile));
  }
  void set_build(std::string_view text, core_types::BuildStatus status) {
    auto install = repo->get_install("i1").value().value();
    install.build_version = manifest::parse_build_version(text).value();
    install.build_status = status;
    ASSERT_TRUE(repo->save_install(install));
  }

  std::shared_ptr<core::test::FakeGsdPort> gsd = std::make_shared<core::test::FakeGsdPort>();
  std::shared_ptr<HookedArchive> archive;
  std::shared_ptr<core::AuthService> auth;
  std::shared_ptr<core::InstallService> installer;
  std::shared_ptr<backend::jobtest::RecordingJobSink> sink = std::make_shared<backend::jobtest::RecordingJobSink>();
  std::shared_ptr<backend::jobtest::ManualSleeper> sleeper = std::make_shared<backend::jobtest::ManualSleeper>();
  std::shared_ptr<backend::RealBackend> backend;
  fs::path data_dir;
  std::unique_ptr<AppState> state;
  std::unique_ptr<Dispatcher> dispatcher;
};

}  // namespace qv::commands::installtest
