#include "qv/core/library/staged_version_take_back.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "qv/core/install/install_roots.hpp"
#include "qv/core/install/install_staging.hpp"
#include "qv/core/install/staging_folders.hpp"
#include "qv/core/library/library_bodies.hpp"
#include "qv/core/library/lookups.hpp"
#include "qv/core/library/transaction_runner.hpp"
#include "qv/core_types/common/paths.hpp"
#include "qv/core_types/library/installed_versions.hpp"
#include "qv/game/unique_fd.hpp"
#include "qv/manifest/install_rules/package_path.hpp"
#include "qv/manifest/validation/package_validation.hpp"
#include "qv/manifest/validation/validate_outcome.hpp"
#include "qv/platform/crypto/sha256.hpp"
#include "qv/platform/log.hpp"
#include "qv/platform/system/folder_owners.hpp"

namespace qv::core {

using namespace qv::core_types;

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kManifestName = "quorvel.json";

// Why a folder was passed over, for the log.
using Refusal = std::string;

// A regular file opened without following a link, read whole through `take`.
template <class Take>
std::expected<std::uint64_t, Refusal> read_regular_file(const fs::path& path, Take take) {
  game::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return std::unexpected(fmt::format("{}: {}", path_to_string_lossy(path), std::generic_category().message(errno)));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return std::unexpected(fmt::format("{} is not a plain file", path_to_string_lossy(path)));
  }
  std::array<char, 256 * 1024> buffer{};
  std::uint64_t total = 0;
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(fmt::format("{}: {}", path_to_string_lossy(path), std::generic_category().message(errno)));
    }
    if (n == 0) return total;
    total += static_cast<std::uint64_t>(n);
    if (!take(std::string_view(buffer.data(), static_cast<std::size_t>(n)))) {
      return std::unexpected(fmt::format("{} is too large", path_to_string_lossy(path)));
    }
  }
}

// Every file below the folder, by its package path, with its size and SHA-256. A link or anything
// but folders and plain files refuses the folder: an unpacked package holds neither.
std::expected<std::vector<core_types::PackageFile>, Refusal> package_files_in(const fs::path& folder) {
  const InstallLimits limits;
  std::vector<core_types::PackageFile> files;
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::path& path = it->path();
    const fs::file_status status = it->symlink_status(ec);
    if (ec) break;
    if (fs::is_directory(status)) continue;
    if (!fs::is_regular_file(status)) return std::unexpected(fmt::format("{} is not a plain file", path_to_string_lossy(path)));
    if (files.size() >= limits.max_entries) return std::unexpected("the folder holds too many files");
    const std::string relative = path.lexically_relative(folder).generic_string();
    if (auto checked = manifest::check_relative_path(relative); !checked) {
      return std::unexpected(fmt::format("{}: {}", relative, checked.error().to_string()));
    }
    platform::Sha256 hash;
    auto size = read_regular_file(path, [&](std::string_view bytes) {
      hash.update(bytes);
      return true;
    });
    if (!size) return std::unexpected(size.error());
    files.push_back(core_types::PackageFile{relative, *size, hash.finish()});
  }
  if (ec) return std::unexpected(fmt::format("{}: {}", path_to_string_lossy(folder), ec.message()));
  std::sort(files.begin(), files.end(), [](const core_types::PackageFile& a, const core_types::PackageFile& b) { return a.path < b.path; });
  return files;
}

// The manifest of the folder, checked as any package's with the files beside it, naming `ref` and
// `version`.
std::expected<manifest::Manifest, Refusal> checked_manifest(const fs::path& folder, const std::vector<core_types::PackageFile>& files,
                                                            const manifest::RefParts& ref, const platform::Version& version) {
  std::string text;
  auto read = read_regular_file(folder / kManifestName, [&](std::string_view bytes) {
    text.append(bytes);
    return text.size() <= manifest::MAX_MANIFEST_BYTES;
  });
  if (!read) return std::unexpected(read.error());
  std::vector<manifest::PackageEntry> entries;
  entries.reserve(files.size());
  for (const auto& f : files) entries.push_back({f.path, f.size, std::nullopt});
  const InstallLimits limits;
  auto outcome = manifest::validate_package(
      text, entries, manifest::PackageLimits{limits.max_entries, limits.max_expanded_bytes, limits.max_archive_bytes, limits.max_ratio});
  if (!outcome.valid || !outcome.manifest) {
    auto first = std::find_if(outcome.issues.begin(), outcome.issues.end(),
                              [](const auto& issue) { return issue.severity == manifest::IssueSeverity::error; });
    return std::unexpected(first == outcome.issues.end() ? std::string("the manifest is invalid")
                                                         : fmt::format("the manifest is invalid: {}", first->message));
  }
  if (outcome.manifest->id != ref || outcome.manifest->version != version) {
    return std::unexpected(fmt::format("the manifest names {} {}", outcome.manifest->id.to_string(),
                                       outcome.manifest->version.to_string()));
  }
  return std::move(*outcome.manifest);
}

