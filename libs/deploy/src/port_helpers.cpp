#include <algorithm>

#include "qv/core_types/deploy/native_registry.hpp"
#include "qv/platform/chunks_side_by_side.hpp"
#include "qv/deploy/file_checks.hpp"
#include "qv/deploy/journal_checks.hpp"
#include "qv/deploy/port.hpp"
#include "qv/deploy/storage.hpp"
#include "qv/deploy/text.hpp"
#include "qv/manifest/install_rules/install_evaluation.hpp"
#include "qv/manifest/install_rules/package_path.hpp"
#include "qv/platform/log.hpp"
#include "qv/platform/time.hpp"

namespace qv::deploy {

namespace {

// The relative paths of journal entries in key order come folder by folder. The path rules judge
// each name on its own and the whole only for its length and characters, so a folder part that
// passed with one path passes with the next, and only the last name (and the length) is judged.
class RelPathCheck {
 public:
  bool passes(std::string_view rel) {
    const std::size_t slash = rel.rfind('/');
    if (slash != std::string_view::npos && slash > 0 && !folder_.empty() && rel.size() <= manifest::MAX_PATH_CHARS &&
        rel.substr(0, slash) == folder_)
      return manifest::check_relative_path(rel.substr(slash + 1)).has_value();
    if (!manifest::check_relative_path(rel)) return false;
    folder_.assign(slash == std::string_view::npos ? std::string_view() : rel.substr(0, slash));
    return true;
  }

