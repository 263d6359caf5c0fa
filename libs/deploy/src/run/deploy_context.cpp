#include "qv/deploy/backups.hpp"
#include "qv/deploy/journal_checks.hpp"
#include "qv/deploy/port.hpp"
#include "qv/deploy/storage.hpp"
#include "qv/platform/crypto/hex.hpp"
#include "qv/platform/freed_memory.hpp"

#include <algorithm>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace qv::deploy {

DeployMethod default_method(core_types::DeployPreference p) {
  switch (p) {
    case core_types::DeployPreference::Copy:
      return DeployMethod::Copy;
    case core_types::DeployPreference::Symlink:
      return DeployMethod::Symlink;
    default:
      return DeployMethod::Hardlink;
  }
}

std::string root_text(core_types::TargetRoot r) { return std::string(root_name(static_cast<int>(r)).value_or("game")); }

namespace {
DeployMethod to_engine(core_types::DeployMethod m) {
  switch (m) {
    case core_types::DeployMethod::Hardlink:
      return DeployMethod::Hardlink;
    case core_types::DeployMethod::Symlink:
      return DeployMethod::Symlink;
    default:
      return DeployMethod::Copy;
  }
}
}  // namespace

InstallContext make_install_context(const core_types::GameInstallRecord& install, std::map<std::string, Path> roots,
                                    DeployMethod method) {
  InstallContext ctx;
  ctx.install_id = install.id;
  ctx.game_root = install.game_root;
  ctx.staging_root = install.staging_root;
  roots.try_emplace("game", install.game_root);
  ctx.roots = std::move(roots);
  ctx.method = method;
  ctx.case_insensitive = is_inside_wine_prefix(install.game_root);
  return ctx;
}

core_types::CoreResult<DeployContext> open_deploy_context(Fs& fs, const core_types::GameInstallRecord& install, JobMemo* memo) {
  InstallContext first = make_install_context(install, {}, default_method(install.deploy_method));
  auto sidecar = load_sidecar_head(fs, install.staging_root);
  auto journal = journal_in_force(fs, memo, first);
  if (!journal) return std::unexpected(journal.error().to_core_error());
  // For each root, the folder core.json names, else the one the journal's files lie in, else (for
  // the game root) the install's game folder.
  std::map<std::string, Path> roots = sidecar->roots;
  for (const auto& [name, folder] : roots_from_journal(**journal)) roots.try_emplace(name, folder);
  return DeployContext{make_install_context(install, std::move(roots), first.method), std::move(sidecar),
                       std::move(*journal)};
}

InstallContext plan_install_context(Fs& fs, const core_types::GameInstallRecord& install, const core_types::CorePlan& plan,
                                    JobMemo* memo) {
  std::map<int, Path> by_number;
  for (const auto& [root, folder] : plan.roots) by_number[static_cast<int>(root)] = folder;
  std::map<std::string, Path> roots = roots_by_name(by_number);
  // The plan's roots first, then those of the install's deploy context; without one (its journal
  // does not read) the plan's stand alone.
  if (auto opened = open_deploy_context(fs, install, memo)) {
    for (const auto& [name, folder] : opened->context.roots) roots.try_emplace(name, folder);
  }
  std::optional<DeployMethod> smallest;
  auto consider = [&](DeployMethod m) {
    if (!smallest || static_cast<int>(m) < static_cast<int>(*smallest)) smallest = m;
  };
  for (const auto& [root, m] : plan.root_methods) consider(to_engine(m));
  for (const auto& c : plan.changes)
    if (c.kind >= 3 && c.method) consider(to_engine(*c.method));
  return make_install_context(install, std::move(roots), smallest.value_or(default_method(install.deploy_method)));
}

bool join_relative_text(std::string& out, const Path& staging_folder, std::string_view path) {
  // A plain relative path (no empty part, not rooted) joins as text, as each part appended would.
  const std::string& folder = staging_folder.native();
  if (folder.empty() || path.empty() || path.front() == '/' || path.find("//") != std::string_view::npos) return false;
  out.clear();
  out.reserve(folder.size() + 1 + path.size());
  out += folder;
  if (folder.back() != '/') out += '/';
  out += path;
  return true;
}

// Kept here, with the deploy engine that joins every planned package file with it (its desired
// files and core.json's sources), rather than beside the core's file collection, which describes
// it as its own: the engine's library lies below the core's and cannot reach up to it.
Path join_relative_path(const Path& staging_folder, const std::string& path) {
  if (std::string text; join_relative_text(text, staging_folder, path)) return Path(std::move(text));
  Path out = staging_folder;
  std::size_t i = 0;
  for (;;) {
    std::size_t j = path.find('/', i);
    out /= path.substr(i, j == std::string::npos ? std::string::npos : j - i);
    if (j == std::string::npos) break;
    i = j + 1;
  }
  return out;
}

namespace {

// Makes the engine's desired file of each of the core's planned files, handed in the plan's order.
// The files of one mod follow each other: its reference is written out once for them, and the
// files of one version share its texts.
class DesiredMaker {
 public:
  DesiredMaker(const InstallContext& ctx, const core_types::CorePlan& plan) : ctx_(ctx), plan_(plan) {}