// The sorted names of the folders in `folder` that are not links and do not begin with a dot (the
// program's own partial and replaced folders do).
std::vector<std::string> subfolder_names(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code status_ec;
    if (!fs::is_directory(it->symlink_status(status_ec)) || status_ec) continue;
    std::string name = path_to_string_lossy(it->path().filename());
    if (name.empty() || name.front() == '.') continue;
    names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A version folder below the staging root: where it lies and what its place names.
struct VersionFolder {
  fs::path path;
  manifest::RefParts ref;
  platform::Version version;
};

std::vector<VersionFolder> version_folders(const fs::path& staging) {
  std::vector<VersionFolder> out;
  for (const auto& owner : subfolder_names(staging)) {
    for (const auto& slug : subfolder_names(staging / owner)) {
      auto ref = manifest::validate_ref_parts(owner, slug);
      if (!ref) continue;
      for (const auto& text : subfolder_names(staging / owner / slug)) {
        auto version = platform::Version::parse(text);
        if (!version || version->to_string() != text) continue;
        out.push_back(VersionFolder{staging / owner / slug / text, *ref, *version});
      }
    }
  }
  return out;
}

// What the deploy records place in the game: per file, the source it was placed from, and the
// version it belongs to.
struct PlacedFile {
  std::string source;  // the staged file's full path
  manifest::RefParts ref;
  std::string version_id;
};

std::vector<PlacedFile> placed_files(const CorePorts& ports, const StoredInstall& install) {
  std::vector<PlacedFile> out;
  auto state = ports.deploy->deployed_files(deploy_record_of(install));
  if (!state) {
    platform::log_warn(kLibraryLogTarget, "the deploy records could not be read for the versions taken back",
                       {{"install", install.id}, {"error", state.error().message()}});
    return out;
  }
  for (const auto& [target, entry] : state->files) {
    const auto* package = std::get_if<DeployedPackageOrigin>(&entry.origin);
    if (package == nullptr) continue;
    out.push_back(PlacedFile{path_to_string_lossy((package->staging_path.path() / package->path).lexically_normal()),
                             package->mod_ref, package->version_id});
  }
  return out;
}

// The id of the version whose files the deploy records place from `folder`, if any.
std::optional<std::string> placed_version_id(const std::vector<PlacedFile>& placed, const VersionFolder& folder) {
  const std::string prefix = path_to_string_lossy(folder.path.lexically_normal()) + "/";
  for (const auto& file : placed) {
    if (file.ref == folder.ref && file.source.starts_with(prefix) && !file.version_id.empty()) return file.version_id;
  }
  return std::nullopt;
}

// The folder above which the install's folders are checked, as for its staging root.
fs::path chain_top(const StoredInstall& install) {
  fs::path game = install.root;
  if (game.has_relative_path() && game.filename().empty()) game = game.parent_path();
  return game.has_relative_path() ? game.parent_path() : fs::path();
}

struct Recorded {
  StoredVersion version;
  bool deployed = false;
};

// The active profile follows the versions taken back (see the header).
CoreResult<void> settle_active_profile(LibraryRepo& repo, const std::string& install_id,
                                       const std::vector<Recorded>& recorded, platform::TimePoint now) {
  auto settled = run_in_transaction<bool>(repo, [&](LibraryRepo& tx) -> CoreResult<bool> {
    auto profile = active_profile_of_install(tx, install_id);
    if (!profile) {
      if (profile.error().is<error_kind::NotFound>()) return false;
      return std::unexpected(profile.error());
    }
    std::vector<manifest::RefParts> refs;
    std::map<manifest::RefParts, const Recorded*> chosen;
    for (const auto& r : recorded) {
      auto [at, added] = chosen.try_emplace(r.version.mod_ref, &r);
      if (added) {
        refs.push_back(r.version.mod_ref);
        continue;
      }
      const Recorded& held = *at->second;
      if ((r.deployed && !held.deployed) || (r.deployed == held.deployed && r.version.version > held.version.version)) {
        at->second = &r;
      }
    }
    bool changed = false;
    for (const auto& ref : refs) {
      const Recorded& r = *chosen.at(ref);
      ProfileEntry* entry = profile_entry_for(*profile, ref);
      if (entry == nullptr) {
        profile->entries.push_back(ProfileEntry{ref, r.version.id, {}, true, false});
        changed = true;
      } else if (r.deployed && (entry->version_id != r.version.id || !entry->enabled)) {
        if (entry->version_id != r.version.id) prune_options(entry->options, r.version.manifest.options);
        entry->version_id = r.version.id;
        entry->enabled = true;
        changed = true;
      }
    }
    if (!changed) return false;
    profile->updated_at = now;
    if (auto saved = tx.save_profile(*profile); !saved) return std::unexpected(saved.error());
    return true;
  });
  if (!settled) return std::unexpected(settled.error());
  return {};
}

}  // namespace

