#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "qv/deploy/backups.hpp"
#include "qv/platform/chunks_side_by_side.hpp"
#include "qv/deploy/install_context.hpp"
#include "qv/deploy/journal_checks.hpp"
#include "qv/deploy/link_on_way.hpp"
#include "qv/deploy/port.hpp"
#include "qv/deploy/storage.hpp"
#include "qv/deploy/text.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::deploy {
namespace {

PreflightIssue issue(PreflightCode code, std::string message, std::optional<Path> path = std::nullopt,
                     core_types::IssueSeverity sev = core_types::IssueSeverity::Error) {
  return PreflightIssue{std::nullopt, std::move(message), std::move(path), sev, code};
}

// A file that is neither a folder nor a link: what the link itself says is then the file's own.
bool is_regular_source(Fs& fs, const Path& p) {
  auto l = fs.lstat(p);
  return l && !l->is_dir() && !l->is_link();
}

// Whether `rel` is made of plain names only (no empty, "." or ".." part): joined to a folder's
// text it names a folder below it.
bool plain_names(std::string_view rel) {
  if (rel.empty()) return false;
  for (std::size_t i = 0; i <= rel.size();) {
    const std::size_t j = std::min(rel.find('/', i), rel.size());
    const std::string_view part = rel.substr(i, j - i);
    if (part.empty() || part == "." || part == "..") return false;
    i = j + 1;
  }
  return true;
}

// The same for the staged sources, which come folder by folder. Each folder is opened once and
// its files are looked up in it. A folder below the staging root is opened from the staging root
// without following any link. A folder of which several sources come
// one after another is listed once and its sources are answered from the kinds its entries carry
// (so is one of which more sources come than were foreseen); a name the listing lacks is still
// looked up, so a folder that matches names ignoring case answers as the look-up does.
// The look for a link on the way to the folder (`ways`) has opened the very folder just before,
// from the deepest folder whose links are not followed: where that is the staging root, its walk
// was this one, and the folder it opened is taken instead of opening it a second time.
class StagedSources {
 public:
  StagedSources(Fs& fs, const Path& staging_root, LinkOnWay& ways, bool ways_from_staging)
      : fs_(fs), staging_root_(staging_root), ways_(ways), ways_from_staging_(ways_from_staging) {}

  // `many()`: whether several sources of the folder of `p` come one after another from here.
  template <class Many>
  bool is_regular(const Path& p, Many&& many) {
    const std::string_view text = p.native();
    const std::size_t slash = text.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? text : text.substr(slash + 1);
    if (slash == std::string_view::npos || slash == 0 || name.empty() || name == "." || name == ".." ||
        text[slash - 1] == '/') {
      auto l = fs_.lstat(p);
      return l && !l->is_dir() && !l->is_link();
    }
    const std::string_view folder = text.substr(0, slash);
    if (!folder_ || folder != folder_text_) {
      open(folder);
      if (many()) list();
    }
    if (++asked_ == kListAfter && !listed_) list();
    if (listed_) {
      if (const FileType* kind = kind_of(name)) return *kind != FileType::Directory && *kind != FileType::Symlink;
    }
    auto l = fs_.lstat_in(*folder_, name);
    return l && !l->is_dir() && !l->is_link();
  }

 private:
  static constexpr std::size_t kListAfter = 8;
  // A listing this short is searched through rather than indexed.
  static constexpr std::size_t kFewEntries = 16;

  void open(std::string_view folder) {
    folder_text_.assign(folder);
    asked_ = 0;
    listed_ = false;
    entries_.clear();
    kinds_.clear();
    folder_.reset();
    const std::string& root = staging_root_.native();
    if (!root.empty() && folder.size() > root.size() + 1 && folder.starts_with(root) && folder[root.size()] == '/') {
      const std::string_view rel = folder.substr(root.size() + 1);
      if (plain_names(rel) && staging()) {
        std::unique_ptr<Folder> taken = ways_from_staging_ ? ways_.take_folder(folder) : nullptr;
        auto opened = taken ? IoResult<std::unique_ptr<Folder>>(std::move(taken)) : fs_.open_folder_below(*staging_, rel);
        if (opened) {
          folder_ = std::move(*opened);
          return;
        }
      }
    }
    auto opened = fs_.open_folder(Path(folder_text_));
    folder_ = opened ? std::move(*opened) : std::make_unique<Folder>(Path(folder_text_));
  }