  void make(DesiredFile& d, const core_types::DeployTarget& target, const core_types::PlannedFile& file) {
    fill(d, target, file);
  }
  // The same desired file, made of a planned file that is let go of after it: its path and a
  // generated file's bytes are moved, not copied.
  void take(DesiredFile& d, core_types::DeployTarget& target, core_types::PlannedFile& file) {
    fill(d, std::move(target), std::move(file));
  }

 private:
  template <class Target, class File>
  void fill(DesiredFile& d, Target&& target, File&& file) {
    constexpr bool taken = !std::is_lvalue_reference_v<Target>;
    d.root = root_text(target.root);
    if constexpr (taken) d.rel = std::move(target.path);
    else d.rel = target.path;
    d.size = file.size;
    if (const auto* pkg = std::get_if<core_types::PlanPackageOrigin>(&file.origin)) {
      d.source = join_relative_path(pkg->staging_folder.path(), pkg->path);
      if (!last_ref_of_ || !(last_ref_of_->mod_ref == pkg->mod_ref())) {
        last_ref_of_ = pkg->of();
        last_ref_text_ = SharedText(pkg->mod_ref().to_string());
      }
      d.mod_ref = last_ref_text_;
      if (last_version_ != pkg->of()) {
        last_version_ = pkg->of();
        last_version_id_ = SharedText(pkg->version_id());
      }
      d.version_id = last_version_id_;
      d.sha256 = file.sha256;
      if (auto m = plan_.root_methods.find(target.root); m != plan_.root_methods.end()) d.method = to_engine(m->second);
    } else {
      auto& gen = std::get<core_types::PlanGeneratedOrigin>(file.origin);
      d.source = generated_registry_path(gen.sha256, ctx_.staging_root);
      d.size = gen.bytes.size();
      d.sha256 = gen.sha256;
      if constexpr (taken) d.generated = GeneratedFile{std::move(gen.key), std::move(gen.bytes)};
      else d.generated = GeneratedFile{gen.key, gen.bytes};
      d.method = DeployMethod::Copy;
    }
  }

  const InstallContext& ctx_;
  const core_types::CorePlan& plan_;
  // Held, not pointed at: the planned files taken may be the last of their version.
  std::shared_ptr<const core_types::PlanVersion> last_ref_of_;
  SharedText last_ref_text_;
  std::shared_ptr<const core_types::PlanVersion> last_version_;
  SharedText last_version_id_;
};

// Room for the desired files of `count` planned files, made first: the records lie side by side,
// so that those the new journal lets go of one after another, as it makes its entries, free whole
// runs of memory that its larger entries are then made in. Each record made after its texts left
// a hole between them that no entry fits in: in the deploy job of 100,000 files the making of the
// new journal grew the resident memory by 27 MiB, so by 15 (tmpfs, load 4-7); the job's peak
// growth went from 118.5 to 115.2 MiB on tmpfs and from 129.8 to 129.3 MiB on the disk
// (deploy_road_bench, one run after the other), where the planning's own peaks now stand as high.
std::vector<Boxed<DesiredFile>> desired_records(std::size_t count) {
  std::vector<Boxed<DesiredFile>> desired;
  desired.reserve(count);
  for (std::size_t i = 0; i < count; ++i) desired.emplace_back(DesiredFile{});
  return desired;
}

// The engine's desired files of the core's plan, in the plan's order.
std::vector<Boxed<DesiredFile>> desired_files_of(const InstallContext& ctx, const core_types::CorePlan& plan) {
  auto desired = desired_records(plan.files.size());
  DesiredMaker maker(ctx, plan);
  std::size_t i = 0;
  for (const auto& [target, file] : plan.files) maker.make(*desired[i++], target, file);
  return desired;
}

// The same desired files, made of a plan no one else holds: each planned file is let go of as its
// desired file is made, and the desired files' texts take the memory it held. Made of the whole
// plan, let go of after them, the plan's files (33 MiB at 100,000 files) stood beside the desired
// files where the first deploy job after a start peaked, as its apply planned. Taken so, that step
// stays below the end of the run: the job's first peak growth of resident memory went from
// 101.5-102.1 to 98.6-99.4 MiB on tmpfs and from 104.2-105.7 to 85.1-100.9 MiB on the disk, the
// median over its five deploys from 83.3-83.7 to 81.3-81.4 and from 80.8-88.8 to 79.1-83.7
// (deploy_road_bench, the two builds run one after the other, three to five runs each, load 4-9).
std::vector<Boxed<DesiredFile>> desired_files_taken(const InstallContext& ctx, core_types::CorePlan& plan) {
  auto desired = desired_records(plan.files.size());
  DesiredMaker maker(ctx, plan);
  for (std::size_t i = 0; !plan.files.empty(); ++i) {
    auto node = plan.files.extract(plan.files.begin());
    maker.take(*desired[i], node.key(), node.mapped());
  }
  return desired;
}
}  // namespace

