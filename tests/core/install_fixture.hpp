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

#include "../support/stub_platform_api.hpp"
#include "library_service_fixture.hpp"
#include "qv/core/install/install_service.hpp"

namespace qv::core::test {

namespace fs = std::filesystem;

// The web service: one resolution, version and mod records (a missing one is an error), and one
// download ticket per version id.
class FakeApi : public qv::testing::StubPlatformApi {
 public:
  PlatformTask<ResolvedGraph> resolve(ResolveRequest request) const override;
  PlatformTask<RemoteMod> get_mod(const manifest::RefParts& mod_ref) const override;
  PlatformTask<std::optional<RemoteVersionDetail>> get_version(const std::string& id) const override;
  PlatformTask<DownloadTicket> download_ticket(const DownloadTicketRequest& request) const override;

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
  CoreResult<std::string> enqueue(DownloadRequest request) override;
  CoreResult<void> pause(const std::string&) override;
  CoreResult<void> resume(const std::string&) override;
  CoreResult<void> cancel(const std::string& id) override;
  std::vector<DownloadEntry> list() override;
  CoreResult<std::optional<std::string>> reuse(const DownloadRequest&) override;
  CoreResult<fs::path> wait(const std::string& id, std::shared_ptr<const std::atomic<bool>> cancel_flag) override;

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

std::string file_text(const fs::path& path);

WrittenFile describe_file(const fs::path& path);

// A package's manifest; `extra` is added inside the object (with its leading comma).
std::string package_manifest_text(std::string_view reference, std::string_view version, std::string_view kind = "asset-pack",
                                  std::string_view extra = "");

class InstallTest : public LibraryServiceTest {
 protected:
  InstallTest();
  ~InstallTest() override;
  void SetUp() override;

  CorePorts install_ports(LibraryRepo* front = nullptr);
  InstallService install_service(LibraryRepo* front = nullptr);

  StoredInstall stored_install(const std::string& id = "i1");

  // A package of `reference` at `version` whose files lie below "data/".
  WrittenFile write_pkg(std::string_view reference, std::string_view version,
                        std::vector<std::pair<std::string, std::string>> files = {{"data/a.txt", "a"}},
                        std::string manifest_text = "", std::string file_name = "");

  // A ZIP archive of the files as given (no manifest added), entries stored uncompressed.
  fs::path write_zip(const std::string& file_name, const std::vector<std::pair<std::string, std::string>>& files);

  // The version the web service resolves for a written package.
  static ResolvedItem resolved(std::string_view reference, std::string_view version, std::string id,
                               const WrittenFile& file, InstallReason reason = InstallReason::Requested);
  // A resolved version without a file behind it.
  static ResolvedItem listed(std::string_view reference, std::string_view version, std::string id,
                             std::uint64_t size = 100);

  // Offers a written package for download under the item's version id.
  void offer(const ResolvedItem& item, const WrittenFile& file);

  std::shared_ptr<FakeApi> api;
  std::shared_ptr<FakeDownloads> downloads;
  fs::path packages;
  CancelFlag not_cancelled{false};
};

// Progress reports as "done/total text" lines.
struct RecordedProgress {
  std::vector<std::string> lines;
  ProgressSink sink();
};

// Every file below a folder with its content, as "path=content" lines in path order.
std::vector<std::string> folder_files(const fs::path& folder);

}  // namespace qv::core::test
