#include "qv/diagnostics/support_logs.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "child_output.hpp"
#include "qv/diagnostics/redaction.hpp"
#include "qv/diagnostics/report_folders.hpp"
#include "qv/diagnostics/replace_file.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/json/write.hpp"
#include "qv/platform/system/folder_owners.hpp"
#include "qv/platform/time.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::diagnostics {

namespace {

constexpr std::size_t kMaxEntries = 64;
constexpr std::size_t kMaxEvents = 25;
constexpr std::size_t kTailBytes = 24'000;
constexpr std::size_t kJsonBytes = 262'144;
constexpr std::size_t kNameChars = 60;
constexpr std::size_t kBudget = 1'900'000;
// The journal's message id of a process core dump.
constexpr std::string_view kCoredumpMessageId = "fc2e22bc6ee647b6b90729ab34a250b1";

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The last component of a path written with "/" or "\".
std::string_view file_name_of(std::string_view path) {
  while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
  const auto slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string signal_name_of(const json::JsonValue& line) {
  if (const auto* name = line.find("COREDUMP_SIGNAL_NAME"); name && name->as_string()) return *name->as_string();
  if (const auto* number = line.find("COREDUMP_SIGNAL"); number && number->as_string()) {
    const char* text = ::sigabbrev_np(std::atoi(number->as_string()->c_str()));
    if (text != nullptr) return fmt::format("SIG{}", text);
    return *number->as_string();
  }
  return {};
}

struct LogFileCandidate {
  std::string entry_name;
  std::filesystem::path path;
  std::optional<std::filesystem::file_time_type> modified;
  dev_t device = 0;  // the file as it was listed
  ino_t inode = 0;
};

bool ends_with(std::string_view text, std::string_view tail) { return text.ends_with(tail); }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

// Whether `folder` lies below `base` with no link on the way from it (none when `base` is empty).
// Whoever can write the game folder (a games folder shared with other users) could otherwise put a
// link above the logs and bring any folder of the player's into what is shared in their name.
bool reached_without_links(const std::filesystem::path& folder, const std::filesystem::path& base) {
  if (base.empty()) return true;
  std::error_code ec;
  const auto real_base = std::filesystem::canonical(base, ec);
  if (ec) return false;
  const auto real = std::filesystem::canonical(folder, ec);
  if (ec) return false;
  return real == real_base / folder.lexically_relative(base);
}

void collect_log_files(std::vector<LogFileCandidate>& out, const std::filesystem::path& folder, const std::string& label,
                       bool json_mode, const std::filesystem::path& base = {}) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;  // a link to a folder is refused
  if (!reached_without_links(folder, base)) return;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return;
  const auto real_folder = std::filesystem::canonical(folder, ec);
  if (ec) return;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().native();
    if (!platform::is_valid_utf8(name)) continue;
    if (json_mode) {
      if (!ends_with(name, ".json") || name == "uploads.json") continue;
    } else if (!ends_with(name, ".log") && !ends_with(name, ".log.err")) {
      continue;
    }
    const auto joined = real_folder / name;
    std::error_code cec;
    const auto real = std::filesystem::canonical(joined, cec);
    if (cec || !equal_ignoring_ascii_case(real.native(), joined.native())) continue;
    // A plain file only: a pipe under a log's name would hold the share until something wrote to it.
    // And one of the player's: in a game folder other users can write, a log one of them wrote is
    // not shared in the player's name.
    struct stat fst {};
    if (::lstat(real.c_str(), &fst) != 0 || !platform::is_own_plain_file(fst)) continue;
    LogFileCandidate c{fmt::format("{}/{}", label, name), real, std::nullopt, fst.st_dev, fst.st_ino};
    std::error_code tec;
    auto when = std::filesystem::last_write_time(real, tec);
    if (!tec) c.modified = when;
    out.push_back(std::move(c));
  }
}