  // The staging root, opened once; false when it can't be opened.
  bool staging() {
    if (!staging_tried_) {
      staging_tried_ = true;
      if (staging_root_.is_absolute()) {
        if (auto opened = fs_.open_folder(staging_root_)) staging_ = std::move(*opened);
      }
    }
    return staging_ != nullptr;
  }

  void list() {
    listed_ = true;
    auto listed = fs_.list_dir_in(*folder_);
    if (!listed) return;
    entries_ = std::move(*listed);
    if (entries_.size() <= kFewEntries) return;
    kinds_.reserve(entries_.size());
    for (const auto& e : entries_) kinds_.emplace(e.name, e.type);
  }

  // The kind of the listed entry `name`, or none when the listing lacks it.
  const FileType* kind_of(std::string_view name) const {
    if (entries_.size() <= kFewEntries) {
      for (const auto& e : entries_)
        if (e.name == name) return &e.type;
      return nullptr;
    }
    auto it = kinds_.find(name);
    return it == kinds_.end() ? nullptr : &it->second;
  }

  Fs& fs_;
  const Path& staging_root_;
  LinkOnWay& ways_;
  bool ways_from_staging_;
  bool staging_tried_ = false;
  std::unique_ptr<Folder> staging_;
  std::string folder_text_;
  std::unique_ptr<Folder> folder_;  // open, or a plain path when opening failed
  std::size_t asked_ = 0;
  bool listed_ = false;  // the listing was read (or could not be)
  std::vector<DirEntry> entries_;
  std::unordered_map<std::string_view, FileType> kinds_;  // names point into entries_
};

// Whether the target's text is its own key: full Unicode lower-casing leaves it as it is.
bool is_own_case_key(const Path& p) {
  const std::string& text = p.native();
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80 && !(c >= 'A' && c <= 'Z'); });
}

// The case key of a target that is not its own: its text lower-cased. An ASCII text reads as
// UTF-8 as it is, and is lower-cased without being read into a copy first.
std::string lowered_key(const Path& p) {
  const std::string& text = p.native();
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return platform::to_lower(text);
  return platform::to_lower(path_text(p));
}

Path volume_for(Fs& fs, VolumeCache& cache, const Path& p) {
  auto parent = parent_of(p);
  if (!parent || parent->empty()) return volume_root_of(fs, p);
  return cached_volume_of(fs, cache, *parent);
}

// The volume of the folder asked about last, for the files of one folder that come one after
// another (sources and targets each keep their own).
struct FolderVolume {
  std::string folder;
  Path volume;
};

const Path& volume_in(Fs& fs, VolumeCache& cache, FolderVolume& last, const Path& p) {
  std::string_view text = p.native();
  const std::size_t slash = text.rfind('/');
  if (slash == std::string_view::npos || slash == 0) {
    last.folder.clear();
    last.volume = volume_for(fs, cache, p);
    return last.volume;
  }
  const std::string_view folder = text.substr(0, slash);
  if (last.folder.empty() || folder != last.folder) {
    last.volume = volume_for(fs, cache, p);
    last.folder.assign(folder);
  }
  return last.volume;
}