namespace {

// The changes the core expects the engine to make an operation of.
std::size_t expected_ops(const core_types::CorePlan& plan) {
  std::size_t expected = 0;
  for (const auto& c : plan.changes)
    if (c.kind != 1 && c.kind != 2) ++expected;
  return expected;
}

// How many operations the first look makes at least. Against a journal without files every
// desired file is one, but for files whose keys are alike (they differ in letter case only): the
// keys are told apart by their hashes, which at worst count two keys as one.
std::size_t fewest_ops(const core_types::CorePlan& plan, const Journal& journal) {
  if (!journal.files.empty()) return 0;
  std::vector<std::size_t> hashes;
  hashes.reserve(plan.files.size());
  for (const auto& [target, file] : plan.files)
    hashes.push_back(std::hash<std::string>{}(target_key(root_text(target.root), target.path)));
  std::sort(hashes.begin(), hashes.end());
  return static_cast<std::size_t>(std::unique(hashes.begin(), hashes.end()) - hashes.begin());
}

}  // namespace

std::optional<PlanSlices> PlanSlices::of(const core_types::CorePlan& plan, const Journal& journal) {
  if (!journal.files.empty()) return std::nullopt;
  if (!plan.changes.empty() && expected_ops(plan) > plan.files.size()) return std::nullopt;
  // The runs of files whose keys rise, each with its first and last key.
  struct Run {
    std::size_t first = 0, count = 0;
    std::string first_key, last_key;
  };
  std::vector<Run> runs;
  std::vector<const Entry*> files;
  files.reserve(plan.files.size());
  std::string last;
  for (const auto& entry : plan.files) {
    std::string key = target_key(root_text(entry.first.root), entry.first.path);
    if (runs.empty() || !(last < key)) {
      if (!runs.empty()) runs.back().last_key = std::move(last);
      runs.push_back(Run{files.size(), 0, key, {}});
    }
    ++runs.back().count;
    files.push_back(&entry);
    last = std::move(key);
  }
  if (runs.empty()) return PlanSlices(plan, {});
  runs.back().last_key = std::move(last);
  std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.first_key < b.first_key; });
  for (std::size_t r = 1; r < runs.size(); ++r)
    if (!(runs[r - 1].last_key < runs[r].first_key)) return std::nullopt;
  std::vector<const Entry*> order;
  order.reserve(files.size());
  for (const Run& run : runs)
    order.insert(order.end(), files.begin() + static_cast<std::ptrdiff_t>(run.first),
                 files.begin() + static_cast<std::ptrdiff_t>(run.first + run.count));
  return PlanSlices(plan, std::move(order));
}

DeployResult<DeployPlan> PlanSlices::plan(Fs& fs, const InstallContext& ctx, std::size_t from, std::size_t to,
                                          const std::shared_ptr<const Journal>& journal, unsigned threads) const {
  to = std::min(to, order_.size());
  from = std::min(from, to);
  auto desired = desired_records(to - from);
  DesiredMaker maker(ctx, *plan_);
  for (std::size_t i = from; i < to; ++i) maker.make(*desired[i - from], order_[i]->first, order_[i]->second);
  return build_op_list(fs, ctx, std::move(desired), journal, false, threads);
}

DeployResult<DeployPlan> plan_core_files(Fs& fs, const InstallContext& ctx, const core_types::CorePlan& plan,
                                         const std::shared_ptr<const Journal>& journal, unsigned threads) {
  auto ops = build_op_list(fs, ctx, desired_files_of(ctx, plan), journal, false, threads);
  if (!ops || plan.changes.empty()) return ops;
  if (expected_ops(plan) <= ops->ops.size()) return ops;
  // The second look compares with the journal as it is now, hashing where needed.
  *ops = DeployPlan{};
  auto again = load_journal_or_new(fs, ctx);
  if (!again) return std::unexpected(again.error());
  return build_op_list(fs, ctx, desired_files_of(ctx, plan), std::make_shared<const Journal>(std::move(*again)), true,
                       threads);
}

DeployResult<DeployPlan> plan_core_files(Fs& fs, const InstallContext& ctx, std::shared_ptr<core_types::CorePlan>& handed,
                                         const std::shared_ptr<const Journal>& journal, unsigned threads) {
  const std::size_t expected = expected_ops(*handed);
  const bool no_second_look = expected == 0 || expected <= fewest_ops(*handed, *journal);
  if (no_second_look) {
    auto desired = handed.use_count() == 1 ? desired_files_taken(ctx, *handed) : desired_files_of(ctx, *handed);
    handed.reset();
    // What the plan held, freed on this thread, is given back before its targets are resolved on
    // the engine's threads, which could not take those pages again. Left to this thread, the first
    // deploy job of 100,000 files after a start grew its resident memory by 99.3-107.2 MiB on the
    // disk and 99.8-108.4 on tmpfs (about 99 in some runs, 107 in others, the peak where the run
    // plans); so by 99.4-101.9 and 99.8-101.5, for a few ms (deploy_road_bench, four runs each).
    platform::give_back_freed_memory();
    return build_op_list(fs, ctx, std::move(desired), journal, false, threads);
  }
  auto ops = plan_core_files(fs, ctx, *handed, journal, threads);
  handed.reset();
  return ops;
}

}  // namespace qv::deploy
