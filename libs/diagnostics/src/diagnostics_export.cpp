#include "qv/diagnostics/diagnostics_export.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <span>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "qv/archive/zip/zip_writer.hpp"
#include "qv/diagnostics/crash_report.hpp"
#include "qv/diagnostics/redaction.hpp"
#include "qv/diagnostics/report_folders.hpp"
#include "qv/diagnostics/replace_file.hpp"
#include "qv/platform/json/write.hpp"
#include "qv/platform/system/private_files.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::diagnostics {

namespace {

constexpr std::size_t kLogTailBytes = 5'242'880;
constexpr std::size_t kMaxFiles = 10;

DiagnosticsError diagnostics_write_error(const archive::zip::WriteFailure& failure) {
  const std::string text = failure.text.empty() ? failure.io.message() : failure.text;
  return DiagnosticsError{DiagnosticsErrorCode::internal, fmt::format("Couldn't write the diagnostics file: {}", text)};
}

// The system's text of an I/O error, as every I/O failure of the program reads: "{} (os error {})".
DiagnosticsError io_failure(const std::error_code& code) {
  return diagnostics_error_from_io(code, fmt::format("{} (os error {})", code.message(), code.value()));
}

DiagnosticsError io_error(int err) { return io_failure(std::error_code(err, std::generic_category())); }

// The bundle is the user's own file, only written, never sent: each text as written, only the home
// folder masked.
std::string clean_for_export(std::string_view text) { return redact_home_folder(text); }

// The archive's file, closed when the export ends, finished or not.
struct ArchiveFile {
  int fd = -1;
  ~ArchiveFile() {
    if (fd >= 0) ::close(fd);
  }
};

std::expected<std::string, int> read_tail(const std::filesystem::path& path, std::size_t max_bytes, int flags = 0) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
  if (fd < 0) return std::unexpected(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return std::unexpected(err);
  }
  const off_t start = std::max<off_t>(0, st.st_size - static_cast<off_t>(max_bytes));
  std::string out;
  if (::lseek(fd, start, SEEK_SET) < 0) {
    const int err = errno;
    ::close(fd);
    return std::unexpected(err);
  }
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      return std::unexpected(err);
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (out.size() > max_bytes) out.erase(0, out.size() - max_bytes);
  return out;
}

bool has_log_extension(const std::string& name) {
  const auto dot = name.rfind('.');
  return dot != std::string::npos && dot != 0 && name.substr(dot + 1) == "log";
}

}  // namespace

json::JsonValue library_summary_json(const LibrarySummaryFacts& f) {
  json::Array installs;
  for (const auto& i : f.installs) {
    installs.emplace_back(json::Object{
        {"active", i.active}, {"build", i.build}, {"deployMethod", i.deploy_method}, {"store", i.store}});
  }
  json::Object o;
  o.insert_or_assign("apiOrigin", f.api_origin);
  o.insert_or_assign("auth", f.auth);
  o.insert_or_assign("backend", "real");
  o.insert_or_assign("busyJobs", f.busy_jobs);
  o.insert_or_assign("crashReports", f.crash_reports);
  o.insert_or_assign("database", f.database ? json::JsonValue(*f.database) : json::JsonValue(nullptr));
  o.insert_or_assign("downloads", f.downloads);
  o.insert_or_assign("gsdRevision", f.gsd_revision ? json::JsonValue(*f.gsd_revision) : json::JsonValue(nullptr));
  o.insert_or_assign("installs", std::move(installs));
  o.insert_or_assign("mods", f.mods);
  o.insert_or_assign("telemetry", json::Object{{"crashReports", f.crash_reports_on},
                                               {"queued", f.queued},
                                               {"usage", f.telemetry_on}});
  return o;
}

json::JsonValue library_summary_error(const std::string& message) {
  return json::Object{{"backend", "real"}, {"error", message}};
}

std::string diagnostics_archive_name(platform::TimePoint now) {
  const std::string t = platform::format_rfc3339(now, 0);  // 2026-01-15T10:30:00Z
  return fmt::format("quorvel-diagnostics-{}{}{}-{}{}{}.zip", t.substr(0, 4), t.substr(5, 2), t.substr(8, 2),
                     t.substr(11, 2), t.substr(14, 2), t.substr(17, 2));
}

