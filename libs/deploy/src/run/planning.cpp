#include "qv/deploy/planning.hpp"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "qv/platform/chunks_side_by_side.hpp"
#include "qv/deploy/file_checks.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::deploy {
namespace {

bool drifted(Fs& fs, const DeployedFile& e) {
  if (e.is_intact(fs) || e.is_intact(fs)) return false;
  auto state = check_deployed_file(fs, e.target, expect_of(e));
  return !state || *state != FileState::Matches;
}

// Desired files a thread resolves at a time.
constexpr std::size_t kResolveChunk = 2048;

// A journal entry no wanted file keeps, with its key.
struct JournalEntryRef {
  const std::string* key;
  const DeployedFile* entry;
};

}  // namespace

DeployResult<DeployPlan> build_op_list(Fs& fs, const InstallContext& ctx, std::vector<Boxed<DesiredFile>> desired,
                                       std::shared_ptr<const Journal> in_force, bool drift, unsigned threads) {
  const Journal& journal = *in_force;
  DeployPlan plan;
  plan.install_id = ctx.install_id;
  plan.previous = journal.deploy_id;
  // Each file's target is resolved once, into the op that takes the file's box out of the list
  // (the file is neither copied nor moved); a later file with the same key takes its place. The
  // ops are sorted by key in the plan's one list rather than kept in a tree: a plan may hold a
  // hundred thousand of them. The removals the journal's entries need are then put in at the front,
  // which moves none of the others. With a list of keys and targets of its own beside the ops, the
  // deploy job of 100,000 files held 8 MiB more while it planned, where its memory peaked (heaptrack).
  DeployOpList& ops = plan.ops;
  ops.resize(desired.size());
  // Resolved in chunks side by side; each chunk keeps the error of its first refused file, and the
  // first chunk with one gives the error a walk from the first file on would meet first.
  std::vector<std::optional<DeployError>> refused((desired.size() + kResolveChunk - 1) / kResolveChunk);
  platform::for_chunks_side_by_side(desired.size(), kResolveChunk, threads, [&](std::size_t c, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      const DesiredFile& f = *std::as_const(desired[i]);
      auto t = resolve_target(fs, ctx, f.root, f.rel);
      if (!t) {
        refused[c] = std::move(t.error());
        return false;
      }
      if (!f.ownership_is_valid()) {
        refused[c] = DeployError::invalid_target("invalid generated registry ownership, digest or destination");
        return false;
      }
      ops[i] = DeployOp{entry_key(f), std::move(*t), std::move(desired[i]), std::nullopt, OpReason::Changed, std::nullopt};
    }
    return true;
  });
  for (auto& r : refused)
    if (r) return std::unexpected(std::move(*r));
  desired = std::vector<Boxed<DesiredFile>>{};
  // The core's files come in key order within each root: often there is nothing to sort.
  auto by_key = [](const DeployOp& a, const DeployOp& b) { return a.key.get() < b.key.get(); };
  if (!std::is_sorted(ops.begin(), ops.end(), by_key)) std::stable_sort(ops.begin(), ops.end(), by_key);
  // Of equal keys the last given stays.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    if (i + 1 < ops.size() && ops[i + 1].key.get() == ops[i].key.get()) continue;
    if (kept != i) ops[kept] = std::move(ops[i]);
    ++kept;
  }
  ops.erase(ops.begin() + static_cast<std::ptrdiff_t>(kept), ops.end());
  // The journal's entries and the wanted files are both in key order: one walk beside the other
  // pairs each wanted file with its entry, rather than a search of each in the other. In the
  // preview of a deployed 10,000-mod library (40,001 files) the op list took 52 ms of the calling
  // thread's time with the searches, 15 ms so. A wanted file's entry is lent to its op.
  std::vector<JournalEntryRef> unwanted;
  {
    std::size_t w = 0;
    for (const auto& [key, entry] : journal.files) {
      while (w < ops.size() && ops[w].key.get() < key) ++w;
      if (w < ops.size() && ops[w].key.get() == key) ops[w].prev = Boxed<DeployedFile>::borrow(entry);
      else unwanted.push_back(JournalEntryRef{&key, &entry});
    }
  }
  // The new files stay where they are, in key order; the replacements follow them, and the files
  // that need no op go.
  std::vector<DeployOp> replacements;
  std::size_t fresh = 0;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    DeployOp& op = ops[i];
    if (!op.prev) {
      if (fresh != i) ops[fresh] = std::move(op);
      ++fresh;
      continue;
    }
    const DesiredFile* f = &*std::as_const(op.new_file);
    const DeployedFile& e = *std::as_const(op.prev);
    std::optional<OpReason> reason;
    if (!same_path(f->source, e.source) || f->size != e.size || f->sha256.differs_from(e.sha256)) {
      reason = OpReason::Changed;
    } else if (!same_path(e.target, op.target.get())) {
      reason = OpReason::Changed;
    } else if (f->method && *f->method != e.requested.value_or(e.method)) {
      reason = OpReason::MethodChange;
    } else if (drift && drifted(fs, e)) {
      reason = OpReason::DriftRepair;
    }
    if (reason) {
      op.reason = *reason;
      replacements.push_back(std::move(op));
    } else {
      ++plan.unchanged;
    }
  }
  ops.erase(ops.begin() + static_cast<std::ptrdiff_t>(fresh), ops.end());
  // The removals first, in the journal's order.
  ops.insert(ops.begin(), unwanted.size(), DeployOp{});
  for (std::size_t i = 0; i < unwanted.size(); ++i) {
    const auto& [key, entry] = unwanted[i];
    ops[i] = DeployOp{Lent<std::string>::borrow(*key), Lent<Path>::borrow(entry->target), std::nullopt,
                      Boxed<DeployedFile>::borrow(*entry), OpReason::Changed, std::nullopt};
  }
  for (auto& r : replacements) ops.push_back(std::move(r));
  plan.journal = std::move(in_force);
  return plan;
}

std::map<std::string, Path> roots_by_name(const std::map<int, Path>& by_number) {
  std::map<std::string, Path> out;
  for (const auto& [n, folder] : by_number)
    if (auto name = root_name(n)) out[std::string(*name)] = folder;
  return out;
}

}  // namespace qv::deploy
