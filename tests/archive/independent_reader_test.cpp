// The package reader against independent ZIP readers: generated archives and thousands of damaged
// copies of them (cut short, bits flipped, every header field changed, records reordered, bytes
// put before or taken from the front) are read by Python's zipfile and by the package reader, which
// opens and extracts them as an install does. For each, both read the same entries with the same
// bytes, or the package reader refuses. A refusal of an archive Python reads is fine when one of the
// package rules refuses it (unsafe names, collisions, overlaps, links, limits ...), or when `unzip -t`
// finds it damaged as well; anything else is a difference. The archives that once showed a
// difference are kept in tests/data/archive/reader_differences and also seed the ZIP fuzzer.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include "qv/archive/extract.hpp"
#include "qv/archive/package.hpp"
#include "qv/platform/crypto/hex.hpp"
#include "support/raw_zip.hpp"
#include "../support/test_data_dir.hpp"

namespace qv::archive {
namespace {

namespace fs = std::filesystem;
using testing::build_raw_zip;
using testing::RawEntry;
using testing::RawZipLayout;
using testing::RawZipOptions;
using testing::TempDir;
using testing::write_file;

const fs::path kReader = qv::testing::test_data_dir().parent_path() / "archive" / "independent_zip_reader.py";
const fs::path kKept = qv::testing::test_data_dir() / "archive" / "reader_differences";

struct Sample {
  std::string label;
  std::string bytes;
};

// One reader's answer: the entries ("d|f <name hex> <size> <sha256>") or a refusal.
struct Answer {
  bool ok = false;
  std::string refusal;
  bool by_rule = false;  // the package reader refused by one of its rules, not as a damaged ZIP
  std::vector<std::string> entries;
};

std::string sha256_of_nothing() { return "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"; }

// The package reader as an install reads a package: opened, then extracted whole.
Answer read_with_package_reader(const fs::path& file, const fs::path& scratch) {
  Answer answer;
  auto refuse = [&](const ArchiveError& error) {
    answer.refusal = error.message();
    answer.by_rule = !error.is<archive_error::InvalidZip>() && !error.is<archive_error::Io>();
    return answer;
  };
  auto package = open_package_archive(file, standard_limits());
  if (!package) return refuse(package.error());
  const fs::path out = scratch / "out";
  auto extracted = extract_package(*package, out, nullptr);
  if (!extracted) return refuse(extracted.error());
  std::map<std::string, const ExtractedFile*> files;
  for (const auto& f : extracted->files) files.emplace(f.path, &f);
  for (const auto& entry : package->entries()) {
    const std::string name = entry.is_dir ? entry.path + "/" : entry.path;
    const std::string hex = platform::hex_encode(std::string_view(name));
    if (entry.is_dir) {
      answer.entries.push_back(fmt::format("d {} 0 {}", hex, sha256_of_nothing()));
    } else {
      const ExtractedFile& f = *files.at(entry.path);
      answer.entries.push_back(fmt::format("f {} {} {}", hex, f.size, f.sha256));
    }
  }
  answer.ok = true;
  EXPECT_FALSE(remove_folder_tree(out));
  return answer;
}

// Runs the independent reader over the files, one answer per file, in order.
std::vector<Answer> read_independently(const std::vector<fs::path>& files, const fs::path& scratch,
                                       std::string_view mode = "") {
  const fs::path list = scratch / "files.txt";
  std::string text;
  for (const auto& f : files) text += f.string() + "\n";
  write_file(list, text);
  const std::string command = fmt::format("'{}' '{}' {} < '{}'", QV_PYTHON3, kReader.string(), mode, list.string());
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::string output;
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  if (::pclose(pipe) != 0) return {};
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < output.size();) {
    const std::size_t end = output.find('\n', at);
    lines.push_back(output.substr(at, end - at));
    at = end == std::string::npos ? output.size() : end + 1;
  }
  std::vector<Answer> answers;
  for (std::size_t i = 0; i < lines.size();) {
    Answer a;
    const std::string& head = lines[i++];
    if (head.starts_with("err ")) {
      a.refusal = head.substr(4);
    } else if (head == "ok") {
      a.ok = true;
    } else if (head.starts_with("ok ")) {
      a.ok = true;
      const std::size_t n = std::stoul(head.substr(3));
      for (std::size_t k = 0; k < n && i < lines.size(); ++k) a.entries.push_back(lines[i++]);
    } else {
      ADD_FAILURE() << "the independent reader answered: " << head;
      return {};
    }
    answers.push_back(std::move(a));
  }
  EXPECT_EQ(answers.size(), files.size()) << "the independent reader did not answer for every file";
  return answers;
}

struct Difference {
  std::string label;
  std::string python;
  std::string ours;
};

std::string shown(const Answer& a) {
  return a.ok ? fmt::format("reads {} entries", a.entries.size()) : "refuses: " + a.refusal;
}

// Every sample read by both; the differences, with each side's answer.
std::vector<Difference> compare(const std::vector<Sample>& samples, const TempDir& dir) {
  std::vector<fs::path> files;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    files.push_back(dir / fmt::format("s{}.zip", i));
    write_file(files.back(), samples[i].bytes);
  }
  const auto python = read_independently(files, dir.path());
  if (python.size() != samples.size()) return {{"(all)", "the independent reader failed", ""}};
  std::vector<Answer> ours;
  ours.reserve(samples.size());
  for (const auto& f : files) ours.push_back(read_with_package_reader(f, dir.path()));

