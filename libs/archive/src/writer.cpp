#include "qv/archive/writer.hpp"

#include <array>
#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "posix_file.hpp"
#include "qv/archive/limits.hpp"
#include "qv/core_types/common/paths.hpp"
#include "qv/core_types/common/text.hpp"
#include "qv/platform/unicode.hpp"
#include "workers.hpp"
#include "archive_names.hpp"

namespace qv::archive {

using detail::kManifestName;
using detail::shown;

namespace {

// Already-compressed formats, stored as they are.
constexpr std::array<std::string_view, 23> kStoredExtensions = {
    "7z",  "gz",  "xz",  "png", "jpg", "gif",  "ogg",  "mp3",  "mp4",  "bik",  "zip", "rar",
    "bz2", "zst", "rpf", "dds", "ytd", "jpeg", "webp", "avif", "opus", "webm", "qorv"};

// The path a file source is named by in messages.
std::filesystem::path full_path(const FileSource& file) {
  return file.confined_to.empty() ? file.path : file.confined_to / file.path;
}

using Table = std::map<std::string, EntrySource>;

struct Failure {
  ArchiveError error;
};

// What the reader would refuse, checked while writing so that such a package is never produced:
// a package over the reader's limits (compression ratio, expanded bytes, archive size) would be
// built, hashed and handed on as a success although no player could ever open it.
class ReaderLimits {
 public:
  explicit ReaderLimits(const ArchiveLimits& limits) : limits_(limits) {}

  ArchiveResult<void> entry(std::string_view path, const zip::WrittenEntry& written) {
    if (written.size >= limits_.ratio_min_bytes) {
      const std::uint64_t ratio = written.size / std::max<std::uint64_t>(written.compressed_size, 1);
      if (ratio > limits_.max_ratio) {
        return std::unexpected(ArchiveError::invalid_input(fmt::format(
            "{} compresses at {}:1, above the {}:1 that packages may use", path, ratio, limits_.max_ratio)));
      }
    }
    expanded_ += written.size;
    if (expanded_ > limits_.max_expanded_bytes) {
      return std::unexpected(archive_error::ExpandedTooLarge{limits_.max_expanded_bytes});
    }
    return {};
  }
  ArchiveResult<void> archive_size(std::uint64_t size) const {
    if (size > limits_.max_archive_bytes) {
      return std::unexpected(archive_error::ArchiveTooLarge{size, limits_.max_archive_bytes});
    }
    return {};
  }