// Whether the walk to a folder below the staging root, by the look for a link on the way, starts
// at the staging root: its text is plain, and no other folder whose links are not followed lies
// inside it.
bool staging_is_deepest_link_free(const InstallContext& ctx) {
  const std::string& root = ctx.staging_root.native();
  if (root.size() < 2 || root.front() != '/' || !plain_names(std::string_view(root).substr(1))) return false;
  for (const Path& folder : link_free_folders(ctx)) {
    std::string_view t = folder.native();
    while (t.size() > 1 && t.back() == '/') t.remove_suffix(1);
    if (t.size() > root.size() && t.starts_with(root) && t[root.size()] == '/') return false;
  }
  return true;
}

// Ops a thread looks at together in the preflight.
constexpr std::size_t kPreflightChunk = 4096;

// The space a volume must have free: the bytes, and the first target that needs them.
struct Need {
  Path first;
  std::uint64_t bytes = 0;
};

// What the preflight finds in one chunk of ops: the hash of each op's case key, the findings with
// their op's index, the roots that receive files and the space needed.
struct ChunkFindings {
  // The hash of each op's case key, in op order: hashed side by side, matched one after another.
  // The lower-cased keys themselves are not kept: the rare ops whose hashes meet are lower-cased
  // again to be compared. Kept, they held 12 MiB at 100,000 targets in a game folder whose name
  // has capitals, where the deploy job's memory peaks while it plans (heaptrack, tmpfs).
  std::vector<std::size_t> key_hashes;
  std::vector<std::pair<std::size_t, PreflightIssue>> errors, warnings;
  std::set<std::string> receiving;
  std::map<std::string, Need> space;
};

// Whether two targets have the same case key.
bool same_case_key(const Path& a, const Path& b) {
  if (a.native() == b.native()) return true;
  const bool own_a = is_own_case_key(a), own_b = is_own_case_key(b);
  if (own_a && own_b) return false;
  return (own_a ? a.native() : lowered_key(a)) == (own_b ? b.native() : lowered_key(b));
}

// The ops whose target has the case key of an op before them, in op order, each with the op
// before it that it names: the last one before it with that key. The ops are put in the order of
// their keys' hashes (then their own order), and only ops of one hash are compared: the outcome
// is that of a walk over the ops keeping each key met with its last target. In place of a table
// of the keys met (a slot and an entry of 24 bytes an op), a list of op numbers of 4 bytes an op:
// the preflight's look at the ops of the deploy job of 100,000 files, where the job's memory
// peaked, grew its resident memory by 3.7 instead of 7.0 MiB (deploy_road_bench on tmpfs, four
// runs alike).
// `target_of(i)`: the target of op `i`.
template <class TargetOf>
std::vector<std::pair<std::size_t, std::size_t>> case_key_collisions(std::size_t count, std::span<const ChunkFindings> chunks,
                                                                     TargetOf&& target_of) {
  auto hash_of = [&](std::uint32_t i) { return chunks[i / kPreflightChunk].key_hashes[i % kPreflightChunk]; };
  std::vector<std::uint32_t> order(count);
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    const std::size_t ha = hash_of(a), hb = hash_of(b);
    return ha != hb ? ha < hb : a < b;
  });
  std::vector<std::pair<std::size_t, std::size_t>> found;  // (op, the op it names)
  std::vector<std::uint32_t> last;  // of each key met in a run of one hash, its last op
  for (std::size_t from = 0; from < order.size();) {
    std::size_t to = from + 1;
    while (to < order.size() && hash_of(order[to]) == hash_of(order[from])) ++to;
    if (to - from > 1) {
      last.clear();
      for (std::size_t k = from; k < to; ++k) {
        const std::uint32_t i = order[k];
        auto met = std::find_if(last.begin(), last.end(),
                                [&](std::uint32_t j) { return same_case_key(target_of(j), target_of(i)); });
        if (met == last.end()) {
          last.push_back(i);
        } else {
          found.emplace_back(i, *met);
          *met = i;
        }
      }
    }
    from = to;
  }
  std::sort(found.begin(), found.end());
  return found;
}

