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
  // Each file's target is resolved once; a later file with the same key takes its place. The
  // files are sorted by key in one vector rather than kept in a tree: a plan may hold a hundred
  // thousand of them.
  struct Wanted {
    std::string key;
    std::size_t file = 0;  // index into `desired`
    Path target;
  };
  // Resolved in chunks side by side; each chunk keeps the error of its first refused file, and the
  // first chunk with one gives the error a walk from the first file on would meet first.
  std::vector<Wanted> wanted(desired.size());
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
      wanted[i] = Wanted{entry_key(f), i, std::move(*t)};
    }
    return true;
  });
  for (auto& r : refused)
    if (r) return std::unexpected(std::move(*r));
  // The core's files come in key order within each root: often there is nothing to sort.
  auto by_key = [](const Wanted& a, const Wanted& b) { return a.key < b.key; };
  if (!std::is_sorted(wanted.begin(), wanted.end(), by_key)) std::stable_sort(wanted.begin(), wanted.end(), by_key);
  // Of equal keys the last given stays.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    if (i + 1 < wanted.size() && wanted[i + 1].key == wanted[i].key) continue;
    if (kept != i) wanted[kept] = std::move(wanted[i]);
    ++kept;
  }
  wanted.resize(kept);
  // The journal's entries and the wanted files are both in key order: one walk beside the other
  // pairs each wanted file with its entry, rather than a search of each in the other. In the
  // preview of a deployed 10,000-mod library (40,001 files) the op list took 52 ms of the calling
  // thread's time with the searches, 15 ms so.
  std::vector<const DeployedFile*> entry_of(wanted.size(), nullptr);
  std::vector<JournalEntryRef> unwanted;
  {
    std::size_t w = 0;
    for (const auto& [key, entry] : journal.files) {
      while (w < wanted.size() && wanted[w].key < key) ++w;
      if (w < wanted.size() && wanted[w].key == key) entry_of[w] = &entry;
      else unwanted.push_back(JournalEntryRef{&key, &entry});
    }
  }
  DeployPlan plan;
  plan.install_id = ctx.install_id;
  plan.previous = journal.deploy_id;
  plan.ops.reserve(unwanted.size() + wanted.size());
  for (const auto& [key, entry] : unwanted)
    plan.ops.push_back(DeployOp{Lent<std::string>::borrow(*key), Lent<Path>::borrow(entry->target), std::nullopt,
                                Boxed<DeployedFile>::borrow(*entry), OpReason::Changed, std::nullopt});
  std::vector<DeployOp> replacements;
  // An op takes its desired file's box out of the list (the file is neither copied nor moved); the
  // files that need no op go with the list.
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    Wanted& w = wanted[i];
    Boxed<DesiredFile>& box = desired[w.file];
    const DesiredFile* f = &*std::as_const(box);
    if (entry_of[i] == nullptr) {
      plan.ops.push_back(DeployOp{std::move(w.key), std::move(w.target), std::move(box), std::nullopt,
                                  OpReason::Changed, std::nullopt});
      continue;
    }
    const DeployedFile& e = *entry_of[i];
    std::optional<OpReason> reason;
    if (!same_path(f->source, e.source) || f->size != e.size || f->sha256.differs_from(e.sha256)) {
      reason = OpReason::Changed;
    } else if (!same_path(e.target, w.target)) {
      reason = OpReason::Changed;
    } else if (f->method && *f->method != e.requested.value_or(e.method)) {
      reason = OpReason::MethodChange;
    } else if (drift && drifted(fs, e)) {
      reason = OpReason::DriftRepair;
    }
    if (reason)
      replacements.push_back(DeployOp{std::move(w.key), std::move(w.target), std::move(box),
                                      Boxed<DeployedFile>::borrow(e), *reason, std::nullopt});
    else ++plan.unchanged;
  }
  for (auto& r : replacements) plan.ops.push_back(std::move(r));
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