  // Refusals of what Python reads, not explained by a package rule: does unzip read them?
  std::vector<std::size_t> disputed;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (python[i].ok && !ours[i].ok && !ours[i].by_rule) disputed.push_back(i);
  }
  std::vector<fs::path> disputed_files;
  for (const std::size_t i : disputed) disputed_files.push_back(files[i]);
  const auto unzip = disputed.empty() ? std::vector<Answer>{} : read_independently(disputed_files, dir.path(), "unzip");
  std::set<std::size_t> damaged_for_unzip;
  for (std::size_t k = 0; k < unzip.size(); ++k) {
    if (!unzip[k].ok) damaged_for_unzip.insert(disputed[k]);
  }

  std::vector<Difference> out;
  const char* keep = std::getenv("QV_ZIP_DIFFERENCES_OUT");  // where to copy the differing archives
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const Answer& p = python[i];
    const Answer& o = ours[i];
    bool differs = false;
    if (o.ok) {
      differs = !p.ok || p.entries != o.entries;
    } else if (p.ok && !o.by_rule) {
      differs = !damaged_for_unzip.contains(i);
    }
    if (!differs) continue;
    out.push_back({samples[i].label, shown(p), shown(o)});
    if (keep != nullptr) {
      std::string name = samples[i].label;
      for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') c = '-';
      }
      write_file(fs::path(keep) / (name + ".zip"), samples[i].bytes);
    }
  }
  return out;
}

std::string report(const std::vector<Difference>& differences) {
  std::string s;
  for (std::size_t i = 0; i < differences.size() && i < 60; ++i) {
    const auto& d = differences[i];
    s += fmt::format("\n  {}\n    Python {}; the package reader {}", d.label, d.python, d.ours);
  }
  if (differences.size() > 60) s += fmt::format("\n  ... and {} more", differences.size() - 60);
  return s;
}

// ---------------------------------------------------------------------------------------------
// The archives and their mutations

struct Base {
  std::string name;
  std::vector<RawEntry> entries;
  RawZipOptions options;
};

template <class F>
RawZipOptions options(F set) {
  RawZipOptions o;
  set(o);
  return o;
}

std::vector<Base> bases() {
  RawEntry utf8 = RawEntry::file("data/caf\xC3\xA9.txt", "caf\xC3\xA9 au lait");
  RawEntry stored = RawEntry::file("data/b.bin", std::string(300, 'b'), 0);
  const std::vector<RawEntry> plain = {RawEntry::file("quorvel.json", R"({"id":"ab/cd"})"), RawEntry::dir("data/"),
                                       RawEntry::file("data/a.txt", "hello hello hello"), stored, utf8};

  std::vector<RawEntry> zip64 = plain;
  for (auto& e : zip64) e.zip64 = true;

  std::vector<RawEntry> described = plain;
  for (std::size_t i = 0; i < described.size(); ++i) {
    described[i].data_descriptor = true;
    described[i].descriptor_signature = i % 2 == 0;
  }
  std::vector<RawEntry> described64 = {RawEntry::file("a.txt", "zip64 with a descriptor"), stored};
  for (auto& e : described64) {
    e.zip64 = true;
    e.data_descriptor = true;
  }

  // Extended timestamps in both headers, comments on entries and on the archive.
  std::vector<RawEntry> commented = plain;
  for (auto& e : commented) {
    e.local_extra = std::string("\x55\x54\x05\x00\x03\x10\x20\x30\x40", 9);
    e.central_extra = std::string("\x55\x54\x05\x00\x03\x10\x20\x30\x40", 9);
    e.comment = "about " + e.name;
  }

  return {
      {"plain", plain, {}},
      {"zip64", zip64, RawZipOptions::with_zip64_end()},
      {"descriptor", described, {}},
      {"descriptor-zip64", described64, RawZipOptions::with_zip64_end()},
      {"commented", commented, options([](RawZipOptions& o) { o.comment = "an archive comment"; })},
      {"prefixed", {plain[0], plain[2]}, options([](RawZipOptions& o) { o.prefix = std::string(64, '\x7f'); })},
      {"reordered", plain, options([](RawZipOptions& o) { o.central_order = {4, 2, 0, 3, 1}; })},
      {"empty", {}, {}},
  };
}