// Ops that follow each other in a plan's list, read as a span of them would be.
class OpRun {
 public:
  OpRun() = default;
  OpRun(const DeployOpList& ops) : ops_(&ops), count_(ops.size()) {}
  std::size_t size() const { return count_; }
  const DeployOp& operator[](std::size_t i) const { return (*ops_)[first_ + i]; }
  OpRun subspan(std::size_t from, std::size_t count) const {
    OpRun run = *this;
    run.first_ += from;
    run.count_ = count;
    return run;
  }

 private:
  const DeployOpList* ops_ = nullptr;
  std::size_t first_ = 0, count_ = 0;
};

// Looks at the ops of one chunk, in op order, with caches of its own.
class ChunkLook {
 public:
  ChunkLook(DeployEngine& engine, const InstallContext& ctx, const Path& staging_volume, ChunkFindings& found)
      : engine_(engine),
        ctx_(ctx),
        staging_volume_(staging_volume),
        target_ways_(engine.fs(), LinkOnWay::Unchanged{false, true}),
        source_ways_(engine.fs(), LinkOnWay::Unchanged{true, false}),
        sources_(engine.fs(), ctx.staging_root, source_ways_, staging_is_deepest_link_free(ctx)),
        found_(found) {}

  void look_at(const DeployOp& op, std::size_t index);
  // The ops of the chunk, for a look ahead.
  void set_ops(OpRun ops, std::size_t first) {
    ops_ = ops;
    first_ = first;
  }

 private:
  // Whether the ops from `index` on bring at least `kListFrom` staged sources of the folder of `source` one after another.
  bool many_sources_ahead(std::size_t index, const Path& source) const;
  static constexpr std::size_t kListFrom = 3;
  OpRun ops_;
  std::size_t first_ = 0;
  DeployEngine& engine_;
  const InstallContext& ctx_;
  const Path& staging_volume_;
  VolumeCache cache_;
  FolderVolume last_source_, last_target_;
  // Nothing on disk changes while the preflight looks: a target folder below one found not there
  // is not there either; a source folder is opened once, by the look for a link on its way.
  LinkOnWay target_ways_, source_ways_;
  StagedSources sources_;
  ChunkFindings& found_;
};

bool ChunkLook::many_sources_ahead(std::size_t index, const Path& source) const {
  const std::string_view text = source.native();
  const std::size_t slash = text.rfind('/');
  if (slash == std::string_view::npos || index < first_) return false;
  const std::string_view folder = text.substr(0, slash + 1);
  std::size_t count = 0;
  for (std::size_t i = index - first_; i < ops_.size() && count < kListFrom; ++i) {
    const auto& next = ops_[i].new_file;
    if (!next || next->generated) break;
    const std::string_view other = next->source.native();
    if (!other.starts_with(folder) || other.find('/', folder.size()) != std::string_view::npos) break;
    ++count;
  }
  return count >= kListFrom;
}

