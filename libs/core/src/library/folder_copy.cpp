#include "qv/core/library/folder_copy.hpp"

#include "qv/platform/crypto/sha256.hpp"

#include <algorithm>
#include <fstream>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "qv/core_types/common/digest.hpp"
#include "qv/core_types/common/paths.hpp"
#include "qv/platform/log.hpp"

namespace qv::core {

using namespace qv::core_types;

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFolderCopyLog = "qv_core::app::folder_copy";

using FileCopyHook = std::function<std::error_code(const fs::path&, const fs::path&)>;
std::mutex folder_copy_hook_mutex;
FileCopyHook folder_copy_hook;

std::error_code folder_copy_fault(const fs::path& source, const fs::path& target) {
  std::lock_guard lock(folder_copy_hook_mutex);
  return folder_copy_hook ? folder_copy_hook(source, target) : std::error_code{};
}

struct Sha256Result {
  Digest digest{};
  std::uint64_t size = 0;
};

CoreResult<Sha256Result> sha256_of_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(CoreError::from_io_at_path(path.native(), std::make_error_code(std::errc::io_error)));
  platform::Sha256 hasher;
  Sha256Result out;
  std::vector<char> buffer(1 << 16);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got == 0) break;
    hasher.update(std::string_view(buffer.data(), got));
    out.size += got;
  }
  if (in.bad()) return std::unexpected(CoreError::from_io_at_path(path.native(), std::make_error_code(std::errc::io_error)));
  out.digest = hasher.finish();
  return out;
}

CoreError io_error(const fs::path& path, std::error_code ec) { return CoreError::from_io_at_path(path.native(), ec); }

struct Copier {
  const fs::path& from;
  const fs::path& to;
  const FolderCopyOptions& options;
  FolderCopy made;
  std::vector<std::pair<fs::path, fs::path>> files;  // original, copy