 private:
  std::string folder_;  // the folder part of the last path that passed whole
};

std::optional<core_types::DeployTarget> target_of(std::string_view root, std::string_view rel, RelPathCheck* rels) {
  auto n = root_number(root);
  if (!n) return std::nullopt;
  if (rels ? !rels->passes(rel) : !manifest::check_relative_path(rel)) return std::nullopt;
  return core_types::DeployTarget{static_cast<core_types::TargetRoot>(*n), std::string(rel), manifest::lowercase_path_key(rel)};
}

}  // namespace

std::optional<core_types::DeployTarget> check_target(std::string_view root, std::string_view rel) {
  return target_of(root, rel, nullptr);
}

namespace {

// The journal's generated file as the core rebuilds it from its bytes.
std::optional<core_types::GeneratedFileRecord> rebuilt_generated_file(const GeneratedFile& g) {
  auto file = core_types::build_native_registry_file(g.bytes);
  if (!file) return std::nullopt;
  const std::uint64_t size = file->bytes.size();
  return core_types::GeneratedFileRecord{std::move(file->key), std::move(file->bytes), file->sha256, size};
}

void skipped(const DeployedFile& f) {
  platform::log_warn("qv_deploy::port", "journal entry the core can't represent; skipped",
                     {{"root", f.root}, {"rel", f.rel}});
}

core_types::DeployMethod to_core(DeployMethod m) {
  switch (m) {
    case DeployMethod::Hardlink:
      return core_types::DeployMethod::Hardlink;
    case DeployMethod::Symlink:
      return core_types::DeployMethod::Symlink;
    default:
      return core_types::DeployMethod::Copy;
  }
}

}  // namespace


namespace {

// Journal entries one thread converts at a time.
constexpr std::size_t kStateChunk = 2048;

using JournalFiles = std::map<std::string, DeployedFile>;

// What a chunk of the journal's entries gives, in key order.
struct ConvertedChunk {
  std::vector<std::pair<core_types::DeployTarget, core_types::DeployedEntry>> files;
  std::vector<core_types::BackupEntry> backups;
  std::vector<const DeployedFile*> skipped;
};

void convert_entries(Fs& fs, const Path& staging_root, const Journal& journal, const Sidecar& sidecar,
                     JournalFiles::const_iterator from, JournalFiles::const_iterator to, ConvertedChunk& out) {
  // The entries of one mod follow each other: its reference is read once for them.
  std::string last_ref_text;
  std::optional<core_types::RefParts> last_ref;
  RelPathCheck rels, staged_paths;
  // The sources in key order mostly follow the sidecar's order: the next one is tried first.
  auto last_source = sidecar.sources.end();
  std::string source_key;  // reused from entry to entry
  // The sources of a folder's entries, where core.json does not name them, share their folder.
  core_types::SharedPath last_folder;
  const Path backups = staging_root / "backups";
  const std::size_t backups_parts = path_parts(backups).size();
  for (auto at = from; at != to; ++at) {
    const DeployedFile& f = at->second;
    auto target = target_of(f.root, f.rel, &rels);
    if (!target) {
      out.skipped.push_back(&f);
      continue;
    }
    core_types::DeployedEntry entry;
    if (!f.generated) {
      core_types::DeployedPackageOrigin origin;
      source_key.clear();
      append_path_key(source_key, f.source.native());
      auto it = last_source == sidecar.sources.end() ? last_source : std::next(last_source);
      if (it == sidecar.sources.end() || it->first != source_key) it = sidecar.sources.find(source_key);
      if (it != sidecar.sources.end()) last_source = it;
      if (it != sidecar.sources.end()) {
        if (!staged_paths.passes(it->second.path)) {
          out.skipped.push_back(&f);
          continue;
        }
        origin.staging_path = it->second.staging_path;
        origin.path = it->second.path;
      } else {
        auto parent = parent_of(f.source);
        std::string last = f.source.filename().string();
        if (!parent || last.empty() || !manifest::check_relative_path(path_text(last))) {
          out.skipped.push_back(&f);
          continue;
        }
        if (last_folder.native() != parent->native()) last_folder = core_types::SharedPath(parent->std_path());
        origin.staging_path = last_folder;
        origin.path = path_text(last);
      }
      if (!last_ref || f.mod_ref.str() != last_ref_text) {
        auto ref = core_types::RefParts::from_text(f.mod_ref.str());
        last_ref = ref ? std::optional<core_types::RefParts>(std::move(*ref)) : std::nullopt;
        last_ref_text = f.mod_ref;
        if (!last_ref) last_ref_text.clear();
      }
      if (!last_ref) {
        out.skipped.push_back(&f);
        continue;
      }
      origin.mod_ref = *last_ref;
      origin.version_id = f.version_id;
      entry.origin = std::move(origin);
    } else {
      auto rebuilt = rebuilt_generated_file(*f.generated);
      if (!rebuilt || rebuilt->key != f.generated->key || !f.sha256.is_lower_hex_of(rebuilt->sha256) ||
          f.size != rebuilt->size) {
        out.skipped.push_back(&f);
        continue;
      }
      entry.origin = std::move(*rebuilt);
    }
    entry.size = f.size;
    entry.method = to_core(f.method);
    if (f.requested) entry.requested = to_core(*f.requested);
    entry.sha256 = f.sha256.digest();  // either case; a text that is no digest gives none, the entry stays
    if (f.backup) {
      std::optional<std::string> set;
      auto bp = path_parts(*f.backup);
      if (path_starts_with(*f.backup, backups) && bp.size() > backups_parts) set = bp[backups_parts];
      else set = journal.deploy_id;
      if (set) {
        std::uint64_t size = 0;
        if (auto m = fs.stat(*f.backup)) size = m->size;
        out.backups.push_back(core_types::BackupEntry{*target, *set, size});
      }
    }
    out.files.emplace_back(std::move(*target), std::move(entry));
  }
}

}  // namespace

core_types::DeployedState to_deployed_state(Fs& fs, const std::string& install_id, const Path& staging_root,
                                            const Journal& journal, const Sidecar& sidecar, unsigned threads) {
  core_types::DeployedState st;
  st.install_id = install_id;
  st.deploy_id = journal.deploy_id;
  st.profile = sidecar.profile;
  if (auto t = platform::parse_rfc3339(journal.updated_at)) st.updated_at = *t;
  // Each entry converts on its own: the entries are converted in chunks side by side, then put
  // into the state in key order, as one walk would.
  const auto starts = platform::chunk_starts(journal.files, kStateChunk);
  std::vector<ConvertedChunk> chunks(starts.size());
  platform::for_chunks_side_by_side(starts.size(), 1, threads, [&](std::size_t c, std::size_t, std::size_t) {
    convert_entries(fs, staging_root, journal, sidecar, starts[c], c + 1 < starts.size() ? starts[c + 1] : journal.files.end(),
                    chunks[c]);
    return true;
  });
  for (auto& chunk : chunks) {
    for (const DeployedFile* f : chunk.skipped) skipped(*f);
    for (auto& [target, entry] : chunk.files) {
      // Entries in key order are mostly in target order too: each usually goes in last. A later
      // entry with an equal target replaces the earlier one.
      if (st.files.empty() || st.files.rbegin()->first < target)
        st.files.emplace_hint(st.files.end(), std::move(target), std::move(entry));
      else
        st.files.insert_or_assign(std::move(target), std::move(entry));
    }
    st.backups.insert(st.backups.end(), std::make_move_iterator(chunk.backups.begin()),
                      std::make_move_iterator(chunk.backups.end()));
    chunk = ConvertedChunk{};
  }
  return st;
}

std::map<std::string, Path> roots_from_journal(const Journal& journal) {
  std::map<std::string, Path> out;
  for (auto it = journal.files.begin(); it != journal.files.end();) {
    const auto& [key, f] = *it;
    if (!out.contains(f.root)) {  // the first entry of a root names its folder
      std::size_t n = static_cast<std::size_t>(std::count(f.rel.begin(), f.rel.end(), '/')) + 1;
      auto parts = path_parts(f.target);
      // A target no longer than its rel would leave an empty folder, and an empty root would
      // resolve every later target against the working folder: such an entry names no root.
      if (parts.size() > n) {
        Path folder;
        for (std::size_t i = 0; i + n < parts.size(); ++i) folder /= parts[i];
        out.try_emplace(f.root, std::move(folder));
      }
    }
    // The keys of a root ("game:/...") run together: once the root is named, the walk goes on at
    // the first key past them (':' then '0', the character after '/').
    if (out.contains(f.root) && key.size() > f.root.size() + 1 && key.starts_with(f.root) &&
        key.compare(f.root.size(), 2, ":/") == 0) {
      it = journal.files.lower_bound(f.root + ":0");
    } else {
      ++it;
    }
  }
  return out;
}

bool write_undeployed_journal(Fs& fs, const Path& staging_root, const Journal& journal, bool remove) {
  const Path file = journal_dir_of(staging_root) / "undeployed.json";
  if (remove) {
    (void)fs.unlink(file);
    return false;
  }
  if (journal.files.empty()) return false;
  // Through undeployed.json.tmp, which stays where it could not be renamed; streamed like the
  // deployed journal, so that a large journal is never held whole as text.
  auto w = write_pieces_beside(fs, file, [&](const Fs::PieceSink& sink) { return encode_journal(journal, sink); });
  if (!w) {
    platform::log_warn("qv_deploy::port", "could not record the undeployed journal", {{"error", w.error().to_text()}});
    return false;
  }
  if (auto r = put_in_place(fs, *w, file); !r) {
    platform::log_warn("qv_deploy::port", "could not record the undeployed journal", {{"error", r.error().to_text()}});
    return false;
  }
  return true;
}

std::vector<Path> leftover_targets(Fs& fs, const Journal& journal) {
  std::vector<Path> gone;
  std::vector<Path> out = intact_targets(fs, journal, &gone);
  out.insert(out.end(), std::make_move_iterator(gone.begin()), std::make_move_iterator(gone.end()));
  std::sort(out.begin(), out.end(), PathLess{});
  out.erase(std::unique(out.begin(), out.end(), [](const Path& a, const Path& b) { return same_path(a, b); }),
            out.end());
  return out;
}

namespace {

core_types::CoreResult<core_types::VolumeInfo> volume_answer(std::expected<VolumeInfo, VolumeNotFound> info) {
  if (!info) return std::unexpected(core_types::CoreError::not_found("volume", info.error().path));
  return *info;
}

}  // namespace

core_types::CoreResult<core_types::VolumeInfo> CoreVolumeProbe::probe(const std::filesystem::path& path) {
  return volume_answer(probe_->probe(path));
}

}  // namespace qv::deploy
