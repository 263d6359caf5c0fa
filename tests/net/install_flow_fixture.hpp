// The core's install road end to end: the platform client against a fake of the web API, the
// download manager against a file server, both on 127.0.0.1, the real archive port and library.db
// with one install "i1" and its active profile "p1".
#pragma once

#include <fmt/format.h>

#include <atomic>
#include <map>
#include <mutex>

#include <asio/awaitable.hpp>

#include "download_fixture.hpp"
#include "fake_web_api.hpp"
#include "qv/archive/archive_service.hpp"
#include "qv/archive/writer.hpp"
#include "qv/core/install/install_service.hpp"
#include "qv/core/library/library_service.hpp"
#include "qv/gsd/port.hpp"
#include "qv/net/client/platform_client.hpp"
#include "qv/store/store_repo.hpp"

namespace qv::net::testing {

class CountingIds final : public core_types::IdGenerator {
 public:
  std::string new_id() override { return fmt::format("00000000000040008000{:012d}", ++next_); }

 private:
  std::atomic<int> next_{0};
};

class Events final : public core::CoreEventSink {
 public:
  void forward_core_event(core::CoreEvent event) override {
    std::lock_guard lock(mutex);
    seen.push_back(std::move(event));
  }
  std::mutex mutex;
  std::vector<core::CoreEvent> seen;
};

// The definition of the managed game with nothing in it.
class EmptyDefinition final : public gsd::GsdPort {
 public:
  core_types::CoreResult<gsd::model::Gsd> definition_for(std::string_view game) const override {
    gsd::model::Gsd view;
    view.game = std::string(game);
    return view;
  }
  asio::awaitable<core_types::CoreResult<gsd::GsdChange>> refresh() override {
    co_return std::unexpected(core_types::CoreError::internal("unused"));
  }
  core_types::CoreResult<gsd::EvaluatedRoots> evaluate_install(const gsd::model::Gsd&,
                                                         const gsd::InstallLocation&) const override {
    return std::unexpected(core_types::CoreError::internal("unused"));
  }
};

struct Package {
  std::string name;
  std::string bytes;
};

class InstallFlowTest : public FakeWebApiTest {
 protected:
  void SetUp() override {
    repo = std::make_shared<store::StoreRepo>(downloads.db());
    core_types::StoredInstall install;
    install.id = "i1";
    install.root = downloads.root() / "game";
    install.staging_root = downloads.root() / "library";
    install.is_active = true;
    ASSERT_TRUE(repo->save_install(install));
    core_types::StoredProfile profile;
    profile.id = "p1";
    profile.install_id = "i1";
    profile.name = "Default";
    profile.is_active = true;
    ASSERT_TRUE(repo->save_profile(profile));

    ports.repo = repo;
    ports.archive = std::make_shared<archive::ArchiveService>();
    ports.api = std::make_shared<PlatformClient>(client(), platform::Url::parse("https://site.test/").value());
    ports.downloads = downloads.start();
    ports.events = events;
    ports.clock = std::make_shared<core::SystemClock>();
    ports.ids = std::make_shared<CountingIds>();
    service.emplace(ports);

    api.on("POST", "/v1/downloads", [this](const httplib::Request& req) {
      std::lock_guard lock(offered_mutex);
      for (const auto& [id, pkg] : offered) {
        if (req.body.find("\"" + id + "\"") == std::string::npos) continue;
        return json_reply(fmt::format(
            R"({{"url":"{}","filename":"{}","sha256":"{}","sizeBytes":{},"expiresAt":"2099-01-01T00:00:00Z"}})",
            downloads.server.url(pkg.name), pkg.name, core_types::digest_hex(sha256_of(pkg.bytes)), pkg.bytes.size()));
      }
      return json_reply(R"({"title":"Not Found","status":404})", 404);
    });
  }

  // A package of the mod at the version, written with the package writer and put on the file server.
  Package publish(const std::string& version_id, const std::string& reference, const std::string& version) {
    const std::string manifest = fmt::format(
        R"({{"schemaVersion":1,"id":"{}","name":"Mod {}","version":"{}","summary":"A test mod.",)"
        R"("authors":[{{"name":"Tester"}}],"license":"MIT","kind":"asset-pack","categories":["visuals"],)"
        R"("game":{{"id":"gta6","builds":"*"}},"install":[{{"from":"data/","to":"mods:/"}}]}})",
        reference, reference, version);
    const std::filesystem::path path = downloads.root() / "packages" / (version_id + ".qorv");
    auto written = archive::write_package(manifest, {{"data/" + version_id + ".txt", archive::BytesSource{version_id}}}, path, {});
    EXPECT_TRUE(written) << written.error().message();
    Package pkg{version_id + ".qorv", read_file(path)};
    downloads.server.put(pkg.name, pkg.bytes);
    std::lock_guard lock(offered_mutex);
    offered[version_id] = pkg;
    return pkg;
  }

  // One item of a resolution answer for a published package.
  static std::string item_json(const std::string& id, const std::string& reference, const std::string& version,
                               const Package& pkg, std::string_view reason = "requested") {
    return fmt::format(
        R"({{"ref":"{}","name":"Mod {}","versionId":"{}","version":"{}","reason":"{}","sizeBytes":{},)"
        R"("fileId":"f-{}","sha256":"{}","compat":"compatible","hasCode":false}})",
        reference, reference, id, version, reason, pkg.bytes.size(), id, core_types::digest_hex(sha256_of(pkg.bytes)));
  }

  // Each resolution answers the first requested mod from `resolutions`; unknown mods are 404.
  void serve_resolutions() {
    api.on("POST", "/v1/resolve", [this](const httplib::Request& req) {
      const std::string marker = R"("requirements":[{"ref":")";
      const auto at = req.body.find(marker);
      std::string requested;
      if (at != std::string::npos) {
        const auto from = at + marker.size();
        requested = req.body.substr(from, req.body.find('"', from) - from);
      }
      std::lock_guard lock(offered_mutex);
      auto found = resolutions.find(requested);
      if (found == resolutions.end()) return json_reply(R"({"title":"Not Found","status":404})", 404);
      return json_reply(found->second);
    });
  }
  void set_resolution(const std::string& reference, std::string body) {
    std::lock_guard lock(offered_mutex);
    resolutions[reference] = std::move(body);
  }
  // The update check answers every candidate of `updates_offered`.
  void answer_update_checks() {
    std::string list;
    for (const auto& u : updates_offered) list += (list.empty() ? "" : ",") + u;
    api.on("POST", "/v1/updates/check", json_reply(fmt::format(R"({{"updates":[{}]}})", list)));
  }

  DownloadHarness downloads;
  std::shared_ptr<store::StoreRepo> repo;
  std::shared_ptr<Events> events = std::make_shared<Events>();
  core::CorePorts ports;
  std::optional<core::InstallService> service;
  std::mutex offered_mutex;
  std::map<std::string, Package> offered;
  std::map<std::string, std::string> resolutions;
  std::vector<std::string> updates_offered;
};

}  // namespace qv::net::testing
