#include "qv/gsd/cache.hpp"

#include <algorithm>
#include <charconv>
#include <mutex>

#include <fmt/format.h>

#include "qv/core_types/common/unsafe_folder.hpp"
#include "qv/gsd/envelope_io.hpp"
#include "qv/platform/log.hpp"
#include "qv/platform/system/atomic_file.hpp"
#include "qv/platform/system/private_files.hpp"
#include "qv/platform/time.hpp"

namespace qv::gsd {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kCacheLog = "qv_gsd::cache";

// "gta6.stable.json.tmp", "history/gta6.stable.r3.json.tmp".
constexpr std::string_view kTempExtension = "json.tmp";

// Two refreshes may write the same game and channel at once, and would share one temporary file:
// the writes of the process take turns.
std::mutex& write_turns() {
  static std::mutex turns;
  return turns;
}

std::optional<std::uint64_t> revision_of_name(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || !name.ends_with(".json")) return std::nullopt;
  std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - 5);
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
  return value;
}

GsdError io_error(const platform::FileError& e) { return gsd_error::Io{e.path, e.code}; }

}  // namespace

std::optional<std::string> unsafe_cache_folder(const fs::path& folder) {
  static constexpr core_types::FolderRole kCache{"The game support cache",
                                                 "which game support definitions the app takes from it",
                                                 "the data folder"};
  if (auto unsafe = core_types::unsafe_folder(folder, {}, kCache)) return unsafe;
  return core_types::unsafe_folder(folder / "history", {}, kCache);
}

std::string cache_file_stem(std::string_view game) {
  std::string stem;
  for (char c : game) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_') {
      stem.push_back(c);
    }
  }
  return stem;
}

GsdCache::GsdCache(fs::path folder) : folder_(std::move(folder)) {}

fs::path GsdCache::file_path(std::string_view game, GsdChannel channel) const {
  return folder_ / fmt::format("{}.{}.json", cache_file_stem(game), channel_name(channel));
}

fs::path GsdCache::history_path(std::string_view game, GsdChannel channel, std::uint64_t revision) const {
  return folder_ / "history" / fmt::format("{}.{}.r{}.json", cache_file_stem(game), channel_name(channel), revision);
}

GsdResult<void> GsdCache::write(const VerifiedGsd& verified, const std::optional<std::string>& etag) const {
  std::lock_guard turn(write_turns());
  if (auto unsafe = unsafe_cache_folder(folder_)) {
    platform::log_warn(kCacheLog, "not keeping the GSD revision", {{"error", *unsafe}});
    return {};
  }
  std::error_code ec = platform::create_private_folders(folder_);
  if (ec) return std::unexpected(gsd_error::Io{folder_, ec});
  const auto& env = verified.envelope;
  CacheRecord record{env, etag, platform::format_rfc3339_auto(platform::now(), platform::UtcSuffix::offset)};
  const std::string bytes = write_cache_record(record);
  if (auto w = platform::write_file_atomic(file_path(env.game, env.channel), bytes, kTempExtension); !w) {
    return std::unexpected(io_error(w.error()));
  }

  // Keep a copy of the revision; a failure here never fails the write.
  auto warn = [](const std::string& error) {
    platform::log_warn(kCacheLog, "could not keep a copy of the GSD revision", {{"error", error}});
  };
  ec = platform::create_private_folders(folder_ / "history");
  if (ec) {
    warn(ec.message());
    return {};
  }
  const fs::path kept = history_path(env.game, env.channel, env.revision);
  if (auto w = platform::write_file_atomic(kept, bytes, kTempExtension); !w) {
    warn(w.error().message);
    return {};
  }
  auto revisions = kept_revisions(env.game, env.channel);
  for (std::size_t i = kKeptRevisions; i < revisions.size(); ++i) {
    if (!fs::remove(revisions[i].second, ec) && ec) {
      warn(fmt::format("could not delete {}: {}", revisions[i].second.string(), ec.message()));
      break;
    }
  }
  return {};
}

