#include "qv/core/install/install_staging.hpp"

#include <algorithm>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "qv/core/install/staging_folder_lock.hpp"
#include "qv/core/library/library_bodies.hpp"
#include "qv/core/library/library_service.hpp"
#include "qv/core_types/common/paths.hpp"
#include "qv/core_types/library/local_version_id.hpp"
#include "qv/manifest/install_rules/install_evaluation.hpp"
#include "qv/manifest/install_rules/package_path.hpp"
#include "qv/manifest/vocabulary.hpp"
#include "qv/platform/log.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::core {

using namespace qv::core_types;

namespace fs = std::filesystem;

bool version_runs_code(const StoredVersion& version) {
  if (manifest::kind_runs_code(version.manifest.kind)) return true;
  return version.remote_meta && version.remote_meta->has_code.value_or(false);
}

CodeFileIndex code_file_index(const std::vector<ExtractedFile>& files, const manifest::Manifest& manifest) {
  // A file rule may give the file it takes another name in the game ("data/shader.bin" placed as
  // "plugins:/shader.asi"): such a file is code by the name it is installed under, or a package
  // could bring code past the code check under a harmless name. Every rule counts, whatever the
  // options say, since the player may switch any of them on later.
  std::set<std::string> renamed_to_code;
  for (const auto& scoped : manifest::collect_all_install_rules(manifest)) {
    const manifest::InstallRule& rule = *scoped.rule;
    if (rule.from.folder || !rule.to || !rule.to->path || rule.to->folder) continue;
    if (manifest::is_code_file(*rule.to->path)) renamed_to_code.insert(manifest::lowercase_path_key(rule.from.path));
  }
  CodeFileIndex index;
  for (const auto& file : files) {
    if (!manifest::is_code_file(file.path) && !renamed_to_code.contains(manifest::lowercase_path_key(file.path))) continue;
    std::optional<std::string> digest;
    if (file.sha256) digest = digest_hex(*file.sha256);
    index.insert_or_assign(manifest::lowercase_path_key(file.path), std::move(digest));
  }
  return index;
}

std::vector<std::string> changed_code_files(const CodeFileIndex& next, const CodeFileIndex& previous) {
  std::vector<std::string> changed;
  for (const auto& [path, digest] : next) {
    auto old = previous.find(path);
    if (!digest || old == previous.end() || !old->second || *old->second != *digest) changed.push_back(path);
  }
  return changed;
}

namespace {

constexpr std::string_view kRefusedPackageNotDeleted = "could not delete a refused package";

// The folder goes in the field `path`, as the install operations log every folder they could not
// delete; the list of the core's log helpers names that field `dir` for the refused package.
void warn_folder(std::string_view message, const fs::path& folder, const CoreError& error) {
  platform::log_warn(kInstallLogTarget, message, {{"path", path_to_string_lossy(folder)}, {"error", error.message()}});
}

CoreError rename_error(const fs::path& from, std::error_code ec) {
  return CoreError::from_io_at_path(path_to_string_lossy(from), ec);
}

// A version whose folder already holds files is replaced only once the new files passed: they go
// into a sibling folder first and are swapped in around the recording. Clearing the folder first
// would leave the recorded version without its files whenever the new package fails to unpack,
// is refused or the install is cancelled.
class FolderSwap {
 public:
  FolderSwap(const ArchivePort& archive, fs::path folder, fs::path incoming, fs::path aside)
      : archive_(archive), folder_(std::move(folder)), incoming_(std::move(incoming)), aside_(std::move(aside)) {}

  const fs::path& incoming() const { return incoming_; }

  // The old folder moves aside and the new one takes its place.
  CoreResult<void> swap_in() {
    std::error_code ec;
    fs::rename(folder_, aside_, ec);
    if (ec) return std::unexpected(rename_error(folder_, ec));
    fs::rename(incoming_, folder_, ec);
    if (ec) {
      std::error_code back;
      fs::rename(aside_, folder_, back);
      return std::unexpected(rename_error(incoming_, ec));
    }
    swapped_ = true;
    return {};
  }

