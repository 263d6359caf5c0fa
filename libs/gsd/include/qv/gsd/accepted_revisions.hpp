#pragma once
// What the definition cache has accepted, kept beside it ("accepted.json" in the cache folder) for
// each game and channel: the highest revision it wrote, the issue time of that revision's signing
// key list, and the digests of the definition bodies it wrote itself (its kept copies among them).
// A stored copy (the cache file or a kept revision) is verified without the replay and validity
// tests of a fetched one; this record, with the revisions the cache's own files hold and the
// revision the program carries, is what stops someone who can write the data folder from putting
// back an older signed definition: such a copy, below the highest revision any of them knows or
// signed under an older key list, is refused as a fetched one would be. The record is a file in
// that same folder: losing it, or a list of bodies that names one more, lowers nothing.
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
  // Notes what a load of the cache found, when this game and channel have no record (it was lost,
  // or an earlier version of the program left none) or one below `highest`, the highest revision the
  // cache's files and the carried definition hold: that revision as the highest, and the bodies the
  // load took (`admitted`).
  void note_found(std::string_view game, GsdChannel channel, std::uint64_t highest,
                  const std::vector<const GsdEnvelope*>& admitted) const;

 private:
  std::filesystem::path file_;
};

// Whether a stored copy may be used, given the record of its game and channel (none when there is
// none or it does not read) and `highest`, the highest revision the record, the cache's files and
// the carried definition know: a revision at least that high whose key list is no older than the
// record's (KeyListReplayed), or a roll-back to one of the bodies the record says the cache wrote,
// past newer definitions the cache holds that this program can't use (`past_unusable`; the load
// takes none older than one it can use). Any other older revision is RevisionRollback: a body
// listed in the record lets nothing older in on its own.
GsdResult<void> admit_stored_copy(const std::optional<AcceptedRevision>& record, const GsdEnvelope& envelope,
                                  std::uint64_t highest, bool past_unusable);

// The digest a body is remembered by.
std::string body_digest(std::string_view body);

}  // namespace qv::gsd
