#pragma once
// A small game install for the deploy tests: a game folder with original files, staged mod files
// of two versions, and the plans that deploy them.
#include <map>

#include "qv/deploy/apply.hpp"
#include "fault_fs.hpp"
#include "qv/deploy/journal_checks.hpp"
#include "qv/deploy/storage.hpp"
#include "test_support.hpp"

namespace qv::deploy::test {

// The cancel flag of runs that are never cancelled.
inline const CancelFlag kNoCancel{false};

struct GameNotRunning : GameRunningProbe {
  std::atomic<bool> running{false};
  bool is_game_running(const InstallContext&) override { return running.load(); }
};

// Relative path -> "F:content", "L:link text" or "D".
using Snapshot = std::map<std::string, std::string>;

inline Snapshot snapshot(const fs::path& root) {
  Snapshot out;
  if (!fs::exists(root)) return out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    std::string rel = fs::relative(it->path(), root).string();
    if (it->is_symlink()) out[rel] = "L:" + fs::read_symlink(it->path()).string();
    else if (it->is_directory()) out[rel] = "D";
    else out[rel] = "F:" + read_text(it->path());
  }
  return out;
}

// A snapshot whose link texts name paths below `root` as "@/..." instead: snapshots of two worlds
// built alike then compare equal also where they hold symbolic links.
inline Snapshot links_below(Snapshot s, const fs::path& root) {
  const std::string prefix = "L:" + root.string();
  for (auto& [rel, v] : s)
    if (v.starts_with(prefix)) v = "L:@" + v.substr(prefix.size());
  return s;
}

// What may become of deployed.json between a deploy killed midway and the next start: nothing,
// gone, cut short (a disk that lost its tail) or replaced by an older journal (a staging folder
// put back from a copy).
enum class JournalFate { Kept, Removed, CutShort, Older };

inline const char* fate_name(JournalFate f) {
  switch (f) {
    case JournalFate::Kept: return "deployed.json kept";
    case JournalFate::Removed: return "deployed.json removed";
    case JournalFate::CutShort: return "deployed.json cut short";
    case JournalFate::Older: return "deployed.json replaced by an older one";
  }
  return "";
}

// Does that to the deployed.json of `journal_dir`; `older` is the text of an older journal.
inline void befall(JournalFate fate, const fs::path& journal_dir, const std::string& older) {
  const fs::path file = journal_dir / "deployed.json";
  switch (fate) {
    case JournalFate::Kept:
      return;
    case JournalFate::Removed:
      fs::remove(file);
      return;
    case JournalFate::CutShort: {
      const std::string text = fs::exists(file) ? read_text(file) : older;
      fs::remove(file);
      write_text(file, text.substr(0, text.size() / 2));
      return;
    }
    case JournalFate::Older:
      fs::remove(file);
      write_text(file, older);
      return;
  }
}

// The files of a snapshot alone, for checks that leave folders aside.
inline Snapshot files_only(Snapshot s) {
  std::erase_if(s, [](const auto& kv) { return kv.second == "D"; });
  return s;
}

inline const std::map<std::string, std::string>& originals() {
  static const std::map<std::string, std::string> o = {
      {"bin/x.dll", "ORIGX"}, {"data/orig.dat", "ORIG1"}, {"readme.txt", "R"}};
  return o;
}

class World {
 public:
  explicit World(const fs::path& root) : root_(root) {
    for (const auto& [rel, text] : originals()) write_text(game() / rel, text);
    ctx.install_id = "inst";
    ctx.game_root = game();
    ctx.staging_root = root_ / "staging";
    ctx.roots = {{"game", game()}};
    ctx.method = DeployMethod::Hardlink;
  }
  fs::path game() const { return root_ / "game"; }
  fs::path staging() const { return root_ / "staging"; }

  DesiredFile file(const std::string& version, const std::string& rel, const std::string& content,
                   std::optional<DeployMethod> method = std::nullopt) {
    DesiredFile f;
    f.root = "game";
    f.rel = rel;
    f.source = root_ / "src" / version / rel;
    write_text(f.source, content);
    f.size = content.size();
    f.mod_ref = "o/m";
    f.version_id = version;
    f.method = method;
    return f;
  }
  std::vector<DesiredFile> v1() {
    return {file("v1", "a.asi", "A1", DeployMethod::Copy), file("v1", "bin/x.dll", "MODX"),
            file("v1", "sub/b.dat", "B1")};
  }
  std::vector<DesiredFile> v2() {
    return {file("v2", "a.asi", "A2", DeployMethod::Copy), file("v2", "bin/x.dll", "MODX2"),
            file("v2", "c/new.dat", "NEW"), file("v2", "data/orig.dat", "MODO")};
  }
  DeployPlan plan(Fs& fs, const std::vector<DesiredFile>& desired) {
    return build_op_list(fs, ctx, files_of(desired), held(load_journal_or_new(fs, ctx).value()), false).value();
  }
  // The deployed journal as "key -> target method", paths relative to the world.
  std::map<std::string, std::string> journal_summary() {
    std::map<std::string, std::string> out;
    auto j = read_deployed_journal(*linux_fs(), journal_dir_of(ctx.staging_root)).value();
    if (!j) return out;
    for (const auto& [k, f] : j->files)
      out[k] = fs::relative(f.target, root_).string() + " " + std::string(method_text(f.method));
    return out;
  }
  bool pending_exists() const { return fs::exists(staging() / "journal/pending.json"); }

  InstallContext ctx;

 private:
  fs::path root_;
};

}  // namespace qv::deploy::test
