// libFuzzer target for the package reader: any file must be refused with an error or opened under
// the standard limits; an opened package lists only safe, distinct paths, and its extraction into a
// fresh folder writes exactly the listed entries there (regular files and folders, nothing else),
// leaves nothing beside it, and a failed extraction leaves nothing at all.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.hpp"
#include "qv/archive/entry_path.hpp"
#include "qv/archive/extract.hpp"
#include "qv/archive/package.hpp"
#include "qv/archive/zip/zip_reader.hpp"
#include "qv/platform/crypto/hex.hpp"
#include "qv/platform/crypto/sha256.hpp"

namespace fs = std::filesystem;
namespace archive = qv::archive;
using qv::fuzz::require;

namespace {

const qv::fuzz::ScratchFolder& scratch() {
  static const qv::fuzz::ScratchFolder folder("zip");
  return folder;
}

void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  require(static_cast<bool>(out), "cannot write the package file");
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The whole decompressed data of an entry, or nothing when its stream fails.
std::optional<std::string> entry_data(const archive::OpenedPackage& package, std::size_t index) {
  auto stream = package.open_entry(index);
  if (!stream) return std::nullopt;
  std::string out;
  std::vector<std::byte> buffer(16384);
  for (;;) {
    auto n = stream->read(buffer);
    if (!n) return std::nullopt;
    if (*n == 0) return out;
    out.append(reinterpret_cast<const char*>(buffer.data()), *n);
  }
}

// Every name directly inside `folder`.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path& base = scratch().path();
  const fs::path package_file = base / "package.zip";
  // Two folder levels between the scratch folder and the destination's parent, each checked.
  const fs::path outer = base / "outer";
  const fs::path inner = outer / "inner";
  const fs::path run = inner / "run";
  const fs::path dest = run / "dest";
  write_file(package_file, std::string_view(reinterpret_cast<const char*>(data), size));

  auto package = archive::open_package_archive(package_file, archive::standard_limits());
  if (!package) {
    require(!package.error().message().empty(), "a refused package gives no message");
    return 0;
  }

  // The listing: safe paths, each once, sizes within the limits.
  std::set<std::string> listed;
  std::uint64_t declared = 0;
  for (const auto& entry : package->entries()) {
    auto checked = archive::check_entry_path(entry.path);
    require(checked.has_value() && *checked == entry.path, "a listed path is not a safe entry path");
    require(listed.insert(entry.path).second, "a path is listed twice");
    if (!entry.is_dir) declared += entry.size;
  }
  require(package->entries().size() <= archive::standard_limits().max_entries, "too many entries accepted");
  require(declared <= archive::standard_limits().max_expanded_bytes, "expanded size over the limit accepted");
  (void)archive::read_manifest_entry(*package);

  fs::create_directories(run);
  auto extracted = archive::extract_package(*package, dest, nullptr);
  // Nothing beside the destination or above it, whatever the outcome.
  require(names_in(base) == std::set<std::string>{"outer", "package.zip"}, "extraction wrote outside its folder");
  require(names_in(outer) == std::set<std::string>{"inner"}, "extraction wrote outside its folder");
  require(names_in(inner) == std::set<std::string>{"run"}, "extraction wrote outside its folder");
  if (!extracted) {
    require(!extracted.error().message().empty(), "a failed extraction gives no message");
    require(names_in(run).empty(), "a failed extraction left something behind");
    qv::fuzz::ScratchFolder::remove_all(outer);
    return 0;
  }
  require(names_in(run) == std::set<std::string>{"dest"}, "extraction left something beside the destination");

  // Exactly the listed entries, as regular files and folders, with the listed sizes and the data
  // the reader gives for them.
  std::set<std::string> files;
  for (const auto& f : extracted->files) files.insert(f.path);
  require(files.size() == extracted->files.size(), "a file is reported twice");
  std::set<std::string> seen_files;
  for (auto it = fs::recursive_directory_iterator(dest); it != fs::recursive_directory_iterator(); ++it) {
    const auto status = it->symlink_status();
    const std::string rel = it->path().lexically_relative(dest).generic_string();
    if (fs::is_directory(status)) continue;
    require(fs::is_regular_file(status), "extraction made a link or a special file");
    require(files.contains(rel), "extraction wrote a file it does not report");
    seen_files.insert(rel);
  }
  require(seen_files == files, "a reported file is missing");
  for (const auto& entry : package->entries()) {
    const fs::path at = dest / entry.path;
    if (entry.is_dir) {
      require(fs::is_directory(fs::symlink_status(at)), "a folder entry was not made");
      continue;
    }
    require(files.contains(entry.path), "a file entry was not extracted");
    const std::string bytes = read_file(at);
    require(bytes.size() == entry.size, "an extracted file differs from its declared size");
    auto expected = entry_data(*package, entry.index);
    require(expected.has_value() && *expected == bytes, "an extracted file differs from the entry's data");
  }
  for (const auto& f : extracted->files) {
    require(f.sha256 == qv::platform::hex_encode(qv::platform::sha256(read_file(dest / f.path))),
            "a reported digest does not match the file");
  }
  qv::fuzz::ScratchFolder::remove_all(outer);
  return 0;
}
