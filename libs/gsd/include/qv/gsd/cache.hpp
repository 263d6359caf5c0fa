#pragma once
// The local cache of verified definitions: one cache file per game and channel and copies of the
// three newest revisions in the folder "history".
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qv/gsd/channel.hpp"
#include "qv/gsd/error.hpp"
#include "qv/gsd/verify.hpp"
#include "qv/platform/json/error.hpp"
#include "qv/platform/system/atomic_file.hpp"

namespace qv::gsd {

// The sentence refusing the cache folder when it, its "history" or a folder above them could be
// changed by another user, who could then decide which stored definition (or newest signing key
// list) the program takes; none when they pass. Changes nothing.
std::optional<std::string> unsafe_cache_folder(const std::filesystem::path& folder);

// The game id reduced to ASCII letters, digits, "-" and "_".
std::string cache_file_stem(std::string_view game);

struct CachedDefinition {
  VerifiedGsd verified;
  std::optional<std::string> etag;
};

class GsdCache {
 public:
  using Usable = std::function<bool(const VerifiedGsd&)>;
  static constexpr std::size_t kKeptRevisions = 3;

  explicit GsdCache(std::filesystem::path folder);
  const std::filesystem::path& folder() const { return folder_; }

  // "{stem}.{channel}.json" in the cache folder.
  std::filesystem::path file_path(std::string_view game, GsdChannel channel) const;
  // "history/{stem}.{channel}.r{revision}.json".
  std::filesystem::path history_path(std::string_view game, GsdChannel channel, std::uint64_t revision) const;

  // Writes the definition as the cache file of its game and channel and keeps a copy of its
  // revision, pruning the copies to the three newest. Each file goes through its temporary file
  // (its extension "json" replaced by "json.tmp"), which stays when it can't be renamed over the
  // file; the writes of the process take turns, so that two never share a
  // temporary file. In a folder another user could change nothing is written: the warning says
  // why, and the definition is used all the same, only not kept. The records' own description
  // calls this store `store_cache_record`: the one writer of a CacheRecord.
  GsdResult<void> write(const VerifiedGsd& verified, const std::optional<std::string>& etag) const;

  // The cache file's definition when it verifies and is usable, else the newest usable kept
  // revision that verifies (without entity tag), which may be older than the cache file: a roll-back
  // on this side, past definitions this program can't use or that no longer verify. Fails only when
  // the cache file exists but cannot be read. In a folder another user could change nothing is
  // read: none, with a warning that says why. The records' own description calls this read
  // `load_cache_record`.
  GsdResult<std::optional<CachedDefinition>> load(std::string_view game, GsdChannel channel, const TrustedKeys& trust,
                                                  const Usable& usable) const;

  // The kept revisions of a game and channel, highest revision first.
  std::vector<std::pair<std::uint64_t, std::filesystem::path>> kept_revisions(std::string_view game,
                                                                             GsdChannel channel) const;

 private:
  // One file's bytes read as a CacheRecord: the file's read error, else the record or the JSON
  // reader's error.
  static std::expected<std::expected<CacheRecord, json::Error>, platform::FileError> read_record(const std::filesystem::path& path);
  std::optional<VerifiedGsd> read_current(std::string_view game, GsdChannel channel, const TrustedKeys& trust,
                                          std::optional<std::string>& etag, GsdResult<void>& io) const;
  std::vector<VerifiedGsd> load_kept(std::string_view game, GsdChannel channel, const TrustedKeys& trust) const;

  std::filesystem::path folder_;
};

}  // namespace qv::gsd
