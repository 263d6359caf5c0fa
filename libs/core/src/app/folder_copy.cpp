#include "qv/core/folder_copy.hpp"

#include <openssl/evp.h>

#include <fstream>
#include <memory>

#include <fmt/format.h>

#include "qv/core/digest.hpp"
#include "qv/core/paths.hpp"
#include "qv/platform/log.hpp"

namespace qv::core {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "qv_core::app::folder_copy";

struct Sha256Result {
  Digest digest{};
  std::uint64_t size = 0;
};

CoreResult<Sha256Result> sha256_of_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(CoreError::from_io_at_path(path.native(), std::make_error_code(std::errc::io_error)));
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
    return std::unexpected(CoreError::internal("SHA-256 is not available"));
  }
  Sha256Result out;
  std::vector<char> buffer(1 << 16);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got == 0) break;
    EVP_DigestUpdate(ctx.get(), buffer.data(), got);
    out.size += got;
  }
  if (in.bad()) return std::unexpected(CoreError::from_io_at_path(path.native(), std::make_error_code(std::errc::io_error)));
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx.get(), out.digest.data(), &length);
  return out;
}

CoreError io_error(const fs::path& path, std::error_code ec) { return CoreError::from_io_at_path(path.native(), ec); }

struct Copier {
  const fs::path& from;
  const fs::path& to;
  FolderCopy made;
  std::vector<std::pair<fs::path, fs::path>> files;  // original, copy

  CoreResult<void> make_folder(const fs::path& folder) {
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(folder, ec))) return {};
    if (fs::create_directory(folder, ec)) {
      made.created.push_back(folder);
      return {};
    }
    return std::unexpected(io_error(folder, ec ? ec : std::make_error_code(std::errc::file_exists)));
  }

  CoreResult<void> copy_tree() {
    std::error_code ec;
    // The new folder and its missing parents.
    std::vector<fs::path> missing;
    for (fs::path p = to; !p.empty() && !fs::exists(fs::symlink_status(p, ec)); p = p.parent_path()) {
      missing.push_back(p);
      if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
      if (auto r = make_folder(*it); !r) return r;
    }
    if (!fs::is_directory(to, ec)) return std::unexpected(io_error(to, std::make_error_code(std::errc::not_a_directory)));

    fs::recursive_directory_iterator it(from, fs::directory_options::none, ec);
    if (ec) return std::unexpected(io_error(from, ec));
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) return std::unexpected(io_error(it->path(), ec));
      const fs::path source = it->path();
      const fs::path target = to / source.lexically_relative(from);
      const auto status = it->symlink_status(ec);
      if (ec) return std::unexpected(io_error(source, ec));
      if (fs::is_symlink(status)) {
        const fs::path link = fs::read_symlink(source, ec);
        if (ec) return std::unexpected(io_error(source, ec));
        fs::create_symlink(link, target, ec);
        if (ec) return std::unexpected(io_error(target, ec));
        made.created.push_back(target);
      } else if (fs::is_directory(status)) {
        if (auto r = make_folder(target); !r) return r;
      } else if (fs::is_regular_file(status)) {
        // Never replaces an existing file of the new folder.
        if (!fs::copy_file(source, target, fs::copy_options::none, ec)) {
          return std::unexpected(io_error(target, ec ? ec : std::make_error_code(std::errc::file_exists)));
        }
        made.created.push_back(target);
        files.emplace_back(source, target);
      } else {
        return std::unexpected(io_error(source, std::make_error_code(std::errc::not_supported)));
      }
    }
    if (ec) return std::unexpected(io_error(from, ec));
    return {};
  }

  CoreResult<void> verify(const ProgressFn& progress) {
    std::uint64_t done = 0;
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
      if (progress) progress(++done, files.size(), path_to_string_lossy(source.lexically_relative(from)));
    }
    return {};
  }
};

}  // namespace

CoreResult<FolderCopy> copy_and_verify_folder(const fs::path& from, const fs::path& to, const ProgressFn& progress) {
  std::error_code ec;
  const auto status = fs::status(from, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return std::unexpected(io_error(from, ec));
  Copier copier{from, to, {}, {}};
  if (!fs::exists(status)) return copier.made;
  if (!fs::is_directory(status)) return std::unexpected(io_error(from, std::make_error_code(std::errc::not_a_directory)));
  auto copied = copier.copy_tree();
  if (copied) copied = copier.verify(progress);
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
      platform::log_warn(kTarget, "could not remove a copied entry",
                         {{"dir", path_to_string_lossy(*it)}, {"error", ec.message()}});
    }
  }
}

}  // namespace qv::core
