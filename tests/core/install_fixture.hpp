// The install service over a real library and the real archive port: packages written with the
// package writer, plain ZIP archives, and fakes of the web service and the download queue.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>

#include "../support/stored_zip.hpp"
#include "../support/stub_platform_api.hpp"
#include "library_service_fixture.hpp"
#include "qv/archive/archive_service.hpp"
#include "qv/archive/writer.hpp"
#include "qv/archive/zip/zip_writer.hpp"
#include "qv/core/install/install_service.hpp"
#include "qv/platform/crypto/sha256.hpp"

namespace qv::core::test {

namespace fs = std::filesystem;

// The web service: one resolution, version and mod records (a missing one is an error), and one
// download ticket per version id.
class FakeApi : public qv::testing::StubPlatformApi {
 public:
  PlatformTask<ResolvedGraph> resolve(ResolveRequest request) const override {
    std::lock_guard lock(mutex);
    requests.push_back(std::move(request));
    if (resolve_failure) co_return std::unexpected(*resolve_failure);
    co_return graph;
  }
  PlatformTask<RemoteMod> get_mod(const manifest::RefParts& mod_ref) const override {
    std::lock_guard lock(mutex);
    ++mod_calls;
    if (auto it = mods.find(mod_ref); it != mods.end()) co_return it->second;
    co_return std::unexpected(CoreError::offline("no mod record"));
  }
  PlatformTask<std::optional<RemoteVersionDetail>> get_version(const std::string& id) const override {
    std::lock_guard lock(mutex);
    if (auto it = versions.find(id); it != versions.end()) co_return std::optional<RemoteVersionDetail>(it->second);
    co_return std::unexpected(CoreError::offline("no version record"));
  }
  PlatformTask<DownloadTicket> download_ticket(const DownloadTicketRequest& request) const override {
    std::lock_guard lock(mutex);
    ticket_requests.push_back(request.version_id);
    if (auto it = tickets.find(request.version_id); it != tickets.end()) co_return it->second;
    co_return std::unexpected(CoreError::not_signed_in());
  }

  mutable std::mutex mutex;
  ResolvedGraph graph;
  std::optional<CoreError> resolve_failure;
  mutable std::vector<ResolveRequest> requests;
  std::map<std::string, RemoteVersionDetail> versions;
  std::map<manifest::RefParts, RemoteMod> mods;
  mutable int mod_calls = 0;
  std::map<std::string, DownloadTicket> tickets;
  mutable std::vector<std::string> ticket_requests;
};

// Downloads that are already on disk: waiting for one gives the file planted for its version id.
class FakeDownloads : public DownloadQueue {
 public:
  CoreResult<std::string> enqueue(DownloadRequest request) override {
    std::lock_guard lock(mutex);
    enqueued.push_back(std::move(request));
    return fmt::format("d{}", enqueued.size());
  }
  CoreResult<void> pause(const std::string&) override { return {}; }
  CoreResult<void> resume(const std::string&) override { return {}; }
  CoreResult<void> cancel(const std::string& id) override {
    std::lock_guard lock(mutex);
    cancelled.push_back(id);
    return {};
  }
  std::vector<DownloadEntry> list() override { return {}; }
  CoreResult<std::optional<std::string>> reuse(const DownloadRequest&) override { return std::optional<std::string>{}; }
  CoreResult<fs::path> wait(const std::string& id, std::shared_ptr<const std::atomic<bool>> cancel_flag) override {
    DownloadRequest request;
    {
      std::lock_guard lock(mutex);
      request = enqueued.at(std::stoul(id.substr(1)) - 1);
    }
    if (on_wait) on_wait(request);
    std::lock_guard lock(mutex);
    if (cancel_flag && cancel_flag->load()) {
      cancelled.push_back(id);
      return std::unexpected(CoreError::cancelled());
    }
    auto it = files.find(request.version_id);
    if (it == files.end()) return std::unexpected(CoreError::download_failed("download failed"));
    return it->second;
  }