void ChunkLook::look_at(const DeployOp& op, std::size_t index) {
  Fs& fs = engine_.fs();
  const InstallContext& ctx = ctx_;
  ChunkFindings& found = found_;
  auto add_space = [&](const Path& volume, const Path& first, std::uint64_t n) {
    auto [it, fresh] = found.space.try_emplace(volume.native(), Need{first, 0});
    it->second.bytes += n;
  };
  auto error = [&](PreflightIssue i) { found.errors.emplace_back(index, std::move(i)); };
  const Path& target = op.target;
  if (is_own_case_key(target)) {
    found.key_hashes.push_back(std::hash<std::string_view>{}(target.native()));
  } else {
    found.key_hashes.push_back(std::hash<std::string_view>{}(lowered_key(target)));
  }
  if (!path_is_inside_roots(ctx, target)) {
    error(issue(PreflightCode::OutsideRoots, "Target is outside the game's roots.", target));
    return;
  }
  // A link on the way leads out of the game folder or the staging root: the deploy would refuse it.
  auto through_link = [&](const Path& link) {
    error(issue(PreflightCode::OutsideRoots, DeployError::outside_roots(link).to_text(), target));
  };
  if (const auto& link = target_ways_.before(target)) {
    through_link(*link);
    return;
  }
  // A text has no more UTF-16 units than bytes: a short one is not counted.
  const std::size_t len = target.native().size() > 259 ? platform::utf16_length(target.native()) : 0;
  if (len > 259)
    found.warnings.emplace_back(
        index, issue(PreflightCode::PathTooLong,
                     fmt::format("Path is {} characters long; the game may not be able to open it.", len), target,
                     core_types::IssueSeverity::Warning));
  if (!op.new_file) return;
  const DesiredFile& n = *op.new_file;
  found.receiving.insert(n.root);
  bool generated_missing = false;
  // A staged folder is opened to be listed only where several of its sources come one after another.
  const auto source_link = [&]() -> const std::optional<Path>& {
    const bool listed = !source_ways_.looked_at(n.source) && many_sources_ahead(index, n.source);
    return source_ways_.before(n.source, listed);
  };
  if (const auto& link = n.generated ? std::nullopt : source_link()) {
    through_link(*link);
    return;
  }
  if (n.generated) {
    if (auto g = check_generated_file(fs, ctx.staging_root, n); !g) {
      error(issue(PreflightCode::OutsideRoots, g.error().to_text(), target));
      return;
    }
    generated_missing = !is_regular_source(fs, n.source);
  } else if (!sources_.is_regular(n.source, [&] { return many_sources_ahead(index, n.source); })) {
    error(issue(PreflightCode::SourceMissing, "A mod file is missing from staging (re-install the mod).", n.source));
    return;
  }
  const Path& tgt_vol = volume_in(fs, cache_, last_target_, target);
  const Path& src_vol = volume_in(fs, cache_, last_source_, n.source);
  DeployMethod eff = engine_.effective_method(src_vol, tgt_vol, n.method.value_or(ctx.method));
  if (eff == DeployMethod::Copy) add_space(tgt_vol, target, n.size);
  if (generated_missing) add_space(staging_volume_, ctx.staging_root, n.size);
  if (!op.prev && tgt_vol.native() != staging_volume_.native()) {
    if (auto m = fs.stat(target)) add_space(staging_volume_, ctx.staging_root, m->size);
  }
}

// What the look at the ops has found so far, chunk by chunk, and how many ops it has looked at.
struct OpLooks {
  std::vector<ChunkFindings> chunks;
  std::size_t count = 0;
};

// Looks at the next ops, in op order: all of them but the last ones a whole number of chunks, so
// that each chunk holds the ops it would hold of the whole list. The chunks are looked at side by
// side, each with its own caches; what a chunk finds is kept with each finding's op and merged
// afterwards in op order, so that the findings come as one walk over the ops would give them.
void look_at_ops(DeployEngine& engine, const InstallContext& ctx, const Path& staging_volume,
                 OpRun ops, OpLooks& looks) {
  const std::size_t base = looks.count, first_chunk = looks.chunks.size();
  looks.chunks.resize(first_chunk + (ops.size() + kPreflightChunk - 1) / kPreflightChunk);
  platform::for_chunks_side_by_side(ops.size(), kPreflightChunk, engine.worker_threads(),
                                    [&](std::size_t c, std::size_t from, std::size_t to) {
                                      ChunkLook look(engine, ctx, staging_volume, looks.chunks[first_chunk + c]);
                                      look.set_ops(ops.subspan(from, to - from), base + from);
                                      for (std::size_t i = from; i < to; ++i) look.look_at(ops[i], base + i);
                                      return true;
                                    });
  looks.count += ops.size();
}

