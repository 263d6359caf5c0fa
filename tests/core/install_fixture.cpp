// The install fixture's fakes and helpers, compiled once for each test program instead of in every
// test file that includes the fixture.
#include "install_fixture.hpp"

#include <gtest/gtest.h>

#include <expected>
#include <fstream>
#include <iterator>

#include "../support/stored_zip.hpp"
#include "qv/archive/archive_service.hpp"
#include "qv/archive/writer.hpp"
#include "qv/platform/crypto/sha256.hpp"

namespace qv::core::test {

PlatformTask<ResolvedGraph> FakeApi::resolve(ResolveRequest request) const {
  std::lock_guard lock(mutex);
  requests.push_back(std::move(request));
  if (resolve_failure) co_return std::unexpected(*resolve_failure);
  co_return graph;
}
PlatformTask<RemoteMod> FakeApi::get_mod(const manifest::RefParts& mod_ref) const {
  std::lock_guard lock(mutex);
  ++mod_calls;
  if (auto it = mods.find(mod_ref); it != mods.end()) co_return it->second;
  co_return std::unexpected(CoreError::offline("no mod record"));
}
PlatformTask<std::optional<RemoteVersionDetail>> FakeApi::get_version(const std::string& id) const {
  std::lock_guard lock(mutex);
  if (auto it = versions.find(id); it != versions.end()) co_return std::optional<RemoteVersionDetail>(it->second);
  co_return std::unexpected(CoreError::offline("no version record"));
}
PlatformTask<DownloadTicket> FakeApi::download_ticket(const DownloadTicketRequest& request) const {
  std::lock_guard lock(mutex);
  ticket_requests.push_back(request.version_id);
  if (auto it = tickets.find(request.version_id); it != tickets.end()) co_return it->second;
  co_return std::unexpected(CoreError::not_signed_in());
}

CoreResult<std::string> FakeDownloads::enqueue(DownloadRequest request) {
  std::lock_guard lock(mutex);
  enqueued.push_back(std::move(request));
  return fmt::format("d{}", enqueued.size());
}
CoreResult<void> FakeDownloads::pause(const std::string&) { return {}; }
CoreResult<void> FakeDownloads::resume(const std::string&) { return {}; }
CoreResult<void> FakeDownloads::cancel(const std::string& id) {
  std::lock_guard lock(mutex);
  cancelled.push_back(id);
  return {};
}
std::vector<DownloadEntry> FakeDownloads::list() { return {}; }
CoreResult<std::optional<std::string>> FakeDownloads::reuse(const DownloadRequest&) { return std::optional<std::string>{}; }
CoreResult<fs::path> FakeDownloads::wait(const std::string& id, std::shared_ptr<const std::atomic<bool>> cancel_flag) {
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

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

WrittenFile describe_file(const fs::path& path) {
  const std::string bytes = file_text(path);
  return WrittenFile{path, platform::sha256(bytes), bytes.size()};
}

std::string package_manifest_text(std::string_view reference, std::string_view version, std::string_view kind,
                                  std::string_view extra) {
  return fmt::format(
      R"({{"schemaVersion":1,"id":"{}","name":"Mod {}","version":"{}","summary":"A test mod.",)"
      R"("authors":[{{"name":"Tester"}}],"license":"MIT","kind":"{}","categories":["visuals"],)"
      R"("game":{{"id":"gta6","builds":"*"}},"install":[{{"from":"data/","to":"mods:/"}}]{}}})",
      reference, reference, version, kind, extra);
}

InstallTest::InstallTest() : api(std::make_shared<FakeApi>()), downloads(std::make_shared<FakeDownloads>()) {}

InstallTest::~InstallTest() = default;

void InstallTest::SetUp() {
  LibraryServiceTest::SetUp();
  packages = dir.path() / "packages";
  fs::create_directories(packages);
}

CorePorts InstallTest::install_ports(LibraryRepo* front) {
  CorePorts p = front ? ports_over(*front) : ports();
  LibraryRepo* library = repo.get();
  p.archive = std::make_shared<archive::ArchiveService>([library]() -> CoreResult<std::vector<fs::path>> {
    auto installs = library->list_installs();
    if (!installs) return std::unexpected(installs.error());
    std::vector<fs::path> roots;
    for (const auto& i : *installs) roots.push_back(i.staging_root);
    return roots;
  });
  p.api = api;
  p.downloads = downloads;
  return p;
}
InstallService InstallTest::install_service(LibraryRepo* front) { return InstallService(install_ports(front)); }

StoredInstall InstallTest::stored_install(const std::string& id) { return repo->get_install(id).value().value(); }

WrittenFile InstallTest::write_pkg(std::string_view reference, std::string_view version,
                                   std::vector<std::pair<std::string, std::string>> files, std::string manifest_text,
                                   std::string file_name) {
  if (manifest_text.empty()) manifest_text = package_manifest_text(reference, version);
  if (file_name.empty()) file_name = fmt::format("{}-{}.qorv", std::string(reference).replace(reference.find('/'), 1, "-"), version);
  std::vector<archive::WriterEntry> entries;
  for (auto& [path, bytes] : files) entries.push_back({path, archive::BytesSource{bytes}});
  const fs::path path = packages / file_name;
  auto written = archive::write_package(manifest_text, std::move(entries), path, {});
  EXPECT_TRUE(written) << written.error().message();
  return describe_file(path);
}

fs::path InstallTest::write_zip(const std::string& file_name, const std::vector<std::pair<std::string, std::string>>& files) {
  const fs::path path = packages / file_name;
  qv::testing::write_stored_zip(path, files);
  return path;
}

ResolvedItem InstallTest::resolved(std::string_view reference, std::string_view version, std::string id,
                                   const WrittenFile& file, InstallReason reason) {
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
ResolvedItem InstallTest::listed(std::string_view reference, std::string_view version, std::string id,
                                 std::uint64_t size) {
  WrittenFile none;
  none.size = size;
  return resolved(reference, version, std::move(id), none);
}

void InstallTest::offer(const ResolvedItem& item, const WrittenFile& file) {
  DownloadTicket t;
  t.url = SecretText("http://127.0.0.1:9/files/" + item.version_id);
  t.filename = file.path.filename().string();
  t.sha256 = file.sha256;
  t.size_bytes = file.size;
  t.expires_at = time_at(13);
  api->tickets[item.version_id] = t;
  downloads->files[item.version_id] = file.path;
}

ProgressSink RecordedProgress::sink() {
  return ProgressSink([this](std::uint64_t done, std::uint64_t total, std::string_view text) {
    lines.push_back(fmt::format("{}/{} {}", done, total, text));
  });
}

std::vector<std::string> folder_files(const fs::path& folder) {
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