  // Puts the old folder back (after a swap) and removes the new files; a failed removal is logged
  // as `removal_warning`.
  void abandon(std::string_view removal_warning = "could not delete a staging folder") {
    if (swapped_) {
      std::error_code ec;
      fs::rename(folder_, incoming_, ec);
      if (!ec) fs::rename(aside_, folder_, ec);
      if (ec) warn_folder("could not restore a staging folder", folder_, rename_error(folder_, ec));
      swapped_ = false;
    }
    if (auto removed = archive_.remove_tree(incoming_); !removed) warn_folder(removal_warning, incoming_, removed.error());
  }

  // After the commit: the old files go.
  void finish() {
    if (auto removed = archive_.remove_tree(aside_); !removed) {
      warn_folder("could not delete an old staging folder", aside_, removed.error());
    }
  }

 private:
  const ArchivePort& archive_;
  fs::path folder_;
  fs::path incoming_;
  fs::path aside_;
  bool swapped_ = false;
};

bool folder_exists(const fs::path& folder) {
  std::error_code ec;
  return fs::is_directory(folder, ec);
}

}  // namespace

// The folder goes in the field "path", as in every staging folder warning of the install code: the
// staging of a package, which refuses it, names the field so, where the short list of the core's
// helpers calls it "dir".
void log_refused_package_delete_failed(const fs::path& folder, const CoreError& error) {
  warn_folder(kRefusedPackageNotDeleted, folder, error);
}

CoreResult<VersionRecord> stage_package_version(const CorePorts& ports, const StoredInstall& install,
                                                const fs::path& package, const ResolvedItem* expected,
                                                const std::optional<RemoteMeta>& remote_meta, const CodeGate* gate,
                                                const CancelFlag& cancel, bool code_consent) {
  auto manifest = ports.archive->read_manifest(package);
  if (!manifest) return std::unexpected(manifest.error());
  if (expected && (manifest->id != expected->ref || manifest->version != expected->version)) {
    return std::unexpected(CoreError::archive_invalid(fmt::format(
        "the package contains {} {}, but {} {} was requested", manifest->id.to_string(),
        manifest->version.to_string(), expected->ref.to_string(), expected->version.to_string())));
  }
  const fs::path folder = staging_dir(install, manifest->id.owner, manifest->id.slug, manifest->version);
  // Another staging of this version waits here until this one is recorded, then finds the version
  // installed and replaces its files as any re-staging does.
  const StagingFolderLock folder_lock(folder, cancel);
  if (!folder_lock.held()) return std::unexpected(CoreError::cancelled());
  auto versions = ports.repo->list_versions(install.id, manifest->id);
  if (!versions) return std::unexpected(versions.error());
  auto same = std::find_if(versions->begin(), versions->end(),
                           [&](const StoredVersion& v) { return v.version == manifest->version; });
  std::string version_id;
  if (expected) {
    version_id = expected->version_id;
  } else if (same != versions->end()) {
    version_id = same->id;
  } else {
    version_id = local_version_id(ports.ids->new_id());
  }

  std::optional<FolderSwap> swap;
  if (same != versions->end() && folder_exists(folder)) {
    const std::string version_text = manifest->version.to_string();
    const std::string tag = ports.ids->new_id();
    swap.emplace(*ports.archive, folder, folder.parent_path() / fmt::format(".{}.incoming-{}", version_text, tag),
                 folder.parent_path() / fmt::format(".{}.replaced-{}", version_text, tag));
  } else if (auto removed = ports.archive->remove_tree(folder); !removed) {
    return std::unexpected(removed.error());
  }
  if (cancel.load()) return std::unexpected(CoreError::cancelled());

  const fs::path target = swap ? swap->incoming() : folder;
  CoreResult<ExtractedPackage> extracted = ports.archive->extract_package(package, target, ExtractionLimits{}, cancel);
  if (!extracted) {
    if (swap) swap->abandon();
    return std::unexpected(extracted.error());
  }

  // A refused package's files go; a version the library held keeps its own.
  auto refuse = [&](CoreError error) -> CoreResult<StoredVersion> {
    if (swap) {
      swap->abandon(kRefusedPackageNotDeleted);
    } else if (auto removed = ports.archive->remove_tree(folder); !removed) {
      log_refused_package_delete_failed(folder, removed.error());
    }
    return std::unexpected(std::move(error));
  };

  // The folder and the version id were chosen for the manifest read first; should the file have
  // been replaced since, the bytes unpacked are another package's and are not recorded under them.
  if (extracted->manifest.id != manifest->id || extracted->manifest.version != manifest->version) {
    return refuse(CoreError::archive_invalid(
        fmt::format("{} changed while it was installed; try again.", platform::utf8_lossy(package.filename().native()))));
  }

  if (gate) {
    // The web service said the new version holds no code, yet it is of a kind that runs code while
    // no version the library holds of the mod did: that is new code, even without a code file.
    if (manifest::kind_runs_code(extracted->manifest.kind) && std::ranges::none_of(*versions, version_runs_code)) {
      return refuse(CoreError::permission_denied(
          fmt::format("{} {} runs code in your game. Review the update and confirm that you trust it.",
                      extracted->manifest.name, extracted->manifest.version.to_string())));
    }
    auto old = gate->find(manifest->id);
    const CodeFileIndex empty;
    auto changed = changed_code_files(code_file_index(extracted->files, extracted->manifest),
                                      old == gate->end() ? empty : old->second);
    if (!changed.empty()) {
      std::string more = changed.size() > 1 ? fmt::format(" and {} more file(s)", changed.size() - 1) : std::string();
      return refuse(CoreError::permission_denied(fmt::format(
          "{} {} adds or changes code that runs in your game ({}{}). Review the update and confirm that you trust it.",
          manifest->id.to_string(), manifest->version.to_string(), changed.front(), more)));
    }
  }

  // Installed without code consent because the web service said no planned version runs code: the
  // package itself decides. One whose kind runs code, or with a code file (by its own name or the
  // name a rule installs it under), is refused as a plan with code is, or code would reach the
  // game that the player was never asked about.
  if (!code_consent && (manifest::kind_runs_code(extracted->manifest.kind) ||
                        !code_file_index(extracted->files, extracted->manifest).empty())) {
    return refuse(CoreError::permission_denied(std::string(kCodeConsentNeeded)));
  }

  if (swap) {
    if (auto swapped = swap->swap_in(); !swapped) {
      swap->abandon();
      return std::unexpected(swapped.error());
    }
  }
  auto recorded = record_staged_version(ports, install, extracted->manifest, extracted->files,
                                        extracted->package_sha256, folder, version_id, expected == nullptr, remote_meta);
  if (!recorded) {
    if (swap) swap->abandon();
    return recorded;
  }
  if (swap) swap->finish();
  return recorded;
}