std::optional<std::string> raw_text_of(const LogFileCandidate& c) {
  // The file listed and no other: not a link or a pipe put in its place since, nor a file reached
  // through a folder swapped for a link meanwhile.
  const int fd = ::open(c.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !platform::is_own_plain_file(st) || st.st_dev != c.device || st.st_ino != c.inode) {
    ::close(fd);
    return std::nullopt;
  }
  const auto dot = c.path.filename().native().rfind('.');
  const bool json_file = dot != std::string::npos && dot != 0 && c.path.filename().native().substr(dot + 1) == "json";
  std::string bytes;
  const std::size_t want = json_file ? kJsonBytes : kTailBytes;
  const off_t start = json_file ? 0 : std::max<off_t>(0, st.st_size - static_cast<off_t>(kTailBytes));
  if (::lseek(fd, start, SEEK_SET) < 0) {
    ::close(fd);
    return std::nullopt;
  }
  bytes.resize(want);
  std::size_t got = 0;
  while (got < want) {
    const ssize_t n = ::read(fd, bytes.data() + got, want - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(got);
  if (!json_file) return platform::utf8_lossy(bytes);
  auto value = json::parse(bytes);
  if (!value || !value->is_object()) return std::nullopt;
  value->as_object()->erase("consent");
  return json::to_pretty(*value);
}

}  // namespace

BundleInstall bundle_install_from(const core_types::StoredInstall& install) {
  BundleInstall out;
  out.root = install.root;
  if (install.launch) {
    out.launch_bound = true;
    out.process_names = install.launch->definition.launch.process_names;
    if (install.launch->program) out.program = std::filesystem::path(*install.launch->program);
  }
  return out;
}

std::set<std::string> known_app_names(const std::vector<BundleInstall>& installs) {
  // "quorvel" is this program's file on Linux, beside the names of the Windows builds.
  std::set<std::string> names{"game_scarlett_master.exe", "quorvel.exe", "quorvel-vi.exe", "qv6bootstrap.exe", "quorvel"};
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec && platform::is_valid_utf8(self.filename().native())) names.insert(ascii_lower(self.filename().native()));
  for (const auto& install : installs) {
    if (!install.launch_bound) continue;
    for (const auto& p : install.process_names) names.insert(ascii_lower(p));
    if (install.program && !install.program->filename().empty() &&
        platform::is_valid_utf8(install.program->filename().native())) {
      names.insert(ascii_lower(install.program->filename().native()));
    }
  }
  return names;
}

std::optional<std::string> query_app_crash_events(const std::set<std::string>& known, std::chrono::milliseconds limit) {
  struct Event {
    std::uint64_t when_us = 0;
    std::string line;
  };
  std::vector<Event> events;
  std::set<std::string> cursors;
  const std::string own_uid = std::to_string(::getuid());
  for (bool user : {true, false}) {
    std::vector<std::string> argv{"journalctl", "--no-pager", "--output=json", "--since=-7d", "--lines=300",
                                  "--reverse", fmt::format("MESSAGE_ID={}", kCoredumpMessageId)};
    if (user) argv.insert(argv.begin() + 1, "--user");
    // Unlike the Windows event query, which answers from the system's own service, journalctl
    // reads the journal files itself, and a journal on a slow or busy disk can hold it for long:
    // past `limit` it is stopped and the bundle goes without its events, so that sharing never
    // waits on it.
    auto out = detail::run_and_capture(argv, limit);
    if (!out || out->exit_code != 0) continue;
    const std::string text = platform::utf8_lossy(out->out);
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string_view line = std::string_view(text).substr(start, end - start);
      start = end + 1;
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      auto value = json::parse(line);
      if (!value || !value->is_object()) continue;
      const auto* exe = value->find("COREDUMP_EXE");
      if (exe == nullptr || !exe->as_string()) continue;
      const std::string_view app = file_name_of(*exe->as_string());
      if (app.empty() || !known.contains(ascii_lower(app))) continue;
      // Any user may write an entry with these fields (MESSAGE_ID and COREDUMP_* are the sender's
      // own words); only _UID is set by the journal itself. The core dump handler writes as the
      // user whose process crashed (it drops to that user before it logs) or, where it cannot, as
      // root: an entry another user wrote, or one that does not say who wrote it, is no crash of
      // this user's.
      const auto* writer = value->find("_UID");
      if (writer == nullptr || !writer->as_string() || (*writer->as_string() != own_uid && *writer->as_string() != "0")) continue;
      // The system journal holds every user's core dumps: another user's crash is not this user's
      // to share, nor one of this user's runs. A field given twice comes as a list: no user of it.
      if (const auto* uid = value->find("COREDUMP_UID"); uid && (!uid->as_string() || *uid->as_string() != own_uid)) continue;
      if (const auto* cursor = value->find("__CURSOR"); cursor && cursor->as_string()) {
        if (!cursors.insert(*cursor->as_string()).second) continue;
      }
      std::uint64_t when_us = 0;
      if (const auto* ts = value->find("__REALTIME_TIMESTAMP"); ts && ts->as_string()) {
        when_us = std::strtoull(ts->as_string()->c_str(), nullptr, 10);
      }
      json::Object o;
      o.insert_or_assign("application", std::string(app));
      o.insert_or_assign("eventId", 1000);
      if (auto sig = signal_name_of(*value); !sig.empty()) {
        o.insert_or_assign("exceptionCode", sig);
      } else {
        o.insert_or_assign("exceptionCode", nullptr);
      }
      o.insert_or_assign("faultOffset", nullptr);
      o.insert_or_assign("faultingModule", nullptr);
      const auto t = platform::TimePoint(std::chrono::microseconds(when_us));
      o.insert_or_assign("timeUtc", platform::format_rfc3339(t, 6));
      events.push_back(Event{when_us, json::to_compact(o)});
    }
  }
  std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.when_us > b.when_us; });
  if (events.size() > kMaxEvents) events.resize(kMaxEvents);
  if (events.empty()) return std::nullopt;
  std::string joined;
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (i > 0) joined += '\n';
    joined += events[i].line;
  }
  return redact_report_text(joined);
}