// The preflight's findings: those about the install first, then those of the look at the ops,
// which `look(looks)` makes once the install's folder is there (`target_of(i)`: the target of op
// `i`, asked for only where two ops' case keys may meet).
template <class Look, class TargetOf>
std::vector<PreflightIssue> preflight_findings(DeployEngine& engine, const InstallContext& ctx, const Journal& in_force,
                                               Look&& look, TargetOf&& target_of) {
  Fs& fs = engine.fs();
  std::vector<PreflightIssue> errors;
  if (engine.game_probe().is_game_running(ctx))
    errors.push_back(issue(PreflightCode::GameRunning, "The game is running. Close it before deploying."));
  if (!check_game_folder(fs, ctx)) {
    errors.push_back(issue(PreflightCode::GameFolderMissing, "The game folder was not found. Re-detect the game.",
                           ctx.game_root));
    return errors;
  }
  Path jdir = journal_dir_of(ctx.staging_root);
  const bool pending = pending_deploy_exists(fs, jdir);
  const bool mismatch = !in_force.files.empty() && !same_path(in_force.game_root, ctx.game_root);
  auto lock = StagingLock::held_here(fs, ctx.staging_root, ctx.game_root);
  // While this program holds the staging lock itself, one of its own deploys, recoveries or
  // restores is at work there and pending.json is that one's: no other instance deploys and no
  // deploy was left interrupted. Reporting either would be wrong: a preview may run while a deploy
  // is applied and then describes the folder before or after it, and a deploy must not be refused
  // because a preview of this program looked at the lock at the same moment.
  const bool ours = lock && *lock;
  if (pending && !ours)
    errors.push_back(issue(PreflightCode::Interrupted, "A previous deploy was interrupted and must be recovered first."));
  if (mismatch)
    errors.push_back(issue(PreflightCode::JournalMismatch,
                           fmt::format("The deployment journal belongs to {}.", path_text(in_force.game_root)),
                           in_force.game_root));
  if (!lock) {
    if (lock.error().kind() == DeployError::Kind::AnotherInstance)
      errors.push_back(issue(PreflightCode::AnotherInstance, "Another Quorvel instance is deploying to this game."));
    else
      errors.push_back(issue(PreflightCode::NotWritable, lock.error().to_text(), ctx.staging_root));
  }
  OpLooks looks;
  look(looks);
  std::vector<ChunkFindings>& chunks = looks.chunks;
  // Each later target whose case key was met before names the one before it, and takes its place
  // for the next.
  std::vector<std::pair<std::size_t, PreflightIssue>> collisions;
  for (const auto& [i, before] : case_key_collisions(looks.count, chunks, target_of)) {
    const Path& target = target_of(i);
    collisions.emplace_back(i, issue(PreflightCode::CaseCollision,
                                     fmt::format("Two files map to {}.", path_text(target_of(before))), target));
  }
  std::vector<PreflightIssue> warnings;
  std::set<std::string> receiving;
  std::map<std::string, Need> space;
  auto next_collision = collisions.begin();
  for (auto& found : chunks) {
    for (auto& [i, e] : found.errors) {
      for (; next_collision != collisions.end() && next_collision->first <= i; ++next_collision)
        errors.push_back(std::move(next_collision->second));
      errors.push_back(std::move(e));
    }
    for (auto& [i, w] : found.warnings) warnings.push_back(std::move(w));
    receiving.merge(found.receiving);
    for (auto& [volume, need] : found.space) {
      auto [it, fresh] = space.try_emplace(volume, Need{need.first, 0});
      it->second.bytes += need.bytes;
    }
  }
  for (; next_collision != collisions.end(); ++next_collision) errors.push_back(std::move(next_collision->second));
  for (const auto& [volume, need] : space) {
    auto free = free_space(fs, need.first);
    if (free && need.bytes > *free) {
      PreflightIssue i = issue(PreflightCode::NoSpace,
                               fmt::format("Not enough space on {}: {} bytes needed, {} free.", path_text(volume), need.bytes,
                                           *free),
                               need.first);
      i.shortfall = need.bytes - *free;
      errors.push_back(std::move(i));
    }
  }
  const std::vector<Path> link_free = link_free_folders(ctx);
  for (const auto& name : receiving) {
    auto it = ctx.roots.find(name);
    if (it == ctx.roots.end()) continue;
    Path folder = it->second;
    std::optional<Path> probe = folder;
    while (probe && !fs.stat(*probe)) probe = parent_of(*probe);
    Path where = probe.value_or(folder);
    Path test = where / (".quorvel-write-test-" + std::to_string(::getpid()));
    // A root the game has no folder for yet is tested in the nearest folder above it, which may lie
    // outside every folder of the install (the documents folder, when it lies on a disk shared
    // with other users) and which another user may write. The test file's name is foreseeable: a link or a second
    // name of one of the player's files standing there is not written through, the test file is
    // made there only as a new file (a link at its name makes the folder one that can't be written).
    std::shared_ptr<Fs> beside;
    if (std::none_of(link_free.begin(), link_free.end(), [&](const Path& f) { return path_starts_with(where, f); }))
      beside = fs.below(std::vector<Path>{where});
    Fs& tested = beside ? *beside : fs;
    if (auto w = tested.write_file(test, "", false); !w) {
      errors.push_back(issue(PreflightCode::NotWritable,
                             fmt::format("Can't write to {} ({}). Quorvel never asks for admin rights; adjust the "
                                         "folder's permissions.",
                                         path_text(where), w.error().message()),
                             where));
    } else {
      (void)tested.unlink(test);
    }
  }
  for (auto& w : warnings) errors.push_back(std::move(w));
  return errors;
}

}  // namespace