  std::mutex mutex;  // installs may run side by side
  std::map<std::string, fs::path> files;  // by version id
  std::vector<DownloadRequest> enqueued;
  std::vector<std::string> cancelled;
  std::function<void(const DownloadRequest&)> on_wait;
};

struct WrittenFile {
  fs::path path;
  Digest sha256{};
  std::uint64_t size = 0;
};

inline std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline WrittenFile describe_file(const fs::path& path) {
  const std::string bytes = file_text(path);
  return WrittenFile{path, platform::sha256(bytes), bytes.size()};
}

// A package's manifest; `extra` is added inside the object (with its leading comma).
inline std::string package_manifest_text(std::string_view reference, std::string_view version, std::string_view kind = "asset-pack",
                                    std::string_view extra = "") {
  return fmt::format(
      R"({{"schemaVersion":1,"id":"{}","name":"Mod {}","version":"{}","summary":"A test mod.",)"
      R"("authors":[{{"name":"Tester"}}],"license":"MIT","kind":"{}","categories":["visuals"],)"
      R"("game":{{"id":"gta6","builds":"*"}},"install":[{{"from":"data/","to":"mods:/"}}]{}}})",
      reference, reference, version, kind, extra);
}

class InstallTest : public LibraryServiceTest {
 protected:
  void SetUp() override {
    LibraryServiceTest::SetUp();
    packages = dir.path() / "packages";
    fs::create_directories(packages);
  }

  CorePorts install_ports(LibraryRepo* front = nullptr) {
    CorePorts p = front ? ports_over(*front) : ports();
    p.archive = std::make_shared<archive::ArchiveService>();
    p.api = api;
    p.downloads = downloads;
    return p;
  }
  InstallService install_service(LibraryRepo* front = nullptr) { return InstallService(install_ports(front)); }

  StoredInstall stored_install(const std::string& id = "i1") { return repo->get_install(id).value().value(); }

  // A package of `reference` at `version` whose files lie below "data/".
  WrittenFile write_pkg(std::string_view reference, std::string_view version,
                        std::vector<std::pair<std::string, std::string>> files = {{"data/a.txt", "a"}},
                        std::string manifest_text = "", std::string file_name = "") {
    if (manifest_text.empty()) manifest_text = package_manifest_text(reference, version);
    if (file_name.empty()) file_name = fmt::format("{}-{}.qorv", std::string(reference).replace(reference.find('/'), 1, "-"), version);
    std::vector<archive::WriterEntry> entries;
    for (auto& [path, bytes] : files) entries.push_back({path, archive::BytesSource{bytes}});
    const fs::path path = packages / file_name;
    auto written = archive::write_package(manifest_text, std::move(entries), path, {});
    EXPECT_TRUE(written) << written.error().message();
    return describe_file(path);
  }

  // A ZIP archive of the files as given (no manifest added), entries stored uncompressed.
  fs::path write_zip(const std::string& file_name, const std::vector<std::pair<std::string, std::string>>& files) {
    const fs::path path = packages / file_name;
    qv::testing::write_stored_zip(path, files);
    return path;
  }

  // The version the web service resolves for a written package.
  static ResolvedItem resolved(std::string_view reference, std::string_view version, std::string id,
                               const WrittenFile& file, InstallReason reason = InstallReason::Requested) {
    ResolvedItem r;
    r.ref = ref(reference);
    r.version_id = std::move(id);
    r.version = *platform::Version::parse(version);
    r.name = fmt::format("Mod {}", reference);
    r.reason = reason;
    r.size_bytes = file.size;
    r.file_id = "f-" + r.version_id;
    r.sha256 = file.sha256;
    r.compat = CompatStatus::Compatible;
    return r;
  }
  // A resolved version without a file behind it.
  static ResolvedItem listed(std::string_view reference, std::string_view version, std::string id,
                             std::uint64_t size = 100) {
    WrittenFile none;
    none.size = size;
    return resolved(reference, version, std::move(id), none);
  }

  // Offers a written package for download under the item's version id.
  void offer(const ResolvedItem& item, const WrittenFile& file) {
    DownloadTicket t;
    t.url = SecretText("http://127.0.0.1:9/files/" + item.version_id);
    t.filename = file.path.filename().string();
    t.sha256 = file.sha256;
    t.size_bytes = file.size;
    t.expires_at = time_at(13);
    api->tickets[item.version_id] = t;
    downloads->files[item.version_id] = file.path;
  }

  std::shared_ptr<FakeApi> api = std::make_shared<FakeApi>();
  std::shared_ptr<FakeDownloads> downloads = std::make_shared<FakeDownloads>();
  fs::path packages;
  CancelFlag not_cancelled{false};
};

// Progress reports as "done/total text" lines.
struct RecordedProgress {
  std::vector<std::string> lines;
  ProgressSink sink() {
    return ProgressSink([this](std::uint64_t done, std::uint64_t total, std::string_view text) {
      lines.push_back(fmt::format("{}/{} {}", done, total, text));
    });
  }
};

// Every file below a folder with its content, as "path=content" lines in path order.
inline std::vector<std::string> folder_files(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  if (!fs::exists(folder, ec)) return out;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (e.is_regular_file()) out.push_back(fs::relative(e.path(), folder).generic_string() + "=" + file_text(e.path()));
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace qv::core::test