struct FieldSpot {
  std::string name;
  std::size_t at;
  int width;
};

std::uint64_t get_le(const std::string& s, std::size_t at, int width) {
  std::uint64_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
  return v;
}
void set_le(std::string& s, std::size_t at, int width, std::uint64_t v) {
  for (int i = 0; i < width; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Every header field of every record the layout names.
std::vector<FieldSpot> fields_of(const std::string& bytes, const RawZipLayout& layout) {
  std::vector<FieldSpot> spots;
  auto add = [&](std::string record, std::size_t base, std::initializer_list<std::tuple<const char*, int, int>> list) {
    for (const auto& [name, offset, width] : list) spots.push_back({record + "." + name, base + offset, width});
  };
  std::set<std::size_t> locals(layout.local_headers.begin(), layout.local_headers.end());
  int k = 0;
  for (const std::size_t at : locals) {
    add(fmt::format("local{}", k++), at,
        {{"signature", 0, 4}, {"version", 4, 2}, {"flags", 6, 2}, {"method", 8, 2}, {"crc", 14, 4},
         {"csize", 18, 4}, {"size", 22, 4}, {"name_length", 26, 2}, {"extra_length", 28, 2}});
  }
  for (std::size_t i = 0; i < layout.central_records.size(); ++i) {
    const std::size_t at = layout.central_records[i];
    const std::string record = fmt::format("central{}", i);
    add(record, at,
        {{"signature", 0, 4}, {"made_by", 4, 2}, {"version_needed", 6, 2}, {"flags", 8, 2}, {"method", 10, 2},
         {"crc", 16, 4}, {"csize", 20, 4}, {"size", 24, 4}, {"name_length", 28, 2}, {"extra_length", 30, 2},
         {"comment_length", 32, 2}, {"disk", 34, 2}, {"external", 38, 4}, {"offset", 42, 4}});
    // The first extra field's header, when there is one.
    const std::size_t name_len = get_le(bytes, at + 28, 2);
    if (get_le(bytes, at + 30, 2) >= 4) {
      add(record, at + 46 + name_len, {{"extra0.id", 0, 2}, {"extra0.size", 2, 2}});
    }
  }
  if (layout.zip64_end) {
    add("zip64_end", *layout.zip64_end,
        {{"signature", 0, 4}, {"record_size", 4, 8}, {"disk", 16, 4}, {"cd_disk", 20, 4}, {"disk_count", 24, 8},
         {"count", 32, 8}, {"cd_size", 40, 8}, {"cd_offset", 48, 8}});
  }
  if (layout.zip64_locator) {
    add("zip64_locator", *layout.zip64_locator, {{"signature", 0, 4}, {"disk", 4, 4}, {"offset", 8, 8}, {"disks", 16, 4}});
  }
  add("end", layout.end_record,
      {{"signature", 0, 4}, {"disk", 4, 2}, {"cd_disk", 6, 2}, {"disk_count", 8, 2}, {"count", 10, 2},
       {"cd_size", 12, 4}, {"cd_offset", 16, 4}, {"comment_length", 20, 2}});
  return spots;
}

std::vector<Sample> mutations_of(const Base& base, std::mt19937& rng) {
  RawZipLayout layout;
  const std::string original = build_raw_zip(base.entries, base.options, &layout);
  std::vector<Sample> out;
  auto add = [&](std::string what, std::string bytes) { out.push_back({base.name + ": " + what, std::move(bytes)}); };
  add("as built", original);

  // Cut short: at every byte from the central directory on, every 11th before it.
  for (std::size_t n = 0; n < original.size(); n += n + 8 >= layout.central_directory ? 1 : 11) {
    add(fmt::format("cut to {} bytes", n), original.substr(0, n));
  }

  // Every header field set to telling values.
  for (const auto& spot : fields_of(original, layout)) {
    const std::uint64_t mask = spot.width == 8 ? ~0ull : (1ull << (8 * spot.width)) - 1;
    const std::uint64_t v = get_le(original, spot.at, spot.width);
    for (const std::uint64_t to : std::initializer_list<std::uint64_t>{0, 1, mask, v + 1, v - 1, v + 9, v - 9, v ^ (mask >> 1) ^ (mask >> 2)}) {
      std::string bytes = original;
      set_le(bytes, spot.at, spot.width, to & mask);
      add(fmt::format("{} {} -> {}", spot.name, v, to & mask), std::move(bytes));
    }
  }

  // Single bit flips, and runs of zeros or 0xFF bytes, at random places.
  if (!original.empty()) {
    for (int k = 0; k < 120; ++k) {
      std::string bytes = original;
      const std::size_t at = rng() % bytes.size();
      const int bit = static_cast<int>(rng() % 8);
      bytes[at] = static_cast<char>(bytes[at] ^ (1 << bit));
      add(fmt::format("bit {} of byte {} flipped", bit, at), std::move(bytes));
    }
    for (int k = 0; k < 40; ++k) {
      std::string bytes = original;
      const std::size_t at = rng() % bytes.size();
      const std::size_t len = std::min<std::size_t>(1 + rng() % 6, bytes.size() - at);
      const char fill = k % 2 == 0 ? '\0' : '\xFF';
      std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), len, fill);
      add(fmt::format("{} bytes from {} set to {:#x}", len, at, static_cast<unsigned char>(fill)), std::move(bytes));
    }
  }

  // Records reordered: neighbouring central directory records, or neighbouring local entries
  // (the directory's offsets then point at the other entry).
  std::vector<std::size_t> cd_starts = layout.central_records;
  std::sort(cd_starts.begin(), cd_starts.end());
  const std::size_t cd_end = layout.zip64_end.value_or(layout.end_record);
  for (std::size_t i = 0; i + 1 < cd_starts.size(); ++i) {
    const std::size_t a = cd_starts[i], b = cd_starts[i + 1], c = i + 2 < cd_starts.size() ? cd_starts[i + 2] : cd_end;
    add(fmt::format("central records {} and {} swapped", i, i + 1),
        original.substr(0, a) + original.substr(b, c - b) + original.substr(a, b - a) + original.substr(c));
  }
  std::vector<std::pair<std::size_t, std::size_t>> blocks;  // [local header, data end) in file order
  for (std::size_t i = 0; i < layout.local_headers.size(); ++i) blocks.emplace_back(layout.local_headers[i], layout.data_ends[i]);
  std::sort(blocks.begin(), blocks.end());
  blocks.erase(std::unique(blocks.begin(), blocks.end()), blocks.end());
  for (std::size_t i = 0; i + 1 < blocks.size(); ++i) {
    const auto [a, a_end] = blocks[i];
    const auto [b, b_end] = blocks[i + 1];
    if (a_end != b) continue;
    add(fmt::format("local entries {} and {} swapped", i, i + 1),
        original.substr(0, a) + original.substr(b, b_end - b) + original.substr(a, a_end - a) + original.substr(b_end));
  }

  // Bytes put before the archive (its offsets unchanged), or taken from its front.
  for (const std::size_t n : {1, 4, 100}) {
    add(fmt::format("{} bytes put before it", n), std::string(n, 'x') + original);
    if (n < layout.central_directory) add(fmt::format("{} bytes taken from its front", n), original.substr(n));
  }
  return out;
}