CoreResult<std::vector<TakenBackVersion>> take_back_staged_versions(const CorePorts& ports) {
  std::vector<TakenBackVersion> taken;
  auto installs = ports.repo->list_installs();
  if (!installs) return std::unexpected(installs.error());
  for (const auto& install : *installs) {
    const fs::path staging = install.staging_root / "staging";
    std::error_code ec;
    if (install.staging_root.empty() || !fs::is_directory(fs::symlink_status(staging, ec))) continue;
    auto known = ports.repo->list_install_versions(install.id);
    if (!known) return std::unexpected(known.error());
    std::set<std::pair<manifest::RefParts, std::string>> known_versions;
    for (const auto& v : *known) known_versions.emplace(v.mod_ref, v.version.to_string());

    std::vector<VersionFolder> forgotten;
    for (auto& folder : version_folders(staging)) {
      if (!known_versions.contains({folder.ref, folder.version.to_string()})) forgotten.push_back(std::move(folder));
    }
    if (forgotten.empty()) continue;
    const std::vector<PlacedFile> placed = placed_files(ports, install);
    const fs::path top = chain_top(install);

    std::vector<Recorded> recorded;
    for (const auto& folder : forgotten) {
      const std::string dir = path_to_string_lossy(folder.path);
      auto refuse = [&](const std::string& why) {
        platform::log_warn(kLibraryLogTarget, "a staging folder the restored library does not know was left as it is",
                           {{"dir", dir}, {"why", why}});
      };
      if (auto safe = platform::check_folder_chain(folder.path, top); !safe) {
        refuse(fmt::format("{} can be changed by another user", path_to_string_lossy(safe.error().folder)));
        continue;
      }
      auto files = package_files_in(folder.path);
      if (!files) {
        refuse(files.error());
        continue;
      }
      auto manifest = checked_manifest(folder.path, *files, folder.ref, folder.version);
      if (!manifest) {
        refuse(manifest.error());
        continue;
      }
      std::optional<std::string> placed_id = placed_version_id(placed, folder);
      std::string version_id = placed_id.value_or("local-" + ports.ids->new_id());
      if (placed_id) {
        // An id the library already gives another version is not taken over.
        auto holder = ports.repo->get_version(install.id, *placed_id);
        if (!holder) return std::unexpected(holder.error());
        if (*holder) {
          placed_id.reset();
          version_id = "local-" + ports.ids->new_id();
        }
      }
      auto version = record_staged_version(ports, install, *manifest, *files, std::nullopt, folder.path, version_id,
                                           version_id.starts_with("local-"), std::nullopt);
      if (!version) return std::unexpected(version.error());
      platform::log_info(kLibraryLogTarget, "took back a version the restored library did not know",
                         {{"mod", folder.ref.to_string()},
                          {"version", folder.version.to_string()},
                          {"dir", dir},
                          {"deployed", placed_id ? "true" : "false"}});
      taken.push_back(TakenBackVersion{install.id, folder.ref, manifest->name, folder.version, placed_id.has_value()});
      recorded.push_back(Recorded{std::move(*version), placed_id.has_value()});
    }
    if (recorded.empty()) continue;
    if (auto settled = settle_active_profile(*ports.repo, install.id, recorded, ports.clock->now()); !settled) {
      return std::unexpected(settled.error());
    }
  }
  return taken;
}

}  // namespace qv::core