std::vector<PreflightIssue> check_preflight(DeployEngine& given, const InstallContext& ctx, const DeployPlan& plan,
                                            const Journal& in_force) {
  DeployEngine engine = given.below(ctx);
  return preflight_findings(
      engine, ctx, in_force,
      [&](OpLooks& looks) {
        look_at_ops(engine, ctx, volume_root_of(engine.fs(), ctx.staging_root), plan.ops, looks);
      },
      [&](std::size_t i) -> const Path& { return plan.ops[i].target.get(); });
}

namespace {

// Ops the preflight plans and looks at together where it makes them a slice at a time: a whole
// number of chunks.
constexpr std::size_t kPreflightSlice = 4 * kPreflightChunk;

// The preflight of the ops that `slices` makes, a slice at a time: the same findings, in the same
// order, as check_preflight gives for the whole list, where only a slice of the ops is held at a
// time and what the later steps read of each (its findings, each op's case key hash, the roots
// receiving files and the space needed on each volume) is kept across them. The targets of two
// ops whose case key hashes meet are made again to be compared. An error planning the ops is
// given as planning the whole list gives it: that of the first refused file.
DeployResult<std::vector<PreflightIssue>> check_preflight_in_slices(DeployEngine& given, Fs& planning,
                                                                    const InstallContext& ctx, const PlanSlices& slices,
                                                                    const std::shared_ptr<const Journal>& in_force,
                                                                    unsigned threads) {
  DeployEngine engine = given.below(ctx);
  const Path staging_volume = volume_root_of(engine.fs(), ctx.staging_root);
  OpLooks looked;
  for (std::size_t from = 0; from < slices.size(); from += kPreflightSlice) {
    auto ops = slices.plan(planning, ctx, from, from + kPreflightSlice, in_force, threads);
    if (!ops) return std::unexpected(std::move(ops.error()));
    look_at_ops(engine, ctx, staging_volume, ops->ops, looked);
  }
  std::map<std::size_t, Path> targets;  // made again, of the ops whose case key hashes meet
  return preflight_findings(
      engine, ctx, *in_force, [&](OpLooks& looks) { looks = std::move(looked); },
      [&](std::size_t i) -> const Path& {
        auto [it, fresh] = targets.try_emplace(i);
        if (fresh) {
          if (auto one = slices.plan(planning, ctx, i, i + 1, in_force, 1); one && !one->ops.empty())
            it->second = one->ops.front().target.get();
        }
        return it->second;
      });
}

}  // namespace

