// The core's plan execution end to end: the platform client against a fake of the web API, the
// download manager against a file server, both on 127.0.0.1, the real archive port and library.db.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <thread>

#include "download_fixture.hpp"
#include "fake_web_api.hpp"
#include "qv/archive/archive_service.hpp"
#include "qv/archive/writer.hpp"
#include "qv/core/install_service.hpp"
#include "qv/core/library_service.hpp"
#include "qv/net/platform_client.hpp"
#include "qv/store/store_repo.hpp"

namespace qv::net::testing {
namespace {

namespace fs = std::filesystem;

class CountingIds final : public core::IdGenerator {
 public:
  std::string new_id() override { return fmt::format("00000000-0000-4000-8000-{:012d}", ++next_); }

 private:
  std::atomic<int> next_{0};
};

class Events final : public core::EventSink {
 public:
  void emit(core::CoreEvent event) override {
    std::lock_guard lock(mutex);
    seen.push_back(std::move(event));
  }
  std::mutex mutex;
  std::vector<core::CoreEvent> seen;
};

struct Package {
  std::string name;
  std::string bytes;
};

class InstallExecution : public FakeWebApiTest {
 protected:
  void SetUp() override {
    repo = std::make_shared<store::StoreRepo>(downloads.db());
    core::StoredInstall install;
    install.id = "i1";
    install.root = downloads.root() / "game";
    install.staging_root = downloads.root() / "library";
    install.is_active = true;
    ASSERT_TRUE(repo->save_install(install));
    core::StoredProfile profile;
    profile.id = "p1";
    profile.install_id = "i1";
    profile.name = "Default";
    profile.is_active = true;
    ASSERT_TRUE(repo->save_profile(profile));

    core::CorePorts ports;
    ports.repo = repo;
    ports.archive = std::make_shared<archive::ArchiveService>(
        [root = install.staging_root]() -> core::CoreResult<std::vector<fs::path>> { return std::vector<fs::path>{root}; });
    ports.api = std::make_shared<PlatformClient>(client(), platform::Url::parse("https://site.test/").value(),
                                                 runtime.executor());
    ports.downloads = downloads.start();
    ports.events = events;
    ports.clock = std::make_shared<core::SystemClock>();
    ports.ids = std::make_shared<CountingIds>();
    service.emplace(ports);

    api.on("POST", "/v1/downloads", [this](const httplib::Request& req) {
      for (const auto& [id, pkg] : offered) {
        if (req.body.find("\"" + id + "\"") == std::string::npos) continue;
        return json_reply(fmt::format(
            R"({{"url":"{}","filename":"{}","sha256":"{}","sizeBytes":{},"expiresAt":"2099-01-01T00:00:00Z"}})",
            downloads.server.url(pkg.name), pkg.name, core::digest_hex(sha256_of(pkg.bytes)), pkg.bytes.size()));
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
    const fs::path path = downloads.root() / "packages" / (version_id + ".qorv");
    auto written = archive::write_package(manifest, {{"data/" + version_id + ".txt", archive::BytesSource{version_id}}}, path, {});
    EXPECT_TRUE(written) << written.error().message();
    Package pkg{version_id + ".qorv", read_file(path)};
    downloads.server.put(pkg.name, pkg.bytes);
    offered[version_id] = pkg;
    return pkg;
  }

  static std::string item_json(const std::string& id, const std::string& reference, const std::string& version,
                               const Package& pkg) {
    return fmt::format(
        R"({{"ref":"{}","name":"Mod {}","versionId":"{}","version":"{}","reason":"requested","sizeBytes":{},)"
        R"("fileId":"f-{}","sha256":"{}","compat":"compatible","hasCode":false}})",
        reference, reference, id, version, pkg.bytes.size(), id, core::digest_hex(sha256_of(pkg.bytes)));
  }

  std::string plan_two() {
    auto a = publish("v-a", "ab/alpha", "1.0.0");
    auto b = publish("v-b", "ab/beta", "2.0.0");
    api.on("POST", "/v1/resolve",
           json_reply(fmt::format(R"({{"plan":[{},{}]}})", item_json("v-a", "ab/alpha", "1.0.0", a),
                                  item_json("v-b", "ab/beta", "2.0.0", b))));
    auto plan = service->plan_install("i1", manifest::RefParts{"ab", "alpha"}, std::nullopt);
    EXPECT_TRUE(plan) << plan.error().message();
    return plan ? plan->plan_id : std::string();
  }

  core::ProgressSink recorder() {
    return core::ProgressSink([this](std::uint64_t done, std::uint64_t total, std::string_view text) {
      progress.push_back(fmt::format("{}/{} {}", done, total, text));
    });
  }

  DownloadHarness downloads;
  std::shared_ptr<store::StoreRepo> repo;
  std::shared_ptr<Events> events = std::make_shared<Events>();
  std::optional<core::InstallService> service;
  std::map<std::string, Package> offered;
  std::vector<std::string> progress;
};

TEST_F(InstallExecution, DownloadsVerifiesAndStagesEachVersion) {
  const auto plan_id = plan_two();
  auto done = core::execute_install_plan(*service, plan_id, false, recorder(), nullptr, nullptr);
  ASSERT_TRUE(done) << done.error().message();
  EXPECT_EQ(progress, (std::vector<std::string>{"0/6 Downloading Mod ab/alpha 1.0.0", "1/6 Verifying Mod ab/alpha",
                                                "2/6 Installing Mod ab/alpha", "3/6 ", "3/6 Downloading Mod ab/beta 2.0.0",
                                                "4/6 Verifying Mod ab/beta", "5/6 Installing Mod ab/beta", "6/6 "}));
  ASSERT_EQ(done->size(), 2u);
  EXPECT_EQ((*done)[0].id, "v-a");
  EXPECT_EQ((*done)[1].id, "v-b");
  for (const auto& [id, folder] : {std::pair{"v-a", "ab/alpha/1.0.0"}, {"v-b", "ab/beta/2.0.0"}}) {
    const fs::path staged = downloads.root() / "library/staging" / folder;
    EXPECT_EQ(read_file(staged / "data" / (std::string(id) + ".txt")), id);
    EXPECT_TRUE(fs::exists(staged / "quorvel.json"));
  }
  // The downloaded packages stay in the install's downloads folder.
  EXPECT_TRUE(fs::exists(downloads.root() / "library/downloads"));
  EXPECT_EQ(repo->get_profile("p1").value()->entries.size(), 2u);

  auto again = core::execute_install_plan(*service, plan_id, false, {}, nullptr, nullptr);
  EXPECT_EQ(again.error().message(), fmt::format("Install plan `{}` was not found.", plan_id));
}

TEST_F(InstallExecution, CancelDuringTheSecondDownloadKeepsTheFirstVersion) {
  const auto plan_id = plan_two();
  Fault hold;
  hold.hold = true;
  downloads.server.always("v-b.qorv", hold);
  auto cancel = std::make_shared<core::CancelFlag>(false);
  std::thread canceller([&] {
    eventually([&] { return !downloads.server.seen("v-b.qorv").empty(); });
    cancel->store(true);
  });
  auto done = core::execute_install_plan(*service, plan_id, false, recorder(), nullptr, cancel);
  canceller.join();
  downloads.server.release();
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message(), "The operation was cancelled.");
  EXPECT_TRUE(repo->get_version("i1", "v-a").value());
  EXPECT_FALSE(repo->get_version("i1", "v-b").value());
  EXPECT_EQ(repo->get_profile("p1").value()->entries.size(), 1u);
  EXPECT_EQ(progress.back(), "3/6 Downloading Mod ab/beta 2.0.0");
}

}  // namespace
}  // namespace qv::net::testing