// Hand-made cases: the end record's claims against a directory that is not there, and extra
// fields that overrun their area.
std::vector<Sample> crafted() {
  std::vector<Sample> out;
  const std::vector<RawEntry> two = {RawEntry::file("a.txt", "first file"), RawEntry::file("b.txt", "second file")};
  RawZipLayout layout;
  const std::string original = build_raw_zip(two, {}, &layout);
  const std::size_t end = layout.end_record;
  auto with = [&](std::string bytes, std::initializer_list<std::pair<std::size_t, std::uint64_t>> sets, int width) {
    for (const auto& [at, v] : sets) set_le(bytes, at, width, v);
    return bytes;
  };
  // No entries claimed, the directory cut short.
  for (const std::size_t cut : {1, 10, 46, 60}) {
    std::string cut_short = build_raw_zip(two, RawZipOptions::cut(cut), &layout);
    out.push_back({fmt::format("no entries claimed, directory cut by {}", cut),
                   with(cut_short, {{layout.end_record + 8, 0}, {layout.end_record + 10, 0}}, 2)});
  }
  out.push_back({"no entries claimed over a whole directory", with(original, {{end + 8, 0}, {end + 10, 0}}, 2)});
  out.push_back({"no entries claimed, directory size past its end",
                 with(with(original, {{end + 8, 0}, {end + 10, 0}}, 2), {{end + 12, 5000}}, 4)});
  out.push_back({"no entries claimed, directory offset elsewhere",
                 with(with(original, {{end + 8, 0}, {end + 10, 0}}, 2), {{end + 16, 7}}, 4)});
  out.push_back({"no entries claimed, no size, offset elsewhere",
                 with(with(original, {{end + 8, 0}, {end + 10, 0}}, 2), {{end + 12, 0}, {end + 16, 7}}, 4)});
  out.push_back({"no entries claimed, no size, offset past the file",
                 with(with(original, {{end + 8, 0}, {end + 10, 0}}, 2), {{end + 12, 0}, {end + 16, 1u << 20}}, 4)});

  out.push_back({"no entries claimed, directory cut short to the size recorded",
                 [&] {
                   std::string cut_short = build_raw_zip(two, RawZipOptions::cut(20), &layout);
                   set_le(cut_short, layout.end_record + 8, 2, 0);
                   set_le(cut_short, layout.end_record + 10, 2, 0);
                   set_le(cut_short, layout.end_record + 12, 4, layout.end_record - layout.central_directory);
                   return cut_short;
                 }()});
  // Flags no reader here knows how to read: patched data, strong encryption.
  for (const std::uint16_t flag : {0x20, 0x40}) {
    std::string flagged = original;
    set_le(flagged, layout.central_records[0] + 8, 2, flag);
    set_le(flagged, layout.local_headers[0] + 6, 2, flag);
    out.push_back({fmt::format("flag {:#x} on the first entry", flag), flagged});
  }

  // Extra fields that run past the entry's extra area.
  auto overrun = [&](std::string label, std::string central, std::string local) {
    RawEntry e = RawEntry::file("a.txt", "some text");
    e.central_extra = std::move(central);
    e.local_extra = std::move(local);
    out.push_back({std::move(label), build_raw_zip({e})});
  };
  overrun("central extra field longer than its area", std::string("\x55\x54\x09\x00\x01\x02", 6), "");
  overrun("second central extra field longer than its area", std::string("\x55\x54\x01\x00\x03\x0a\x00\x08\x00\x01", 10), "");
  overrun("central extra field with one byte too many declared", std::string("\x0a\x00\x05\x00\x01\x02\x03\x04", 8), "");
  overrun("central extra area with a header cut short", std::string("\x55\x54\x00\x00\x0a\x00", 6), "");
  overrun("local extra field longer than its area", "", std::string("\x55\x54\x09\x00\x01\x02", 6));
  RawEntry z = RawEntry::file("big.txt", "zip64 text");
  z.zip64 = true;
  std::string cut64 = build_raw_zip({z}, {}, &layout);
  set_le(cut64, layout.central_records[0] + 46 + 7 + 2, 2, 16);  // the ZIP64 field loses its offset
  out.push_back({"ZIP64 extra field without the offset it must give", cut64});
  return out;
}

