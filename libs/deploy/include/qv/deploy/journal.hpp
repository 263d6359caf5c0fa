#pragma once
// The journals of an install: the deployment journal (deployed.json, undeployed.json) and the
// journal of a deploy in progress (pending.json), with the shared text forms.
#include <chrono>
#include <deque>
#include <functional>
#include <map>

#include "qv/deploy/boxed.hpp"
#include "qv/deploy/lent.hpp"
#include "qv/deploy/path_list.hpp"
#include "qv/deploy/paths.hpp"
#include "qv/deploy/records.hpp"

namespace qv::deploy {

struct Journal {
  std::uint32_t format_version = 2;
  std::string install_id;
  Path game_root;
  std::optional<std::string> deploy_id;
  std::string updated_at;
  std::map<std::string, DeployedFile> files;  // by target key
  PathSet created_dirs;
  bool operator==(const Journal&) const = default;
};

enum class OpReason { Changed, PreserveOriginal, DriftRepair, MethodChange };
enum class PendingStatus { Applying, RollingBack };

std::string_view reason_text(OpReason r);
std::string_view status_text(PendingStatus s);

struct DeployOp {
  // A removal op of a plan borrows its key and target from the journal entry it undoes, as it
  // borrows `prev` (DeployPlan); both read as a plain text and path.
  Lent<std::string> key;
  Lent<Path> target;
  Boxed<DesiredFile> new_file;
  Boxed<DeployedFile> prev;
  OpReason reason = OpReason::Changed;
  // For a new file without a journal entry: whether nothing stood at the target when the deploy
  // wrote its pending journal. A rollback takes back an uncounted op's file only from a target
  // that was free (or whose original it backed up). None in journals of earlier versions.
  std::optional<bool> target_free;
  bool operator==(const DeployOp&) const = default;
};

// The backup and the lists, which all but a few ops a deploy leave empty, cost a result a word
// each: a result of 88 bytes instead of 152, held for every op while the files are placed. With
// them held in place, the deploy job of 100,000 files peaked there, about 100 MiB above its start.
struct OpResult {
  std::string key;
  std::optional<DeployMethod> method;
  Boxed<Path> backup;
  bool made_backup = false;
  PathList created_dirs;
  PathList stale_backups;
  std::optional<std::int64_t> modified_ms;
  bool operator==(const OpResult&) const = default;
};

// The ops of a deploy and their results, held a few to a block rather than in one array: the new
// journal lets go of them block by block as it takes their files, and its entries are made in the
// memory they free. Held in one array each (10.4 and 8.8 MB at 100,000 files), they stayed whole
// beside the new journal until it was complete, where the first deploy job of 100,000 files after
// a start peaked: its live heap there 97.6 MiB above the job's start, so 88.7 at its highest, now
// just before the journal is made (heaptrack, tmpfs). Its resident memory grew by 103.2-105.1 MiB
// on the disk and 103.4-103.9 on tmpfs, so by 99.3-107.2 and 99.8-108.4, the peak now where the
// run plans its ops; the later deploys' median 86-87 -> 81-84 (deploy_road_bench, 4 and 3 runs).
using DeployOpList = std::deque<DeployOp>;
using OpResultList = std::deque<OpResult>;

struct PendingDeploy {
  std::uint32_t format_version = 2;
  std::string deploy_id;
  std::string install_id;
  PendingStatus status = PendingStatus::Applying;
  std::string started_at;
  // A deploy run borrows the journal in force that its caller holds rather than copying it.
  Lent<Journal> previous;
  DeployOpList ops;
  std::uint64_t completed = 0;
  OpResultList results;
  // The folders the ops need that did not exist when the pending journal was written: the deploy
  // creates them, so every way out of it (completion, rollback) records or removes them, also when
  // the results that name them were never written.
  std::vector<Path> new_dirs;
  bool operator==(const PendingDeploy&) const = default;
};

// "game:/mods/readme.txt" for root game and rel Mods/Readme.TXT.
std::string target_key(std::string_view root, std::string_view rel);

// RFC 3339 UTC text with the shortest exact fraction (none, 3, 6 or 9 digits) and "+00:00".
std::string format_rfc3339_utc(std::chrono::system_clock::time_point t);
std::string now_rfc3339();

// Encoders give the exact bytes of each file; they fail only on a path that is not valid UTF-8.
// Decoders give the reader's message ("missing field `modRef` at line 3 column 4") on failure.
std::expected<Journal, std::string> decode_journal(std::string_view bytes);
// The same with a journal's files read on up to `threads` threads: the outcome is the same for any
// number.
std::expected<Journal, std::string> decode_journal(std::string_view bytes, unsigned threads);
std::expected<PendingDeploy, std::string> decode_pending_deploy(std::string_view bytes);
std::expected<std::string, std::string> encode_sidecar(const Sidecar& s);
// The same bytes handed to `sink` in pieces of about a MiB.
std::expected<void, std::string> encode_sidecar_to(const Sidecar& s, const Fs::PieceSink& sink);
std::expected<void, std::string> encode_sidecar_to(const SidecarParts& s, const Fs::PieceSink& sink);
// The same for a sidecar whose sources `sources` hands on one by one, in key order, to the function
// it is given: (key, staging path, path).
using SidecarSourceFn = std::function<void(std::string_view, const std::string&, std::string_view)>;
struct SidecarListed {
  const std::optional<std::string>& profile;
  const std::map<std::string, Path>& roots;
  std::function<void(const SidecarSourceFn&)> sources;
};
std::expected<void, std::string> encode_sidecar_to(const SidecarListed& s, const Fs::PieceSink& sink);
// The journals' exact bytes handed to `sink` in pieces of about a MiB, so that a large journal is
// never held whole in memory. A journal's files and a pending deploy's ops and results are written
// in chunks on up to `threads` threads side by side (without it, as many as the machine has, eight
// at most), a few chunks ahead of what was handed on: the bytes are the same for any number. At
// 100,000 files on tmpfs, the deploy job's deployed.json took 80 ms written on one thread and 33 ms
// so, restore vanilla's pending.json 153 and 56 ms.
std::expected<void, std::string> encode_journal(const Journal& j, const Fs::PieceSink& sink);
std::expected<void, std::string> encode_journal(const Journal& j, const Fs::PieceSink& sink, unsigned threads);
std::expected<void, std::string> encode_pending_deploy(const PendingDeploy& p, const Fs::PieceSink& sink);
std::expected<void, std::string> encode_pending_deploy(const PendingDeploy& p, const Fs::PieceSink& sink,
                                                       unsigned threads);
std::expected<Sidecar, std::string> decode_sidecar(std::string_view bytes);
// The same with its sources read on up to `threads` threads: the outcome is the same for any number.
std::expected<Sidecar, std::string> decode_sidecar(std::string_view bytes, unsigned threads);

}  // namespace qv::deploy
