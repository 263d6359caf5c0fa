#include "qv/backend/games/game_session_start.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <system_error>
#include <utility>
#include <vector>

#include "qv/diagnostics/redaction.hpp"
#include "qv/game/unique_fd.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::backend {
namespace fs = std::filesystem;

namespace {

namespace session_gc = diagnostics::game_crash;

bool is_bin_folder_name(const fs::path& folder) {
  const std::string name = folder.filename().string();
  if (name.size() != 3) return false;
  return std::equal(name.begin(), name.end(), "bin", [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
  });
}

// `inner` lies in `outer` (or is it), compared component by component.
bool lies_within(const fs::path& inner, const fs::path& outer) {
  auto o = outer.begin();
  auto i = inner.begin();
  for (; o != outer.end(); ++o, ++i) {
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

// At most `limit` bytes of a regular file, opened without following a final link and without
// waiting on a pipe that took its place meanwhile.
std::optional<std::string> read_session_file_head(const fs::path& file, std::size_t limit) {
  game::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (!fd) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::string bytes(limit, '\0');
  std::size_t got = 0;
  while (got < limit) {
    const ssize_t n = ::read(fd.get(), bytes.data() + got, limit - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

std::vector<session_gc::Mod> session_mods_of(const core_types::StoredInstall& install, core_types::LibraryRepo& library,
                                   const core_types::DeployedState& deployment) {
  // By id in byte order; the first deployed entry of an id wins.
  std::map<std::string, std::string> version_ids;
  for (const auto& [target, entry] : deployment.files) {
    const auto* package = std::get_if<core_types::DeployedPackageOrigin>(&entry.origin);
    if (package == nullptr) continue;
    version_ids.try_emplace(package->mod_ref.to_string(), package->version_id);
  }
  // Only the ids that are listed are looked up, each once: its deployed version, then the mod it
  // belongs to for the name.
  std::vector<session_gc::Mod> mods;
  mods.reserve(std::min(version_ids.size(), kSessionModsLimit));
  for (const auto& [id, version_id] : version_ids) {
    if (mods.size() == kSessionModsLimit) break;
    std::string version_text = version_id;
    std::optional<std::string> name;
    auto version = library.get_version(install.id, version_id);
    if (version && *version) {
      version_text = (*version)->version.to_string();
      // The library keeps the name on the mod, not on the version.
      auto owner = library.find_mod(install.id, (*version)->mod_ref);
      if (owner && *owner) name = diagnostics::clip_redacted_text((*owner)->name);
    }
    mods.push_back(session_gc::Mod{diagnostics::clip_redacted_text(id), diagnostics::clip_redacted_text(version_text),
                                   std::move(name), std::nullopt});
  }
  return mods;
}

}  // namespace

std::optional<fs::path> session_runtime_folder(const fs::path& program) {
  if (!program.has_parent_path()) return std::nullopt;
  fs::path folder = program.parent_path();
  if (is_bin_folder_name(folder) && folder.has_parent_path()) return folder.parent_path();
  return folder;
}

std::optional<std::string> read_runtime_build(const fs::path& runtime_folder) {
  std::error_code ec;
  const fs::path root = fs::canonical(runtime_folder, ec);
  if (ec) return std::nullopt;
  const fs::path file = fs::canonical(root / "BUILD.txt", ec);
  if (ec || !lies_within(file, root)) return std::nullopt;
  const fs::file_status status = fs::symlink_status(file, ec);
  if (ec || !fs::is_regular_file(status)) return std::nullopt;
  auto bytes = read_session_file_head(file, kRuntimeBuildReadLimit);
  if (!bytes) return std::nullopt;

  const std::string text = platform::utf8_lossy(*bytes);
  // Lines end at a line feed (a carriage return before it dropped); text after the last one is a
  // line only when there is some.
  std::string joined;
  std::size_t start = 0;
  for (int line = 0; line < 3 && start < text.size(); ++line) {
    const std::size_t end = text.find('\n', start);
    std::string_view piece = std::string_view(text).substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
    if (line > 0) joined += ' ';
    joined += platform::trim(piece);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  std::string cleaned = diagnostics::clip_redacted_text(joined);
  if (platform::trim(cleaned).empty()) return std::nullopt;
  return cleaned;
}

std::optional<std::string> session_game_build(const core_types::StoredInstall& install) {
  if (!install.build_version) return std::nullopt;
  const auto& parts = install.build_version->components();
  if (parts.size() < 2 || parts.size() > 6) return std::nullopt;
  return install.build_version->to_string();
}

GameLaunchContext build_game_session(const RealBackendHandle& backend, const core_types::StoredInstall& install, bool clean,
                                     core_types::LibraryRepo& library, const core_types::DeployedState& deployment) {
  GameLaunchContext context;
  session_gc::Game& game = context.game;
  game.mode = clean ? session_gc::Mode::clean : session_gc::Mode::modded;
  game.reason.clear();
  if (install.launch) {
    const auto& method = install.launch->definition;
    game.loader = diagnostics::clip_redacted_text(method.id.to_string());
    game.loader_version = diagnostics::clip_redacted_text(method.version.to_string());
    if (install.launch->program) context.loader_folder = session_runtime_folder(fs::path(*install.launch->program));
  } else {
    game.loader = "direct";
  }
  if (context.loader_folder) game.runtime_build = read_runtime_build(*context.loader_folder);
  game.game_build = session_game_build(install);
  if (!clean) game.mods = session_mods_of(install, library, deployment);
  context.game_folder = install.root;
  if (backend) context.consent = backend->game_crash_consent();
  context.backend = backend;
  return context;
}

}  // namespace qv::backend