std::vector<Sample> generated() {
  std::mt19937 rng(20240611);
  std::vector<Sample> all;
  for (const auto& base : bases()) {
    auto m = mutations_of(base, rng);
    all.insert(all.end(), std::make_move_iterator(m.begin()), std::make_move_iterator(m.end()));
  }
  auto c = crafted();
  all.insert(all.end(), std::make_move_iterator(c.begin()), std::make_move_iterator(c.end()));
  // One sample per distinct file.
  std::set<std::string> seen;
  std::vector<Sample> unique;
  for (auto& s : all) {
    if (seen.insert(s.bytes).second) unique.push_back(std::move(s));
  }
  return unique;
}

// Thousands of small extractions, each moved into place durably: in memory where the system offers a
// folder there.
fs::path scratch_base() {
  std::error_code ec;
  return std::getenv("TMPDIR") == nullptr && fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm")
                                                                              : fs::temp_directory_path();
}

bool have_python() { return fs::path(QV_PYTHON3).is_absolute() && fs::exists(QV_PYTHON3); }

TEST(IndependentReader, GeneratedArchivesAndTheirMutationsReadAsPythonReadsThem) {
  if (!have_python()) GTEST_SKIP() << "python3 is not installed";
  TempDir dir(scratch_base());
  const auto samples = generated();
  const auto differences = compare(samples, dir);
  EXPECT_TRUE(differences.empty()) << differences.size() << " of " << samples.size()
                                   << " archives read differently:" << report(differences);
}