CoreResult<VersionRecord> record_staged_version(const CorePorts& ports, const StoredInstall& install,
                                                const manifest::Manifest& manifest,
                                                const std::vector<ExtractedFile>& files,
                                                const std::optional<Digest>& package_sha256,
                                                const fs::path& staging_path, const std::string& version_id,
                                                bool local, const std::optional<RemoteMeta>& remote_meta) {
  if (manifest.schema_version >= 2) {
    if (auto backup = ports.repo->backup_native_storage(); !backup) return std::unexpected(backup.error());
  }
  VersionRecord version;
  version.id = version_id;
  version.install_id = install.id;
  version.mod_ref = manifest.id;
  version.version = manifest.version;
  version.manifest = manifest;
  version.package_sha256 = package_sha256;
  version.staging_path = staging_path;
  version.files_count = files.size();
  version.installed_at = ports.clock->now();
  version.remote_meta = remote_meta;
  std::vector<VersionFile> rows;
  rows.reserve(files.size());
  for (const auto& file : files) {
    version.size += file.size;
    rows.push_back(VersionFile{file.path, file.size, file.sha256});
  }
  auto recorded = record_installed_version(*ports.repo, install.id, version,
                                           local ? ModSource::Local : ModSource::Platform, rows);
  if (!recorded) return std::unexpected(recorded.error());
  return version;
}

CoreResult<void> adopt_installed_versions(const CorePorts& ports, const StoredInstall& install,
                                          const std::vector<VersionRecord>& records,
                                          const std::vector<manifest::RefParts>& dependencies) {
  if (records.empty()) return {};
  auto applied = apply_installed_versions(*ports.repo, *ports.archive, install, records, dependencies, ports.clock->now());
  if (!applied) return applied;
  std::vector<manifest::RefParts> refs;
  refs.reserve(records.size());
  for (const auto& record : records) refs.push_back(record.mod_ref);
  ports.events->forward_core_event(ModsChanged{install.id, std::move(refs)});
  return {};
}

}  // namespace qv::core