std::expected<std::filesystem::path, DiagnosticsError> export_diagnostics_zip(const std::filesystem::path& target,
                                                                              const std::filesystem::path& logs_folder,
                                                                              const std::filesystem::path& crash_folder,
                                                                              const json::JsonValue& facts,
                                                                              const json::JsonValue& summary) {
  // The bundle is written where no other user can put a link in its way.
  if (auto unsafe = unsafe_diagnostics_folder(target)) {
    return std::unexpected(DiagnosticsError{DiagnosticsErrorCode::permission_denied, std::move(*unsafe)});
  }
  std::error_code ec = platform::create_private_folders(target);
  if (ec) return std::unexpected(io_failure(ec));
  const auto archive_path = target / diagnostics_archive_name(platform::now());

  // A new file, or the archive of an export in the same second cut back to nothing; never
  // through a link. A failed export leaves what it wrote so far.
  ArchiveFile file;
  file.fd = ::open(archive_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, platform::kPrivateFileMode);
  if (file.fd < 0) return std::unexpected(io_error(errno));
  archive::zip::ZipWriter zip(file.fd);
  const archive::zip::EntrySettings settings;  // Deflate 6, 1980-01-01 00:00:00
  auto add = [&](const std::string& name, std::string_view text) -> std::expected<void, DiagnosticsError> {
    if (auto started = zip.start_entry(name, settings); !started) return std::unexpected(diagnostics_write_error(started.error()));
    const std::string cleaned = clean_for_export(text);
    auto bytes = std::as_bytes(std::span(cleaned.data(), cleaned.size()));
    if (auto written = zip.write(bytes); !written) {
      return std::unexpected(written.error().io ? io_failure(written.error().io)
                                                : diagnostics_write_error(written.error()));
    }
    if (auto finished = zip.finish_entry(); !finished) return std::unexpected(diagnostics_write_error(finished.error()));
    return {};
  };

  json::Object info;
  info.insert_or_assign("app", facts);
  info.insert_or_assign("createdAt", platform::format_rfc3339_auto(platform::now(), platform::UtcSuffix::offset));
  // The program runs on Linux and says so: family "unix", os "linux", the build's own architecture.
  info.insert_or_assign("os", json::Object{{"arch", std::string(report_arch())}, {"family", "unix"}, {"os", "linux"}});
  if (auto r = add("app-info.json", json::to_pretty(info)); !r) return std::unexpected(r.error());
  if (auto r = add("library-summary.json", json::to_pretty(summary)); !r) return std::unexpected(r.error());

  std::vector<std::filesystem::path> logs;
  std::filesystem::directory_iterator it(logs_folder, ec);
  if (!ec) {
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      // The entry itself, not what a link points at: a link could bring in a file from anywhere.
      std::error_code tec;
      const auto status = it->symlink_status(tec);
      if (tec || !std::filesystem::is_regular_file(status)) continue;
      if (has_log_extension(it->path().filename().native())) logs.push_back(it->path());
    }
  }
  std::sort(logs.begin(), logs.end());
  for (std::size_t taken = 0; taken < kMaxFiles && taken < logs.size(); ++taken) {
    const auto& path = logs[logs.size() - 1 - taken];
    // Not followed either should the file have become a link since it was listed.
    auto bytes = read_tail(path, kLogTailBytes, O_NOFOLLOW);
    if (!bytes && bytes.error() == ELOOP) continue;
    if (!bytes) return std::unexpected(io_error(bytes.error()));
    const std::string name = "logs/" + platform::utf8_lossy(path.filename().native());
    if (auto r = add(name, platform::utf8_lossy(*bytes)); !r) return std::unexpected(r.error());
  }

  // Reports from a folder another user could fill are left out, as a folder that cannot be listed.
  const auto reports = unsafe_report_folder(crash_folder) ? std::vector<CrashReportFile>{} : list_crash_reports(crash_folder);
  for (std::size_t i = 0; i < kMaxFiles && i < reports.size(); ++i) {
    const auto& path = reports[i].first;
    // The listing reads and parses each report within 64 MiB, so a listed report is whole here.
    auto bytes = read_tail(path, std::size_t{64} << 20);
    if (!bytes) return std::unexpected(io_error(bytes.error()));
    if (!platform::is_valid_utf8(*bytes)) return std::unexpected(io_error(EILSEQ));
    const std::string name = "crash-reports/" + platform::utf8_lossy(path.filename().native());
    if (auto r = add(name, *bytes); !r) return std::unexpected(r.error());
  }
  if (auto finished = zip.finish(); !finished) return std::unexpected(diagnostics_write_error(finished.error()));
  return archive_path;
}

}  // namespace qv::diagnostics