  // A folder of the copy takes the mode of the folder it copies (`like`), when there is one.
  CoreResult<void> make_folder(const fs::path& folder, const fs::path& like = {}) {
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(folder, ec))) return {};
    if (like.empty() ? fs::create_directory(folder, ec) : fs::create_directory(folder, like, ec)) {
      made.created.push_back(folder);
      return {};
    }
    return std::unexpected(io_error(folder, ec ? ec : std::make_error_code(std::errc::file_exists)));
  }

  enum class Kind { Folder, File, Link };
  struct Entry {
    fs::path source;
    Kind kind;
    std::uint64_t size = 0;  // of a file
  };

  // Everything below `from`, parents before children; links are not followed.
  CoreResult<std::vector<Entry>> list_entries() const {
    std::vector<Entry> entries;
    std::error_code ec;
    fs::recursive_directory_iterator it(from, fs::directory_options::none, ec);
    if (ec) return std::unexpected(io_error(from, ec));
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) return std::unexpected(io_error(it->path(), ec));
      if (options.skip && options.skip(it->path().lexically_relative(from))) {
        it.disable_recursion_pending();
        continue;
      }
      const auto status = it->symlink_status(ec);
      if (ec) return std::unexpected(io_error(it->path(), ec));
      if (fs::is_symlink(status)) {
        entries.push_back({it->path(), Kind::Link});
      } else if (fs::is_directory(status)) {
        entries.push_back({it->path(), Kind::Folder});
      } else if (fs::is_regular_file(status)) {
        const std::uint64_t size = it->file_size(ec);
        if (ec) return std::unexpected(io_error(it->path(), ec));
        entries.push_back({it->path(), Kind::File, size});
      } else {
        return std::unexpected(io_error(it->path(), std::make_error_code(std::errc::not_supported)));
      }
    }
    if (ec) return std::unexpected(io_error(from, ec));
    return entries;
  }

  CoreResult<void> make_target_folder() {
    std::error_code ec;
    std::vector<fs::path> missing;  // the new folder and its missing parents
    for (fs::path p = to; !p.empty() && !fs::exists(fs::symlink_status(p, ec)); p = p.parent_path()) {
      missing.push_back(p);
      if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
      if (auto r = make_folder(*it, *it == to ? from : fs::path()); !r) return r;
    }
    if (!fs::is_directory(to, ec)) return std::unexpected(io_error(to, std::make_error_code(std::errc::not_a_directory)));
    return {};
  }

  CoreResult<void> copy_entry(const Entry& entry) {
    std::error_code ec;
    const fs::path target = to / entry.source.lexically_relative(from);
    switch (entry.kind) {
      case Kind::Folder: return make_folder(target, entry.source);
      case Kind::Link: {
        const fs::path link = fs::read_symlink(entry.source, ec);
        if (ec) return std::unexpected(io_error(entry.source, ec));
        fs::create_symlink(link, target, ec);
        if (ec) return std::unexpected(io_error(target, ec));
        made.created.push_back(target);
        return {};
      }
      case Kind::File:
        if (const std::error_code fault = folder_copy_fault(entry.source, target)) {
          return std::unexpected(io_error(target, fault));
        }
        // Never replaces an existing file of the new folder.
        if (!fs::copy_file(entry.source, target, fs::copy_options::none, ec)) {
          return std::unexpected(io_error(target, ec ? ec : std::make_error_code(std::errc::file_exists)));
        }
        made.created.push_back(target);
        files.emplace_back(entry.source, target);
        return {};
    }
    return {};
  }

  // Progress counts each file twice: once copied, once checked.
  CoreResult<void> copy_and_verify(const ProgressFn& progress) {
    auto entries = list_entries();
    if (!entries) return std::unexpected(entries.error());
    const auto file_count = static_cast<std::uint64_t>(
        std::ranges::count_if(*entries, [](const Entry& e) { return e.kind == Kind::File; }));
    const std::uint64_t total = 2 * file_count;
    std::uint64_t total_bytes = 0;
    for (const auto& entry : *entries) total_bytes += entry.size;
    std::uint64_t copied_bytes = 0;
    std::uint64_t done = 0;
    const auto report = [&](const fs::path& source) {
      if (progress) progress(++done, total, path_to_string_lossy(source.lexically_relative(from)));
    };
    if (auto r = make_target_folder(); !r) return r;
    for (const auto& entry : *entries) {
      if (auto r = copy_entry(entry); !r) return r;
      if (entry.kind != Kind::File) continue;
      report(entry.source);
      copied_bytes += entry.size;
      if (options.copied) options.copied(copied_bytes, total_bytes);
    }
    for (const auto& [source, target] : files) {
      auto original = sha256_of_file(source);
      if (!original) return std::unexpected(original.error());
      auto copy = sha256_of_file(target);
      if (!copy) return std::unexpected(copy.error());
      if (copy->size != original->size || copy->digest != original->digest) {
        return std::unexpected(CoreError::hash_mismatch(path_to_string_lossy(target), digest_hex(original->digest),
                                                        digest_hex(copy->digest)));
      }
      ++made.files;
      made.bytes += original->size;
      report(source);
    }
    return {};
  }
};

}  // namespace

CoreResult<FolderCopy> copy_and_verify_folder(const fs::path& from, const fs::path& to, const ProgressFn& progress,
                                              const FolderCopyOptions& options) {
  std::error_code ec;
  const auto status = fs::status(from, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return std::unexpected(io_error(from, ec));
  Copier copier{from, to, options, {}, {}};
  if (!fs::exists(status)) return copier.made;
  if (!fs::is_directory(status)) return std::unexpected(io_error(from, std::make_error_code(std::errc::not_a_directory)));
  auto copied = copier.copy_and_verify(progress);
  if (!copied) {
    undo_folder_copy(copier.made);
    return std::unexpected(copied.error());
  }
  return std::move(copier.made);
}

void undo_folder_copy(const FolderCopy& copy) {
  for (auto it = copy.created.rbegin(); it != copy.created.rend(); ++it) {
    std::error_code ec;
    fs::remove(*it, ec);
    if (ec) {
      platform::log_warn(kFolderCopyLog, "could not remove a copied entry",
                         {{"dir", path_to_string_lossy(*it)}, {"error", ec.message()}});
    }
  }
}

namespace testing {

void set_folder_copy_file_hook(FileCopyHook hook) {
  std::lock_guard lock(folder_copy_hook_mutex);
  folder_copy_hook = std::move(hook);
}

}  // namespace testing

}  // namespace qv::core
