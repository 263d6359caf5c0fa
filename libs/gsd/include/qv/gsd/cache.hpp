#pragma once
// The local cache of verified definitions: one cache file per game and channel and copies of the
// three newest revisions in the folder "history", with the record of what it accepted
// ("accepted.json", accepted_revisions.hpp).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qv/gsd/accepted_revisions.hpp"
#include "qv/gsd/error.hpp"
#include "qv/gsd/verify.hpp"

namespace qv::gsd {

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
  const AcceptedRevisions& accepted() const { return accepted_; }

  // "{stem}.{channel}.json" in the cache folder.
  std::filesystem::path file_path(std::string_view game, GsdChannel channel) const;
  // "history/{stem}.{channel}.r{revision}.json".
  std::filesystem::path history_path(std::string_view game, GsdChannel channel, std::uint64_t revision) const;

  // Writes the definition as the cache file of its game and channel and keeps a copy of its
  // revision, pruning the copies to the three newest, and notes it as accepted. Each file goes
  // through its temporary file (its extension "json" replaced by "json.tmp"), which stays when it
  // can't be renamed over the file; the writes of the process take turns, so that two never share a
  // temporary file.
  GsdResult<void> write(const VerifiedGsd& verified, const std::optional<std::string>& etag) const;

  // The cache file's definition when it verifies, is admitted by the accepted record and is
  // usable, else the newest usable kept revision so admitted (without entity tag), else none. A
  // cache without a record (written by an earlier version) gets one from its cache file. Fails only
  // when the cache file exists but cannot be read.
  GsdResult<std::optional<CachedDefinition>> load(std::string_view game, GsdChannel channel, const TrustedKeys& trust,
                                                  const Usable& usable) const;

  // The kept revisions of a game and channel, highest revision first.
  std::vector<std::pair<std::uint64_t, std::filesystem::path>> kept_revisions(std::string_view game,
                                                                             GsdChannel channel) const;

 private:
  std::optional<VerifiedGsd> read_current(std::string_view game, GsdChannel channel, const TrustedKeys& trust,
                                          std::optional<std::string>& etag, GsdResult<void>& io) const;
  std::vector<VerifiedGsd> load_kept(std::string_view game, GsdChannel channel, const TrustedKeys& trust) const;
  // The envelopes of the kept revisions as they are on disk, unverified.
  std::vector<GsdEnvelope> kept_envelopes(std::string_view game, GsdChannel channel) const;

  std::filesystem::path folder_;
  AcceptedRevisions accepted_;
};

}  // namespace qv::gsd