std::expected<std::vector<SupportLogEntry>, DiagnosticsError> collect_support_logs(
    const std::filesystem::path& data_folder, const std::filesystem::path& logs_folder,
    const std::vector<BundleInstall>& installs) {
  std::vector<SupportLogEntry> bundle;
  if (auto events = query_app_crash_events(known_app_names(installs))) {
    bundle.push_back(SupportLogEntry{"Windows application events", std::move(*events)});
  }
  std::vector<LogFileCandidate> candidates;
  collect_log_files(candidates, logs_folder, "app", false);
  for (std::size_t i = 0; i < installs.size(); ++i) {
    const std::string label = fmt::format("game-{}", i + 1);
    collect_log_files(candidates, installs[i].root / "quorvel" / "diagnostics", label, false, installs[i].root);
    if (installs[i].launch_bound && installs[i].program && installs[i].program->has_parent_path()) {
      const auto p = installs[i].program->parent_path();
      const std::string loader_label = label + "-loader";
      collect_log_files(candidates, p / "logs", loader_label, false, p);
      if (ascii_lower(p.filename().native()) == "bin") {
        collect_log_files(candidates, p.parent_path() / "logs", loader_label, false, p.parent_path());
      }
    }
  }
  // What is shared in the user's name holds no report another user could have put there: such a
  // folder is left out, as one that cannot be read.
  const std::pair<std::filesystem::path, std::string> report_folders[] = {
      {logs_folder / "game-sessions", "game-sessions"},
      {logs_folder / "game-crashes", "game-crashes"},
      {data_folder / "crash-reports", "app-crashes"}};
  for (const auto& [folder, label] : report_folders) {
    if (!unsafe_report_folder(folder)) collect_log_files(candidates, folder, label, true);
  }
  std::stable_sort(candidates.begin(), candidates.end(), [](const LogFileCandidate& a, const LogFileCandidate& b) {
    if (!a.modified) return false;
    return !b.modified || *a.modified > *b.modified;
  });

  std::set<std::filesystem::path> taken;
  std::size_t budget = kBudget;
  for (const auto& c : candidates) {
    if (bundle.size() >= kMaxEntries) break;
    if (!taken.insert(c.path).second) continue;
    auto raw = raw_text_of(c);
    if (!raw) continue;
    std::string text = redact_report_text(*raw);
    if (text.empty()) continue;
    text = std::string(tail_on_char_boundary(text, kTailBytes));
    const std::string cleaned_name = redact_report_text(c.entry_name);
    std::size_t pos = 0;
    std::size_t chars = 0;
    while (pos < cleaned_name.size() && chars < kNameChars) {
      platform::decode_utf8(cleaned_name, pos);
      ++chars;
    }
    SupportLogEntry entry{fmt::format("{} {}", bundle.size() + 1, cleaned_name.substr(0, pos)), std::move(text)};
    std::string measured = "{\"name\":";
    json::write_string(entry.name, measured);
    measured += ",\"text\":";
    json::write_string(entry.text, measured);
    measured += '}';
    if (measured.size() >= budget) break;
    budget -= measured.size() + 1;
    bundle.push_back(std::move(entry));
  }
  if (bundle.empty()) {
    return std::unexpected(
        DiagnosticsError{DiagnosticsErrorCode::validation, "There are no diagnostic logs to share yet."});
  }
  return bundle;
}

}  // namespace qv::diagnostics
