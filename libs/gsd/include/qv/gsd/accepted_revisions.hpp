#pragma once
// What the definition cache has accepted, kept beside it ("accepted.json" in the cache folder) for
// each game and channel: the highest revision it wrote, the issue time of that revision's signing
// key list, and the digests of the definition bodies it wrote itself (its kept copies among them).
// A stored copy (the cache file or a kept revision) is verified without the replay and validity
// tests of a fetched one; this record is what stops someone who can write the data folder from
// putting back an older signed definition that the program never kept: such a copy, below the
// highest revision or signed under an older key list, is refused as a fetched one would be.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/gsd/envelope.hpp"
#include "qv/gsd/error.hpp"
#include "qv/platform/time.hpp"

namespace qv::gsd {

struct AcceptedRevision {
  std::uint64_t revision = 0;
  std::optional<platform::TimePoint> key_list_issued;  // of the highest revision's key list
  std::vector<std::string> written;                    // SHA-256 (lower-case hex) of bodies, oldest first
  bool operator==(const AcceptedRevision&) const = default;
};

class AcceptedRevisions {
 public:
  // The bodies remembered per game and channel: the cache file and the kept copies fit well within.
  static constexpr std::size_t kRememberedBodies = 8;

  explicit AcceptedRevisions(std::filesystem::path file);
  const std::filesystem::path& file() const { return file_; }

  // The record of a game and channel; none when there is none or the file does not read.
  std::optional<AcceptedRevision> find(std::string_view game, GsdChannel channel) const;

  // Notes a definition the cache has just written: the highest revision (with its key list's time)
  // moves up to it, and its body is remembered. A failure to write the file is logged.
  void note_written(const GsdEnvelope& envelope) const;
  // Notes the cache as an earlier version of the program left it, when this game and channel have
  // no record yet: the cache file's definition as the highest, and every body found there.
  void note_found(const GsdEnvelope& current, const std::vector<GsdEnvelope>& kept) const;

  // Whether a stored copy may be used: one of the bodies the cache wrote, or a revision at least
  // the highest with a key list no older than that one's (RevisionRollback, KeyListReplayed).
  GsdResult<void> admit(const GsdEnvelope& envelope) const;

 private:
  std::filesystem::path file_;
};

// The digest a body is remembered by.
std::string body_digest(std::string_view body);

}  // namespace qv::gsd
