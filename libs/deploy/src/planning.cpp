#include "qv/deploy/planning.hpp"

#include "qv/deploy/file_checks.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::deploy {
namespace {

bool digests_differ(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  if (!a || !b) return false;
  if (a->size() != b->size()) return true;
  for (std::size_t i = 0; i < a->size(); ++i) {
    char x = (*a)[i], y = (*b)[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return true;
  }
  return false;
}

bool drifted(Fs& fs, const DeployedFile& e) {
  if (is_intact(fs, e) || is_intact(fs, e)) return false;
  auto state = check_deployed_file(fs, e.target, expect_of(e));
  return !state || *state != FileState::Matches;
}

}  // namespace

DeployResult<DeployPlan> build_op_list(Fs& fs, const InstallContext& ctx, const std::vector<DesiredFile>& desired,
                                       const Journal& journal, bool drift) {
  // Each file's target is resolved once; a later file with the same key takes its place.
  std::map<std::string, std::pair<const DesiredFile*, Path>> by_key;
  for (const auto& f : desired) {
    auto t = resolve_target(fs, ctx, f.root, f.rel);
    if (!t) return std::unexpected(t.error());
    if (!f.ownership_is_valid())
      return std::unexpected(DeployError::invalid_target("invalid generated registry ownership, digest or destination"));
    by_key.insert_or_assign(entry_key(f), std::pair{&f, std::move(*t)});
  }
  DeployPlan plan;
  plan.install_id = ctx.install_id;
  plan.previous = journal.deploy_id;
  plan.ops.reserve(by_key.size() + journal.files.size());
  for (const auto& [key, entry] : journal.files) {
    if (!by_key.contains(key)) plan.ops.push_back(DeployOp{key, entry.target, std::nullopt, entry, OpReason::Changed});
  }
  std::vector<DeployOp> replacements;
  for (auto& [key, entry] : by_key) {
    const DesiredFile* f = entry.first;
    std::optional<Path> target(std::move(entry.second));
    auto it = journal.files.find(key);
    if (it == journal.files.end()) {
      plan.ops.push_back(DeployOp{key, std::move(*target), *f, std::nullopt, OpReason::Changed});
      continue;
    }
    const DeployedFile& e = it->second;
    std::optional<OpReason> reason;
    if (!same_path(f->source, e.source) || f->size != e.size || digests_differ(f->sha256, e.sha256)) {
      reason = OpReason::Changed;
    } else if (!same_path(e.target, *target)) {
      reason = OpReason::Changed;
    } else if (f->method && *f->method != e.requested.value_or(e.method)) {
      reason = OpReason::MethodChange;
    } else if (drift && drifted(fs, e)) {
      reason = OpReason::DriftRepair;
    }
    if (reason) replacements.push_back(DeployOp{key, *target, *f, e, *reason});
    else ++plan.unchanged;
  }
  for (auto& r : replacements) plan.ops.push_back(std::move(r));
  return plan;
}

std::map<std::string, Path> roots_by_name(const std::map<int, Path>& by_number) {
  std::map<std::string, Path> out;
  for (const auto& [n, folder] : by_number)
    if (auto name = root_name(n)) out[std::string(*name)] = folder;
  return out;
}

}  // namespace qv::deploy