// Each kept archive, as the package reader answers it now; the independent readers agree.
TEST(IndependentReader, KeptArchivesThatOnceReadDifferently) {
  const std::map<std::string, std::string> expected = {
      {"bytes-before-the-archive.zip",
       "reads 5 entries"},
      {"central-extra-field-past-its-area.zip",
       "refuses: not a valid ZIP archive: extra field 0x5455 of entry 0 runs past the end of the entry's extra fields"},
      {"deflate-data-one-byte-short.zip",
       "reads 5 entries"},
      {"descriptor-after-deflate-data-one-byte-short.zip",
       "reads 5 entries"},
      {"directory-on-disk-1.zip",
       "reads 5 entries"},
      {"end-record-comment-past-the-file.zip",
       "reads 5 entries"},
      {"entry-on-disk-1.zip",
       "reads 5 entries"},
      {"folder-with-a-crc.zip",
       "refuses: not a valid ZIP archive: entry 1 holds no data but gives a CRC-32 of 00000001"},
      {"last-name-past-the-directory.zip",
       "reads 5 entries"},
      {"last-record-shorter-than-the-directory.zip",
       "refuses: not a valid ZIP archive: central directory is truncated"},
      {"local-header-name-not-utf8.zip",
       "refuses: not a valid ZIP archive: the local header of entry 4 names another file than the central directory"},
      {"local-header-with-a-shorter-name.zip",
       "refuses: not a valid ZIP archive: the local header of entry 1 names another file than the central directory"},
      {"no-entries-claimed-directory-cut-short.zip",
       "refuses: not a valid ZIP archive: central directory is truncated"},
      {"no-entries-claimed-offset-elsewhere.zip",
       "refuses: not a valid ZIP archive: the end of the central directory counts 0 entries, the directory holds 2"},
      {"no-entries-claimed-over-a-whole-directory.zip",
       "refuses: not a valid ZIP archive: the end of the central directory counts 0 entries, the directory holds 2"},
      {"patched-data-flag.zip",
       "refuses: not a valid ZIP archive: entry 0 holds patched data"},
      {"second-central-extra-field-past-its-area.zip",
       "refuses: not a valid ZIP archive: extra field 0x000a of entry 0 runs past the end of the entry's extra fields"},
      {"size-ffffffff-without-zip64-field.zip",
       "refuses: entry `quorvel.json` has a compression ratio of 268435455:1; the limit is 200:1"},
      {"strong-encryption-flag.zip",
       "refuses: entry `a.txt` is encrypted; encrypted packages are not allowed"},
      {"version-needed-25.5.zip",
       "refuses: not a valid ZIP archive: entry 0 needs version 25.5 of the ZIP format"},
      {"zip64-descriptors-one-entry-on-this-disk.zip",
       "reads 2 entries"},
      {"zip64-locator-pointing-elsewhere.zip",
       "reads 5 entries"},
  };
  std::vector<Sample> kept;
  for (const auto& file : fs::directory_iterator(kKept)) {
    kept.push_back({file.path().filename().string(), testing::read_file(file.path())});
  }
  std::sort(kept.begin(), kept.end(), [](const Sample& a, const Sample& b) { return a.label < b.label; });
  TempDir dir(scratch_base());
  std::map<std::string, std::string> answered;
  for (const auto& sample : kept) {
    write_file(dir / "kept.zip", sample.bytes);
    answered[sample.label] = shown(read_with_package_reader(dir / "kept.zip", dir.path()));
  }
  EXPECT_EQ(answered, expected);
  if (!have_python()) GTEST_SKIP() << "python3 is not installed";
  const auto differences = compare(kept, dir);
  EXPECT_TRUE(differences.empty()) << report(differences);
}

}  // namespace
}  // namespace qv::archive
