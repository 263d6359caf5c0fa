#include <fmt/format.h>

#include "qv/gsd/cache.hpp"
#include "qv/gsd/trust.hpp"
#include "qv/platform/json/record.hpp"
#include "qv/platform/json/write.hpp"
#include "qv/platform/log.hpp"
#include "qv/platform/system/atomic_file.hpp"
#include "qv/platform/system/private_files.hpp"
#include "qv/platform/unicode.hpp"

template <>
struct qv::json::Record<qv::gsd::ChainFile> {
  static constexpr std::string_view name = "ChainFile";
  static constexpr auto fields = std::tuple{json::field("issuedAt", &qv::gsd::ChainFile::issued_at)};
};

namespace qv::gsd {
namespace fs = std::filesystem;

namespace {
constexpr std::string_view kChainStateLog = "qv_gsd::chain";
}

TrustedKeys& attach_chain_file(TrustedKeys& trust, const fs::path& path) {
  auto& state = *trust.chain();
  std::lock_guard lock(state.mutex);
  auto from_file = read_chain_file(path);
  if (from_file && (!state.newest || *from_file > *state.newest)) state.newest = from_file;
  state.path = path;
  return trust;
}

std::string ChainFile::to_json() const {
  std::string text = "{\"issuedAt\":";
  json::write_string(issued_at, text);
  text += "}";
  return text;
}

std::optional<platform::TimePoint> read_chain_file(const fs::path& path) {
  // The chain file is the one input of the chain of trust that no signature covers: in a folder
  // another user can write, a planted far-future time would refuse every later key list as a
  // replay. Such a folder is neither read nor written here (the cache's own rule), and the warning
  // says why.
  if (auto unsafe = unsafe_cache_folder(path.parent_path())) {
    platform::log_warn(kChainStateLog, "not reading the newest signing key list", {{"error", *unsafe}});
    return std::nullopt;
  }
  auto bytes = platform::read_file(path);
  if (!bytes) return std::nullopt;
  auto record = json::from_text<ChainFile>(*bytes);
  if (!record) return std::nullopt;
  auto t = platform::parse_rfc3339(platform::trim(record->issued_at));
  if (!t) return std::nullopt;
  return *t;
}

void note_accepted_key_list(ChainState& state, std::string_view issued_at) {
  auto t = platform::parse_rfc3339(platform::trim(issued_at));
  if (!t) return;
  std::lock_guard lock(state.mutex);
  if (state.newest && *t <= *state.newest) return;
  state.newest = *t;
  if (!state.path) return;
  const std::string text = ChainFile{platform::format_rfc3339(*t, 3)}.to_json();
  if (auto unsafe = unsafe_cache_folder(state.path->parent_path())) {
    platform::log_warn(kChainStateLog, "could not persist the newest signing key list",
                       {{"path", state.path->string()}, {"error", *unsafe}});
    return;
  }
  std::error_code ec;
  if (state.path->has_parent_path()) ec = platform::create_private_folders(state.path->parent_path());
  if (ec) {
    platform::log_warn(kChainStateLog, "could not persist the newest signing key list",
                       {{"path", state.path->string()}, {"error", ec.message()}});
    return;
  }
  if (auto written = platform::write_file_atomic(*state.path, text, "json.tmp"); !written) {
    platform::log_warn(kChainStateLog, "could not persist the newest signing key list",
                       {{"path", state.path->string()}, {"error", written.error().message}});
  }
}

}  // namespace qv::gsd