 private:
  ArchiveLimits limits_;
  std::uint64_t expanded_ = 0;
};

ArchiveError zip_error(const zip::WriteFailure& f, const std::filesystem::path& temp) {
  if (f.io) return ArchiveError::io(shown(temp), f.io);
  return ArchiveError::invalid_zip(f.text);
}

// Opens `relative` below `folder`, one component at a time, refusing every link on the way
// (ELOOP for a link, ENOTDIR for a link to a folder); "." and ".." and absolute paths are refused
// as invalid.
detail::Fd open_confined(const std::filesystem::path& folder, const std::filesystem::path& relative, std::error_code& ec) {
  if (relative.empty() || relative.is_absolute()) {
    ec = errno_code(EINVAL);
    return {};
  }
  detail::Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) {
    ec = errno_code(errno);
    return {};
  }
  std::vector<std::string> parts;
  for (const auto& part : relative) {
    const std::string name = part.string();
    if (name.empty() || name == "." || name == "..") {
      ec = errno_code(EINVAL);
      return {};
    }
    parts.push_back(name);
  }
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    detail::Fd next(::openat(dir.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) {
      ec = errno_code(errno);
      return {};
    }
    dir = std::move(next);
  }
  detail::Fd file(::openat(dir.get(), parts.back().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file) ec = errno_code(errno);
  return file;
}

// Opens a file to package and reads its size. A confined source must be a regular file.
ArchiveResult<std::pair<detail::Fd, std::uint64_t>> open_source(const FileSource& file) {
  detail::Fd in;
  if (file.confined_to.empty()) {
    in = detail::Fd(::open(file.path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in) return std::unexpected(ArchiveError::io(shown(file.path), errno_code(errno)));
  } else {
    std::error_code ec;
    in = open_confined(file.confined_to, file.path, ec);
    if (!in) return std::unexpected(ArchiveError::io(shown(full_path(file)), ec));
  }
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return std::unexpected(ArchiveError::io(shown(full_path(file)), errno_code(errno)));
  if (!file.confined_to.empty()) {
    if (!S_ISREG(st.st_mode)) {
      return std::unexpected(ArchiveError::io(shown(full_path(file)), errno_code(S_ISDIR(st.st_mode) ? EISDIR : EINVAL)));
    }
    // Opened without blocking so that a FIFO put in place cannot stall the build; reads of a
    // regular file block as usual.
    const int flags = ::fcntl(in.get(), F_GETFL);
    if (flags >= 0) ::fcntl(in.get(), F_SETFL, flags & ~O_NONBLOCK);
  }
  return std::pair{std::move(in), static_cast<std::uint64_t>(st.st_size)};
}

// Streams the open file to `sink` in blocks; refuses a file whose size is not `size` any more.
template <typename Sink>
ArchiveResult<void> copy_source(int in, const FileSource& file, std::uint64_t size, std::vector<std::byte>& buffer,
                                Sink&& sink) {
  std::uint64_t copied = 0;
  while (true) {
    std::error_code ec;
    const std::size_t got = detail::read_some(in, buffer, ec);
    if (ec) return std::unexpected(ArchiveError::io(shown(full_path(file)), ec));
    if (got == 0) break;
    copied += got;
    if (copied > size) break;  // grew: no need to read on
    if (auto ok = sink(std::span<const std::byte>(buffer.data(), got)); !ok) return ok;
  }
  if (copied != size) {
    return std::unexpected(ArchiveError::invalid_input(fmt::format("{} changed while packaging", shown(full_path(file)))));
  }
  return {};
}

// Packs one entry through the writer, streaming a file source.
ArchiveResult<zip::WrittenEntry> stream_entry(zip::ZipWriter& zip, const std::string& path, const EntrySource& source,
                                              std::vector<std::byte>& buffer, const std::filesystem::path& temp) {
  std::expected<zip::WrittenEntry, zip::WriteFailure> written;
  if (const auto* file = std::get_if<FileSource>(&source)) {
    auto in = open_source(*file);
    if (!in) return std::unexpected(in.error());
    const auto size = in->second;
    if (auto ok = zip.start_entry(path, entry_options_for(path, size)); !ok) return std::unexpected(zip_error(ok.error(), temp));
    auto copied = copy_source(in->first.get(), *file, size, buffer, [&](std::span<const std::byte> chunk) -> ArchiveResult<void> {
      if (auto ok = zip.write(chunk); !ok) return std::unexpected(zip_error(ok.error(), temp));
      return {};
    });
    if (!copied) return std::unexpected(copied.error());
    written = zip.finish_entry();
  } else {
    const std::string& bytes = std::get<BytesSource>(source).bytes;
    if (auto ok = zip.start_entry(path, entry_options_for(path, bytes.size())); !ok) {
      return std::unexpected(zip_error(ok.error(), temp));
    }
    if (auto ok = zip.write(std::as_bytes(std::span(bytes.data(), bytes.size()))); !ok) {
      return std::unexpected(zip_error(ok.error(), temp));
    }
    written = zip.finish_entry();
  }
  if (!written) return std::unexpected(zip_error(written.error(), temp));
  return *written;
}

// Files up to this size are read and compressed by the workers ahead of the writer; larger ones
// are streamed by the writer itself when their turn comes, so that memory stays bounded.
constexpr std::uint64_t kPreparedMaxBytes = 4 * kMiB;
// Prepared data waiting for the writer: workers take no new entry above this much.
constexpr std::uint64_t kPreparedBudgetBytes = 32 * kMiB;

// One entry's way through the workers: prepared data, a note that the writer streams it itself,
// or the error that stops the package.
struct Slot {
  std::optional<zip::PreparedEntry> prepared;
  std::optional<ArchiveError> error;
  bool ready = false;
};

// The entries in table order, read and compressed on `workers` threads while the calling thread
// writes them, one after the other, in that order. The package is the one the single-thread
// writer makes: the same compression, the same headers.
class ParallelEntries {
 public:
  ParallelEntries(const Table& table, const std::atomic<bool>* cancel)
      : slots_(table.size()), cancel_(cancel) {
    order_.reserve(table.size());
    for (const auto& item : table) order_.push_back(&item);
  }

  void work() {
    zip::EntryPreparer preparer;
    std::vector<std::byte> buffer(kHashBlockBytes);
    while (true) {
      std::size_t i = 0;
      {
        std::unique_lock lock(mutex_);
        worker_wake_.wait(lock, [&] { return stop_ || next_ >= slots_.size() || pending_bytes_ < kPreparedBudgetBytes; });
        if (stop_ || next_ >= slots_.size()) return;
        i = next_++;
      }
      Slot slot = prepare(*order_[i], preparer, buffer);
      {
        std::lock_guard lock(mutex_);
        if (slot.prepared) pending_bytes_ += slot.prepared->data.size();
        slots_[i] = std::move(slot);
        slots_[i].ready = true;
      }
      writer_wake_.notify_one();
    }
  }

  // The entry `i` (asked for in order by the writer): prepared on this thread when no worker has
  // taken it yet, else waited for.
  Slot take(std::size_t i, zip::EntryPreparer& preparer, std::vector<std::byte>& buffer) {
    std::unique_lock lock(mutex_);
    if (next_ == i) {
      ++next_;
      lock.unlock();
      return prepare(*order_[i], preparer, buffer);
    }
    writer_wake_.wait(lock, [&] { return slots_[i].ready; });
    Slot slot = std::move(slots_[i]);
    if (slot.prepared) pending_bytes_ -= slot.prepared->data.size();
    lock.unlock();
    worker_wake_.notify_all();
    return slot;
  }

  void stop() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    worker_wake_.notify_all();
  }

 private:
  Slot prepare(const Table::value_type& item, zip::EntryPreparer& preparer, std::vector<std::byte>& buffer) {
    Slot slot;
    if (cancel_ != nullptr && cancel_->load(std::memory_order_relaxed)) return slot;  // the writer stops
    const auto& [path, source] = item;
    auto prepared = [&]() -> ArchiveResult<std::optional<zip::PreparedEntry>> {
      auto fail = [&](const zip::WriteFailure& f) { return std::unexpected(ArchiveError::invalid_zip(f.text)); };
      if (const auto* file = std::get_if<FileSource>(&source)) {
        auto in = open_source(*file);
        if (!in) return std::unexpected(in.error());
        const auto size = in->second;
        if (size > kPreparedMaxBytes) return std::nullopt;
        if (auto ok = preparer.start(entry_options_for(path, size)); !ok) return fail(ok.error());
        auto copied = copy_source(in->first.get(), *file, size, buffer, [&](std::span<const std::byte> chunk) -> ArchiveResult<void> {
          if (auto ok = preparer.write(chunk); !ok) return fail(ok.error());
          return {};
        });
        if (!copied) return std::unexpected(copied.error());
      } else {
        const std::string& bytes = std::get<BytesSource>(source).bytes;
        if (auto ok = preparer.start(entry_options_for(path, bytes.size())); !ok) return fail(ok.error());
        if (auto ok = preparer.write(std::as_bytes(std::span(bytes.data(), bytes.size()))); !ok) return fail(ok.error());
      }
      auto done = preparer.finish();
      if (!done) return fail(done.error());
      return std::move(*done);
    }();
    if (!prepared) {
      slot.error = std::move(prepared.error());
      (void)preparer.finish();  // ready for the next entry
    } else {
      slot.prepared = std::move(*prepared);
    }
    return slot;
  }

  std::vector<const Table::value_type*> order_;
  std::vector<Slot> slots_;
  const std::atomic<bool>* cancel_;
  std::mutex mutex_;
  std::condition_variable worker_wake_;
  std::condition_variable writer_wake_;
  std::size_t next_ = 0;
  std::uint64_t pending_bytes_ = 0;
  bool stop_ = false;
};

// Writes every entry and finishes the archive in the open temporary file.
ArchiveResult<std::uint64_t> write_entries(int fd, const Table& table, const std::filesystem::path& temp,
                                           const WriteOptions& options) {
  zip::ZipWriter zip(fd);
  ReaderLimits reader(standard_limits());
  std::vector<std::byte> buffer(kHashBlockBytes);
  std::optional<zip::EntryPreparer> preparer;
  const std::uint64_t n = table.size();
  // Read and compressed on one worker per processor the process may run on (the calling thread
  // writes them out in order, checks the cancel flag before each and reports each as written):
  // compressing is most of a build's time, and the package's bytes, its errors and its progress
  // are the same whatever the count. A package of 1 GiB in 10,000 files took 28.8-29.1 s with every
  // entry read and compressed on the writing thread, 3.4 s so; of 10,000 small files 0.50-0.51 s and
  // 0.08 s (15 processors, on the disk, load 6-8).
  const unsigned workers = detail::worker_count(0, table.size());
  std::optional<ParallelEntries> parallel;
  if (workers > 1) {
    parallel.emplace(table, options.cancel);
    preparer.emplace();
  }

  auto write_all_entries = [&]() -> ArchiveResult<std::uint64_t> {
    std::uint64_t i = 0;
    std::uint64_t uncompressed = 0;
    for (const auto& [path, source] : table) {
      if (options.cancel != nullptr && options.cancel->load(std::memory_order_relaxed)) return std::unexpected(archive_error::Cancelled{});
      ArchiveResult<zip::WrittenEntry> written;
      std::optional<Slot> slot;
      if (parallel) slot = parallel->take(i, *preparer, buffer);
      if (slot && slot->error) return std::unexpected(std::move(*slot->error));
      if (slot && slot->prepared) {
        if (auto ok = zip.add_prepared(path, *slot->prepared); !ok) return std::unexpected(zip_error(ok.error(), temp));
        written = slot->prepared->written;
      } else {
        written = stream_entry(zip, path, source, buffer, temp);
      }
      if (!written) return std::unexpected(written.error());
      if (auto ok = reader.entry(path, *written); !ok) return std::unexpected(ok.error());
      if (auto ok = reader.archive_size(zip.position()); !ok) return std::unexpected(ok.error());
      ++i;
      if (options.progress) options.progress(i, n);
      uncompressed += written->size;
    }
    if (auto ok = zip.finish(); !ok) return std::unexpected(zip_error(ok.error(), temp));
    if (auto ok = reader.archive_size(zip.position()); !ok) return std::unexpected(ok.error());
    return uncompressed;
  };

  if (!parallel) return write_all_entries();
  // Worker 0 (this thread) writes, and prepares the next entry itself when no other worker has;
  // the others prepare.
  ArchiveResult<std::uint64_t> result;
  detail::run_workers(workers, [&](unsigned worker) {
    if (worker != 0) return parallel->work();
    result = write_all_entries();
    parallel->stop();
  });
  return result;
}

// The entry table: by path in byte order. Whatever the reader would refuse stops everything before
// anything is written, rather than giving a package that looks built and can never be opened: too
// many entries or too large a manifest; an entry path outside the entry-path rules (an absolute
// path or a ".." step would also point outside the folder a package unpacks into); a folder entry
// (only files are packaged); two paths equal when upper-cased, as the reader compares them, as well
// as lower-cased; and a file that another entry uses as a folder.
ArchiveResult<Table> build_table(std::string_view manifest,
                                                              std::vector<WriterEntry>& entries) {
  const ArchiveLimits limits = standard_limits();
  if (manifest.size() > limits.max_manifest_bytes) {
    return std::unexpected(archive_error::ManifestTooLarge{limits.max_manifest_bytes});
  }
  if (entries.size() + 1 > limits.max_entries) {
    return std::unexpected(archive_error::TooManyEntries{entries.size() + 1, limits.max_entries});
  }
  Table table;
  // Lower-cased path -> path as given; the upper-cased keys are the ones the reader compares.
  std::unordered_map<std::string, std::string> lower;
  std::unordered_map<std::string, std::string> upper;
  lower.reserve(entries.size() + 1);
  upper.reserve(entries.size() + 1);
  auto add = [&](std::string path, EntrySource source) -> ArchiveResult<void> {
    auto safe = check_entry_path(path);
    if (!safe) return std::unexpected(archive_error::UnsafePath{path, safe.error()});
    if (safe->size() != path.size()) {
      return std::unexpected(ArchiveError::invalid_input(fmt::format("{} names a folder; only files are packaged", path)));
    }
    auto key = platform::to_lower(path);
    if (auto it = lower.find(key); it != lower.end()) return std::unexpected(archive_error::Collision{it->second, path});
    auto upper_key = core_types::to_upper_unicode(path);
    if (auto it = upper.find(upper_key); it != upper.end()) {
      return std::unexpected(archive_error::Collision{it->second, path});
    }
    lower.emplace(std::move(key), path);
    upper.emplace(std::move(upper_key), path);
    table.emplace(std::move(path), std::move(source));
    return {};
  };
  if (auto ok = add(std::string(kManifestName), BytesSource{std::string(manifest)}); !ok) return std::unexpected(ok.error());
  for (auto& e : entries) {
    if (auto ok = add(std::move(e.path), std::move(e.source)); !ok) return std::unexpected(ok.error());
  }
  // A file may not also be a folder of another entry.
  for (const auto& [path, source] : table) {
    for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
      const auto it = upper.find(core_types::to_upper_unicode(std::string_view(path).substr(0, slash)));
      if (it != upper.end()) return std::unexpected(archive_error::Collision{it->second, path});
    }
  }
  return table;
}

}  // namespace