std::vector<std::pair<std::uint64_t, fs::path>> GsdCache::kept_revisions(std::string_view game,
                                                                        GsdChannel channel) const {
  std::vector<std::pair<std::uint64_t, fs::path>> out;
  const std::string prefix = fmt::format("{}.{}.r", cache_file_stem(game), channel_name(channel));
  std::error_code ec;
  for (fs::directory_iterator it(folder_ / "history", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (auto rev = revision_of_name(name, prefix)) out.emplace_back(*rev, it->path());
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  return out;
}

std::expected<std::expected<CacheRecord, json::Error>, platform::FileError> GsdCache::read_record(const fs::path& path) {
  auto bytes = platform::read_file(path);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return read_gsd_cache_record(*bytes);
}

std::optional<VerifiedGsd> GsdCache::read_current(std::string_view game, GsdChannel channel,
                                                  const TrustedKeys& trust, std::optional<std::string>& etag,
                                                  GsdResult<void>& io) const {
  const fs::path path = file_path(game, channel);
  auto read = read_record(path);
  if (!read) {
    if (read.error().code != std::errc::no_such_file_or_directory) {
      io = std::unexpected(gsd_error::Io{path, read.error().code});
    }
    return std::nullopt;
  }
  auto& record = *read;
  if (!record) {
    platform::log_warn(kCacheLog, "ignoring corrupt GSD cache file",
                       {{"path", path.string()}, {"error", record.error().to_string()}});
    return std::nullopt;
  }
  const std::string channel_text(channel_name(channel));
  if (record->envelope.game != game || record->envelope.channel != channel) {
    platform::log_warn(kCacheLog, "GSD cache file holds a different game/channel; ignoring",
                       {{"game", game}, {"channel", channel_text}});
    return std::nullopt;
  }
  auto verified = verify_envelope(record->envelope, trust, true);
  if (!verified) {
    platform::log_warn(kCacheLog, "cached GSD failed verification; ignoring",
                       {{"game", game}, {"channel", channel_text}, {"error", verified.error().message()}});
    return std::nullopt;
  }
  etag = record->etag;
  return std::move(*verified);
}

std::vector<VerifiedGsd> GsdCache::load_kept(std::string_view game, GsdChannel channel,
                                             const TrustedKeys& trust) const {
  std::vector<VerifiedGsd> out;
  const std::string channel_text(channel_name(channel));
  for (const auto& [revision, path] : kept_revisions(game, channel)) {
    auto read = read_record(path);
    if (!read || !*read) continue;
    auto& record = *read;
    const auto& env = record->envelope;
    if (env.game != game || env.channel != channel || env.revision != revision) continue;
    auto verified = verify_envelope(env, trust, true);
    if (!verified) {
      platform::log_warn(kCacheLog, "kept GSD revision failed verification; ignoring",
                         {{"game", game}, {"channel", channel_text}, {"revision", revision},
                          {"error", verified.error().message()}});
      continue;
    }
    out.push_back(std::move(*verified));
  }
  return out;
}

GsdResult<std::optional<CachedDefinition>> GsdCache::load(std::string_view game, GsdChannel channel,
                                                          const TrustedKeys& trust, const Usable& usable) const {
  const std::string channel_text(channel_name(channel));
  if (auto unsafe = unsafe_cache_folder(folder_)) {
    platform::log_warn(kCacheLog, "not reading the GSD cache", {{"error", *unsafe}});
    return std::optional<CachedDefinition>();
  }
  GsdResult<void> io;
  std::optional<std::string> etag;
  auto current = read_current(game, channel, trust, etag, io);
  if (!io) return std::unexpected(io.error());
  if (current) {
    if (usable(*current)) return CachedDefinition{std::move(*current), std::move(etag)};
    platform::log_warn(kCacheLog, "cached GSD revision can't be used; looking for a kept one",
                       {{"game", game}, {"channel", channel_text}, {"revision", current->envelope.revision}});
  }
  // Every kept revision is read and verified before any is tested for use.
  auto kept = load_kept(game, channel, trust);
  for (auto& copy : kept) {
    if (!usable(copy)) continue;
    platform::log_warn(kCacheLog, "rolled back to a kept GSD revision",
                       {{"game", game}, {"channel", channel_text}, {"revision", copy.envelope.revision}});
    return CachedDefinition{std::move(copy), std::nullopt};
  }
  return std::optional<CachedDefinition>();
}

}  // namespace qv::gsd