std::vector<core_types::DeployIssue> EngineDeployPort::preflight(const core_types::CorePlan& plan,
                                                           const core_types::GameInstallRecord& install) {
  auto memo = memo_for(install);
  InstallContext ctx = plan_install_context(engine_->fs(), install, plan, memo.get());
  DeployEngine engine = engine_->below(ctx);
  Fs& fs = engine.fs();
  // Read once for the job, which the apply after it then takes from the memo (figures at run_deploy).
  auto journal = journal_in_force(fs, memo.get(), ctx);
  if (!journal) return {journal.error().to_issue()};
  std::vector<core_types::DeployIssue> out;
  if (plan.base_deploy_id != (*journal)->deploy_id) {
    core_types::DeployIssue stale;
    stale.message = "The deployed files changed since this plan was made. Plan the deploy again.";
    stale.kind = core_types::IssueCode::JournalMismatch;
    out.push_back(std::move(stale));
  }
  // Made a slice at a time where they can be: the operations of the whole plan, each with its
  // desired file and its key and target (56 MiB at 100,000 files), stood beside the plan's files
  // where the first deploy of 100,000 files after a start peaked, at 100-103 MiB of live heap above
  // the job's start. So, its resident memory grows by 4 MiB through the preflight, and the job's
  // peak growth went from 102.6-112.0 to 108.5-110.8 MiB on the disk and from 111.7-111.9 to
  // 108.9-109.9 on tmpfs (deploy_road_bench, two runs each, load 7-9): the apply's run, after it,
  // now stands highest.
  std::vector<PreflightIssue> found;
  if (const auto slices = PlanSlices::of(plan, **journal)) {
    auto checked = check_preflight_in_slices(engine, fs, ctx, *slices, *journal, engine_->worker_threads());
    if (!checked) {
      out.push_back(checked.error().to_issue());
      return out;
    }
    found = std::move(*checked);
  } else {
    auto ops = plan_core_files(fs, ctx, plan, *journal, engine_->worker_threads());
    if (!ops) {
      out.push_back(ops.error().to_issue());
      return out;
    }
    found = check_preflight(engine, ctx, *ops, **journal);
    let_go_beside(std::move(*ops));
  }
  // Which planned or deployed file a finding's path is, looked up only when a finding names a path.
  struct Owner {
    core_types::DeployTarget target;
    std::optional<core_types::RefParts> ref;
  };
  std::unordered_map<std::string, Owner> owners;
  if (std::any_of(found.begin(), found.end(), [](const PreflightIssue& i) { return i.path.has_value(); })) {
    for (const auto& [target, file] : plan.files) {
      auto p = resolve_target(fs, ctx, root_text(target.root), target.path);
      if (!p) continue;
      std::optional<core_types::RefParts> ref;
      if (const auto* pkg = std::get_if<core_types::PlanPackageOrigin>(&file.origin)) ref = pkg->mod_ref();
      owners.insert_or_assign(path_key(*p), Owner{target, ref});
    }
    for (const auto& [k, f] : (*journal)->files) {
      auto t = check_target(f.root, f.rel);
      auto ref = core_types::RefParts::from_text(f.mod_ref.str());
      if (!t || !ref) continue;
      owners.try_emplace(path_key(f.target), Owner{*t, *ref});
    }
  }
  for (const auto& i : found) {
    core_types::DeployIssue d;
    d.shortfall = i.shortfall;
    d.message = i.message;
    d.severity = i.severity;
    d.kind = static_cast<core_types::IssueCode>(static_cast<int>(i.code) + 2);
    if (i.path) {
      if (auto it = owners.find(path_key(*i.path)); it != owners.end()) {
        d.target = it->second.target;
        if (it->second.ref) d.refs.push_back(*it->second.ref);
      }
    }
    out.push_back(std::move(d));
  }
  return out;
}

}  // namespace qv::deploy
