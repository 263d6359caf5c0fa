#pragma once
// Read-only questions about files (digests, identity, whether a target is still the deployed file)
// and the one way of replacing a file in a single step.
#include "qv/deploy/deploy_error.hpp"
#include "qv/deploy/records.hpp"

namespace qv::deploy {

class FolderCache;

enum class FileState { Missing, Matches, Differs };

// What the journal expects at a target. It points into the record it was made from (or the path
// it was given), so it lives no longer than the check it is handed to.
struct Expectation {
  const Path& source;
  std::uint64_t size = 0;
  FileDigest sha256;
  std::optional<std::int64_t> modified_ms;
};

Expectation expect_of(const DesiredFile& f);                        // no modifiedMs
Expectation expect_of(const DeployedFile& f, bool with_time = true);

// Milliseconds since 1970 of a file time; none before 1970.
std::optional<std::int64_t> millis_of(const FileMeta& m);

IoResult<Digest> sha256_file(Fs& fs, const Path& p);
IoResult<bool> same_file(Fs& fs, const Path& a, const Path& b);
IoResult<FileState> check_deployed_file(Fs& fs, const Path& target, const std::optional<Expectation>& expect);
// The same from the target's own attributes (not following a link) as already asked for. With
// `sources`, the staged source is looked at by its name in its folder, held open there for the
// sources that follow in it, rather than by its whole path.
IoResult<FileState> check_deployed_file_from(Fs& fs, const Path& target, const IoResult<FileMeta>& meta,
                                             const std::optional<Expectation>& expect,
                                             FolderCache* sources = nullptr);
bool symlink_points_to(Fs& fs, const Path& link, const Path& source);
DeployMethod existing_link_method(Fs& fs, const Path& target, const Path& source);
// Whether anything stands at the path, not following a final link (a dangling link stands there
// too); an error answers false.
bool exists_no_follow(Fs& fs, const Path& p);
// The same for the entry `name` of an open folder.
bool exists_no_follow(Fs& fs, const Folder& folder, std::string_view name);
// The same check from attributes already read: the target's own (not following a link) and, for a
// hard link, the staged source's (following links).
bool is_intact_with(Fs& fs, const DeployedFile& f, const FileMeta& target, const FileMeta* source);
// Temporary file beside the target, flushed, renamed over it, then the folder flushed.
DeployResult<void> write_atomic(Fs& fs, const Path& path, std::string_view bytes);
// The same for bytes that come in pieces (see Fs::write_file_pieces). `produce` gives an error
// text to abandon the write, which is then reported as an unreadable journal.
using PieceProducer = std::function<std::expected<void, std::string>(const Fs::PieceSink&)>;
DeployResult<void> write_atomic_pieces(Fs& fs, const Path& path, const PieceProducer& produce);
// Its two halves: the temporary file written and flushed (the file it gives), then renamed over
// the target and the folder flushed.
DeployResult<Path> write_pieces_beside(Fs& fs, const Path& path, const PieceProducer& produce);
DeployResult<void> put_in_place(Fs& fs, const Path& temp, const Path& path);

}  // namespace qv::deploy