std::filesystem::path temporary_path_for(const std::filesystem::path& destination) {
  // Two builds of one studio project may run at once (nothing serialises them) and both write the
  // same destination: under one temporary name per process they would write into one file and hand
  // back a package mixed from both. Beside the process id a count of this process's writes keeps
  // them apart; the file is only ever created anew, and a write that finds the name taken takes
  // the next one.
  static std::atomic<std::uint64_t> counter{0};
  std::filesystem::path temp = destination;
  temp.replace_extension(fmt::format("qorv.tmp-{}-{}", ::getpid(), counter.fetch_add(1, std::memory_order_relaxed)));
  return temp;
}

zip::EntrySettings entry_options_for(std::string_view path, std::uint64_t size) {
  zip::EntrySettings s;
  s.method = zip::Method::Deflated;
  if (size == 0) {
    s.method = zip::Method::Stored;
  } else if (const auto dot = path.rfind('.'); dot != std::string_view::npos) {
    std::string ext(path.substr(dot + 1));
    for (char& c : ext) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    for (auto stored : kStoredExtensions) {
      if (ext == stored) s.method = zip::Method::Stored;
    }
  }
  s.large_file = size > 0xFFFFFFFEull;
  return s;
}

ArchiveResult<WrittenPackage> write_package(std::string_view manifest, std::vector<WriterEntry> entries,
                                            const std::filesystem::path& destination, const WriteOptions& options) {
  auto table = build_table(manifest, entries);
  if (!table) return std::unexpected(table.error());

  std::filesystem::path parent = destination.parent_path();
  if (parent.empty()) parent = ".";
  {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return std::unexpected(ArchiveError::io(shown(parent), ec));
  }
  // Created afresh: a file or link already at this name (left by a crash under a process id used
  // again, or planted) is never written through.
  std::filesystem::path temp;
  detail::Fd fd;
  for (int attempt = 0; attempt < 16 && !fd; ++attempt) {
    temp = temporary_path_for(destination);
    fd = detail::Fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd && errno != EEXIST) break;
  }
  if (!fd) return std::unexpected(ArchiveError::io(shown(temp), errno_code(errno)));

  auto uncompressed = write_entries(fd.get(), *table, temp, options);
  if (uncompressed && ::fsync(fd.get()) != 0) {
    uncompressed = std::unexpected(ArchiveError::io(shown(temp), errno_code(errno)));
  }
  if (uncompressed) {
    if (auto ec = fd.close()) uncompressed = std::unexpected(ArchiveError::io(shown(temp), ec));
  }
  if (!uncompressed) {
    fd.reset();
    ::unlink(temp.c_str());
    return std::unexpected(uncompressed.error());
  }

  // Hashed before the move, while the file is still this write's own (another write to the same
  // destination may replace it as soon as it is in place), so the hashes are those of this
  // package, and a write that fails, its hashing too, leaves the destination as it was: the
  // previous package stays and the temporary file goes.
  auto hashes = hash_file_with_progress(temp, nullptr);
  if (!hashes) {
    ::unlink(temp.c_str());
    return std::unexpected(hashes.error());
  }
  // One atomic step replaces the previous package, which stays intact until then: no deletion
  // first, and no moment without a package at the destination. With two builds of one project
  // running at once, a deletion first would fail the one that finds the other's deletion done
  // between its look and its own deletion.
  if (::rename(temp.c_str(), destination.c_str()) != 0) {
    const auto ec = errno_code(errno);
    ::unlink(temp.c_str());
    return std::unexpected(ArchiveError::io(shown(destination), ec));
  }
  if (detail::Fd dir(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir) ::fsync(dir.get());
  return WrittenPackage{std::move(*hashes), table->size(), *uncompressed};
}

}  // namespace qv::archive
