#include "qv/archive/writer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>
#include <cstdlib>
#include <string>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

#include "qv/archive/extract.hpp"
#include "qv/archive/package.hpp"
#include "support/raw_zip.hpp"

namespace qv::archive {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

bool have_tool(const char* name) { return std::system(fmt::format("command -v {} >/dev/null 2>&1", name).c_str()) == 0; }

// Confines the calling thread, and the threads it starts, to `count` of the processors it may run
// on (fewer when it has fewer), as a process started on that many processors is: the writer then
// reads and compresses on that many workers. The earlier set comes back at the end of the scope.
class ProcessorLimit {
 public:
  explicit ProcessorLimit(unsigned count) {
    CPU_ZERO(&before_);
    ::sched_getaffinity(0, sizeof before_, &before_);
    cpu_set_t limited;
    CPU_ZERO(&limited);
    for (int cpu = 0; cpu < CPU_SETSIZE && granted_ < count; ++cpu) {
      if (!CPU_ISSET(cpu, &before_)) continue;
      CPU_SET(cpu, &limited);
      ++granted_;
    }
    ::sched_setaffinity(0, sizeof limited, &limited);
  }
  ~ProcessorLimit() { ::sched_setaffinity(0, sizeof before_, &before_); }
  ProcessorLimit(const ProcessorLimit&) = delete;
  ProcessorLimit& operator=(const ProcessorLimit&) = delete;
  unsigned granted() const { return granted_; }

 private:
  cpu_set_t before_;
  unsigned granted_ = 0;
};

// `unzip -t` accepts the archive.
bool unzip_accepts(const std::filesystem::path& zip) {
  return std::system(fmt::format("unzip -tqq '{}' >/dev/null 2>&1", zip.string()).c_str()) == 0;
}

std::string shell(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
  }
  return out;
}

class Writer : public ::testing::Test {
 protected:
  std::vector<WriterEntry> sample() {
    write_file(src_ / "b.txt", "bee bee bee bee");
    std::filesystem::create_directories(src_ / "A");
    write_file(src_ / "A/x.txt", "ex");
    write_file(src_ / "Icon.PNG", std::string(5000, 'p'));
    write_file(src_ / "empty.dll", "");
    return {{"b.txt", FileSource{src_ / "b.txt"}},
            {"A/x.txt", FileSource{src_ / "A/x.txt"}},
            {"Icon.PNG", FileSource{src_ / "Icon.PNG"}},
            {"empty.dll", FileSource{src_ / "empty.dll"}},
            {"textures.zip/readme", BytesSource{std::string(3000, 'r')}}};
  }
  std::vector<std::string> names_in(const std::filesystem::path& pkg) {
    auto opened = open_package_archive(pkg, standard_limits());
    EXPECT_TRUE(opened) << opened.error().message();
    std::vector<std::string> names;
    if (opened) {
      for (const auto& e : opened->entries()) names.push_back(e.path);
    }
    return names;
  }
  TempDir src_;
  TempDir out_;
};

TEST(EntryOptions, MethodByExtensionAndSize) {
  EXPECT_EQ(entry_options_for("a/b.png", 10).method, zip::Method::Stored);
  EXPECT_EQ(entry_options_for("a/B.PNG", 10).method, zip::Method::Stored);
  EXPECT_EQ(entry_options_for("x.json", 0).method, zip::Method::Stored);
  EXPECT_EQ(entry_options_for("x.json", 10).method, zip::Method::Deflated);
  EXPECT_EQ(entry_options_for("plugin.dll", 10).method, zip::Method::Deflated);
  EXPECT_EQ(entry_options_for("textures.zip/readme", 10).method, zip::Method::Deflated);
  EXPECT_EQ(entry_options_for("noext", 10).method, zip::Method::Deflated);
  const auto s = entry_options_for("x.txt", 0xFFFFFFFEull);
  EXPECT_FALSE(s.large_file);
  EXPECT_EQ(s.deflate_level, 6);
  EXPECT_EQ(s.unix_mode, 0100644u);
  EXPECT_EQ(s.dos_date, 0x21);
  EXPECT_EQ(s.dos_time, 0);
  EXPECT_TRUE(entry_options_for("x.txt", 0xFFFFFFFFull).large_file);
}

TEST_F(Writer, WritesSortedReproduciblePackagesTheReaderAccepts) {
  int progress_calls = 0;
  WriteOptions options;
  options.progress = [&](std::uint64_t i, std::uint64_t n) {
    ++progress_calls;
    EXPECT_EQ(n, 6u);
    EXPECT_EQ(i, static_cast<std::uint64_t>(progress_calls));
  };
  const auto first = write_package("{\"id\":\"a/b\"}", sample(), out_ / "one.qorv", options);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(first->files_count, 6u);
  EXPECT_EQ(first->uncompressed_bytes, 15u + 2 + 5000 + 0 + 3000 + 12);
  EXPECT_EQ(progress_calls, 6);
  EXPECT_EQ(names_in(out_ / "one.qorv"),
            (std::vector<std::string>{"A/x.txt", "Icon.PNG", "b.txt", "empty.dll", "quorvel.json", "textures.zip/readme"}));
  EXPECT_EQ(first->hashes, hash_file_with_progress(out_ / "one.qorv", nullptr).value());

  const auto second = write_package("{\"id\":\"a/b\"}", sample(), out_ / "sub" / "two.qorv", {});
  ASSERT_TRUE(second);
  EXPECT_EQ(read_file(out_ / "one.qorv"), read_file(out_ / "sub/two.qorv"));
  EXPECT_EQ(first->hashes, second->hashes);
  EXPECT_EQ(out_.list(), (std::vector<std::string>{"one.qorv", "sub"})) << "no temporary file is left";

  auto opened = open_package_archive(out_ / "one.qorv", standard_limits());
  ASSERT_TRUE(opened);
  EXPECT_EQ(read_manifest_entry(*opened).value(), "{\"id\":\"a/b\"}");

  if (!have_tool("unzip") || !have_tool("zipinfo")) GTEST_SKIP() << "unzip/zipinfo not installed";
  EXPECT_TRUE(unzip_accepts(out_ / "one.qorv"));
  const std::string listing = shell(fmt::format("zipinfo '{}'", (out_ / "one.qorv").string()));
  for (const char* name : {"A/x.txt", "Icon.PNG", "b.txt", "quorvel.json"}) {
    const auto line_start = listing.find(std::string(" ") + name + "\n");
    ASSERT_NE(line_start, std::string::npos) << listing;
    const auto begin = listing.rfind('\n', line_start) + 1;
    const std::string line = listing.substr(begin, line_start - begin);
    EXPECT_TRUE(line.starts_with("-rw-r--r--")) << line;
    EXPECT_NE(line.find("80-Jan-01 00:00"), std::string::npos) << line;
    EXPECT_NE(line.find(std::string(name) == "Icon.PNG" ? " stor " : " defN "), std::string::npos) << line;
  }
}

TEST_F(Writer, RefusesCollidingAndUnsafePathsBeforeWriting) {
  auto error_of = [&](std::vector<WriterEntry> entries) {
    const auto r = write_package("{}", std::move(entries), out_ / "p.qorv", {});
    return r ? std::string("<written>") : r.error().message();
  };
  EXPECT_EQ(error_of({{"Data/x.bin", BytesSource{"1"}}, {"data/x.bin", BytesSource{"2"}}}),
            "entries `Data/x.bin` and `data/x.bin` collide (paths are case-insensitively equal)");
  EXPECT_EQ(error_of({{"Quorvel.json", BytesSource{"1"}}}),
            "entries `quorvel.json` and `Quorvel.json` collide (paths are case-insensitively equal)");
  EXPECT_EQ(error_of({{"a", BytesSource{"1"}}, {"A/b", BytesSource{"2"}}}),
            "entries `a` and `A/b` collide (paths are case-insensitively equal)");
  EXPECT_EQ(error_of({{"../x", BytesSource{"1"}}}), "unsafe entry path `../x`: path contains `..`");
  EXPECT_EQ(error_of({{"folder/", BytesSource{""}}}), "invalid input: folder/ names a folder; only files are packaged");
  EXPECT_TRUE(out_.list().empty());
}

TEST_F(Writer, FailuresKeepThePreviousPackageAndLeaveNoTemporaryFile) {
  const auto dest = out_ / "p.qorv";
  ASSERT_TRUE(write_package("{}", {{"a.txt", BytesSource{"old"}}}, dest, {}));
  const std::string previous = read_file(dest);

  // A source whose size changes while it is read (the size the system reports is 0).
  auto changed = write_package("{}", {{"status.txt", FileSource{"/proc/self/status"}}}, dest, {});
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().message(), "invalid input: /proc/self/status changed while packaging");

  // Compression the reader would refuse is refused here.
  auto ratio = write_package("{}", {{"zeros.bin", BytesSource{std::string(2 * kMiB, '\0')}}}, dest, {});
  ASSERT_FALSE(ratio);
  EXPECT_TRUE(ratio.error().message().starts_with("invalid input: zeros.bin compresses at ")) << ratio.error().message();

  std::atomic<bool> cancel{false};
  WriteOptions options;
  options.cancel = &cancel;
  options.progress = [&](std::uint64_t, std::uint64_t) { cancel = true; };
  auto cancelled = write_package("{}", {{"a.txt", BytesSource{"1"}}, {"b.txt", BytesSource{"2"}}}, dest, options);
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(cancelled.error().is<archive_error::Cancelled>());

  auto missing = write_package("{}", {{"m.txt", FileSource{src_ / "missing"}}}, dest, {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().get_if<archive_error::Io>()->path, (src_ / "missing").string());

  EXPECT_EQ(read_file(dest), previous);
  EXPECT_EQ(out_.list(), std::vector<std::string>{"p.qorv"});
}

// The flag is read before each entry: set while entry k is written, it stops the write before
// entry k + 1 and leaves nothing behind; set while the last entry is written, it changes nothing.
// Alike on one worker and on several.
TEST_F(Writer, CancellationTakesEffectAtTheNextEntry) {
  struct Case {
    std::uint64_t set_after;
    bool cancelled;
  };
  const Case cases[] = {{1, true}, {2, true}, {3, false}};
  for (unsigned processors : {1u, 4u}) {
    ProcessorLimit limit(processors);
    for (const auto& c : cases) {
      const auto dest = out_ / "c.qorv";
      std::filesystem::remove(dest);
      std::atomic<bool> cancel{false};
      std::uint64_t reported = 0;
      WriteOptions options;
      options.cancel = &cancel;
      options.progress = [&](std::uint64_t i, std::uint64_t) {
        reported = i;
        if (i == c.set_after) cancel = true;
      };
      auto written = write_package("{}", {{"a.txt", BytesSource{"1"}}, {"b.txt", BytesSource{"2"}}}, dest, options);
      EXPECT_EQ(reported, c.set_after) << processors << " " << c.set_after;
      if (c.cancelled) {
        ASSERT_FALSE(written) << c.set_after;
        EXPECT_TRUE(written.error().is<archive_error::Cancelled>());
        EXPECT_EQ(out_.list(), std::vector<std::string>{}) << c.set_after;
      } else {
        ASSERT_TRUE(written) << written.error().message();
        EXPECT_EQ(written->files_count, 3u);
        EXPECT_EQ(names_in(dest), (std::vector<std::string>{"a.txt", "b.txt", "quorvel.json"}));
      }
    }
  }
}

// Sources confined to a folder are opened below it without following links: a linked file, a
// linked sub-folder and ".." all fail with the I/O error naming the source, and nothing outside

// The finished temporary file is hashed before it is moved, and moved in one rename: a hash that
// fails and a move that fails both leave what was at the destination as it was and take the
// temporary file away.
TEST_F(Writer, AFailedHashOrMoveKeepsTheDestinationAndRemovesTheTemporaryFile) {
  const auto dest = out_ / "p.qorv";
  ASSERT_TRUE(write_package("{}", {{"a.txt", BytesSource{"old"}}}, dest, {}));
  const std::string previous = read_file(dest);

  // After the last entry the temporary file's name is pointed at nothing, so the hash of the
  // finished file cannot open it.
  const ProcessorLimit one_worker(1);
  WriteOptions options;
  options.progress = [&](std::uint64_t written, std::uint64_t total) {
    if (written != total) return;
    for (const auto& name : out_.list()) {
      if (!name.starts_with("p.qorv.tmp-")) continue;
      const auto temp = out_ / name;
      ASSERT_EQ(::unlink(temp.c_str()), 0);
      ASSERT_EQ(::symlink((out_ / "nowhere").c_str(), temp.c_str()), 0);
    }
  };
  const auto unhashed = write_package("{}", {{"a.txt", BytesSource{"new"}}}, dest, options);
  ASSERT_FALSE(unhashed);
  ASSERT_TRUE(unhashed.error().is<archive_error::Io>()) << unhashed.error().message();
  EXPECT_TRUE(unhashed.error().get_if<archive_error::Io>()->path.find("p.qorv.tmp-") != std::string::npos)
      << unhashed.error().message();
  EXPECT_EQ(read_file(dest), previous);
  EXPECT_EQ(out_.list(), std::vector<std::string>{"p.qorv"});

  // A folder holding a file cannot be renamed over.
  const auto folder = out_ / "q.qorv";
  std::filesystem::create_directories(folder);
  write_file(folder / "keep.txt", "kept");
  const auto unmoved = write_package("{}", {{"a.txt", BytesSource{"new"}}}, folder, {});
  ASSERT_FALSE(unmoved);
  ASSERT_TRUE(unmoved.error().is<archive_error::Io>()) << unmoved.error().message();
  EXPECT_EQ(unmoved.error().get_if<archive_error::Io>()->path, folder.string());
  EXPECT_EQ(read_file(folder / "keep.txt"), "kept");
  EXPECT_EQ(out_.list(), (std::vector<std::string>{"p.qorv", "q.qorv"}));
}
// the folder is read.
TEST_F(Writer, ConfinedSourcesNeverLeaveTheirFolder) {
  TempDir outside;
  write_file(outside / "secret.txt", "secret");
  std::filesystem::create_directories(src_ / "sub");
  write_file(src_ / "sub/ok.txt", "ok");
  std::filesystem::create_symlink(outside / "secret.txt", src_ / "link.txt");
  std::filesystem::create_symlink(outside.path(), src_ / "linked");
  const auto dest = out_ / "p.qorv";

  auto good = write_package("{}", {{"content/mods/ok.txt", FileSource{"sub/ok.txt", src_.path()}}}, dest, {});
  ASSERT_TRUE(good) << good.error().message();

  struct Case {
    std::string source;
    int errc;
  };
  for (const auto& c : std::vector<Case>{{"link.txt", ELOOP},
                                         {"linked/secret.txt", ENOTDIR},
                                         {"../secret.txt", EINVAL},
                                         {"sub", EISDIR}}) {
    auto refused = write_package("{}", {{"content/mods/x.txt", FileSource{c.source, src_.path()}}}, dest, {});
    ASSERT_FALSE(refused) << c.source;
    const auto* io = refused.error().get_if<archive_error::Io>();
    ASSERT_NE(io, nullptr) << refused.error().message();
    EXPECT_EQ(io->path, (src_.path() / c.source).string());
    EXPECT_EQ(io->error.value(), c.errc) << c.source;
  }
  EXPECT_EQ(out_.list(), std::vector<std::string>{"p.qorv"});
}

// Two writes to one destination at the same time each go through a temporary file of their own:
// every answer describes a complete package and the file left is one of them, whole.
TEST_F(Writer, ConcurrentWritesToOneDestinationDoNotShareATemporaryFile) {
  EXPECT_NE(temporary_path_for(out_ / "a.qorv"), temporary_path_for(out_ / "a.qorv"));
  const auto dest = out_ / "same.qorv";
  constexpr int kWriters = 4;
  std::vector<ArchiveResult<WrittenPackage>> results(kWriters);
  std::vector<std::thread> threads;
  for (int i = 0; i < kWriters; ++i) {
    threads.emplace_back([&, i] {
      std::vector<WriterEntry> entries;
      for (int f = 0; f < 40; ++f) {
        entries.push_back({fmt::format("content/mods/{}.txt", f), BytesSource{std::string(20000 + i, static_cast<char>('a' + i))}});
      }
      results[i] = write_package(fmt::format("{{\"n\":{}}}", i), std::move(entries), dest, {});
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::string> digests;
  for (const auto& r : results) {
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->files_count, 41U);
    digests.insert(r->hashes.sha256);
  }
  EXPECT_EQ(digests.size(), static_cast<std::size_t>(kWriters));
  auto final_hash = hash_file_with_progress(dest, nullptr);
  ASSERT_TRUE(final_hash);
  EXPECT_TRUE(digests.contains(final_hash->sha256));
  EXPECT_TRUE(open_package_archive(dest, standard_limits()));
  EXPECT_EQ(out_.list(), std::vector<std::string>{"same.qorv"});
}

// A temporary name already taken (a crashed write's file under a process id used again, or a link
// planted there) is passed over: the write takes the next name and never writes through it.
TEST_F(Writer, ATakenTemporaryNameIsPassedOver) {
  const auto dest = out_ / "p.qorv";
  const std::string seen = temporary_path_for(dest).filename().string();  // "p.qorv.tmp-<pid>-<n>"
  const auto dash = seen.rfind('-');
  const std::uint64_t n = std::stoull(seen.substr(dash + 1));
  const auto next = out_ / fmt::format("{}{}", seen.substr(0, dash + 1), n + 1);
  write_file(out_ / "target.txt", "keep");
  ASSERT_EQ(::symlink((out_ / "target.txt").c_str(), next.c_str()), 0);
  const auto written = write_package("{}", {{"a.txt", BytesSource{"new"}}}, dest, {});
  ASSERT_TRUE(written) << written.error().message();
  EXPECT_EQ(read_file(out_ / "target.txt"), "keep");
  EXPECT_TRUE(std::filesystem::is_symlink(next));
  EXPECT_TRUE(open_package_archive(dest, standard_limits()));
  EXPECT_EQ(out_.list(), (std::vector<std::string>{"p.qorv", next.filename().string(), "target.txt"}));
}

// Entries read and compressed on several threads give the very bytes of the one-thread writer:
// small files that the workers prepare out of order, stored and empty ones, bytes held in memory,
// a non-ASCII name and a file too large to prepare that the writer streams itself.
TEST_F(Writer, ThreadCountDoesNotChangeThePackage) {
  std::vector<WriterEntry> entries;
  std::string text;
  for (int i = 0; text.size() < 5 * kMiB; ++i) text += fmt::format("line {} of a handling file {}\n", i, i * 7919 % 1000);
  write_file(src_ / "big.meta", text);
  entries.push_back({"big.meta", FileSource{src_ / "big.meta"}});
  for (int i = 0; i < 300; ++i) {
    const auto name = fmt::format("f{:03}.{}", i, i % 5 == 0 ? "png" : "xml");
    write_file(src_ / name, i % 7 == 0 ? std::string() : text.substr(static_cast<std::size_t>(i) * 997, 100 + i * 331));
    entries.push_back({fmt::format("d{}/{}", i % 4, name), FileSource{src_ / name}});
  }
  entries.push_back({"caf\xC3\xA9/notes.txt", BytesSource{text.substr(0, 70000)}});

  const auto one = out_ / "one.qorv";
  const auto a = [&] {
    const ProcessorLimit one_worker(1);
    return write_package("{\"id\":\"t/m\"}", entries, one, {});
  }();
  ASSERT_TRUE(a) << a.error().message();
  for (const unsigned threads : {2u, 4u, 9u}) {
    const ProcessorLimit limit(threads);
    SCOPED_TRACE(limit.granted());
    int progress_calls = 0;
    WriteOptions options;
    options.progress = [&](std::uint64_t i, std::uint64_t n) {
      EXPECT_EQ(i, static_cast<std::uint64_t>(++progress_calls));
      EXPECT_EQ(n, entries.size() + 1);
    };
    const auto many = out_ / fmt::format("many-{}.qorv", threads);
    const auto b = write_package("{\"id\":\"t/m\"}", entries, many, options);
    ASSERT_TRUE(b) << b.error().message();
    EXPECT_EQ(progress_calls, static_cast<int>(entries.size() + 1));
    EXPECT_TRUE(read_file(one) == read_file(many)) << "the packages differ";
    EXPECT_EQ(a->hashes, b->hashes);
    EXPECT_EQ(a->uncompressed_bytes, b->uncompressed_bytes);
  }
}

// On any number of threads a failing package reports the error of its first failing entry in
// path order, keeps the previous package and leaves no temporary file.
TEST_F(Writer, ThreadCountDoesNotChangeTheFailure) {
  write_file(src_ / "ok.txt", std::string(40000, 'k'));
  auto with = [&](std::vector<WriterEntry> extra) {
    std::vector<WriterEntry> entries;
    for (int i = 0; i < 40; ++i) entries.push_back({fmt::format("a{:02}.txt", i), FileSource{src_ / "ok.txt"}});
    for (auto& e : extra) entries.push_back(std::move(e));
    return entries;
  };
  const auto dest = out_ / "p.qorv";
  ASSERT_TRUE(write_package("{}", {{"a.txt", BytesSource{"old"}}}, dest, {}));
  const std::string previous = read_file(dest);
  const std::vector<std::pair<std::vector<WriterEntry>, std::string>> cases = {
      {with({{"m1.txt", FileSource{src_ / "missing-1"}}, {"m2.txt", FileSource{src_ / "missing-2"}}}),
       fmt::format("I/O error on {}: No such file or directory", (src_ / "missing-1").string())},
      {with({{"s.txt", FileSource{"/proc/self/status"}}, {"z.bin", BytesSource{std::string(2 * kMiB, '\0')}}}),
       "invalid input: /proc/self/status changed while packaging"},
      {with({{"b.bin", BytesSource{std::string(2 * kMiB, '\0')}}, {"m.txt", FileSource{src_ / "missing"}}}),
       "invalid input: b.bin compresses at "},
  };
  for (const auto& [entries, message] : cases) {
    for (const unsigned threads : {1u, 4u}) {
      const ProcessorLimit limit(threads);
      SCOPED_TRACE(fmt::format("{} on {} threads", message, limit.granted()));
      const auto r = write_package("{}", entries, dest, {});
      ASSERT_FALSE(r);
      EXPECT_TRUE(r.error().message().starts_with(message)) << r.error().message();
      EXPECT_EQ(read_file(dest), previous);
      EXPECT_EQ(out_.list(), std::vector<std::string>{"p.qorv"});
    }
  }
}

// A prepared entry is written with the bytes that streaming it through the writer gives, in the
// plain and in the large-file (ZIP64) form.
TEST(ZipWriter, PreparedEntriesEqualStreamedOnes) {
  TempDir dir;
  std::string text;
  for (int i = 0; i < 20000; ++i) text += fmt::format("{} ", i % 97);
  zip::EntrySettings large = entry_options_for("big.txt", text.size());
  large.large_file = true;
  const std::vector<std::tuple<std::string, zip::EntrySettings, std::string>> entries = {
      {"big.txt", large, text},
      {"caf\xC3\xA9.xml", entry_options_for("x.xml", text.size()), text},
      {"icon.png", entry_options_for("icon.png", 5), "image"},
      {"empty.txt", entry_options_for("empty.txt", 0), ""},
  };
  auto write = [&](const std::filesystem::path& path, bool prepared) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    zip::ZipWriter zip(fd);
    zip::EntryPreparer preparer;
    for (const auto& [name, settings, data] : entries) {
      const auto bytes = std::as_bytes(std::span(data.data(), data.size()));
      if (prepared) {
        ASSERT_TRUE(preparer.start(settings));
        ASSERT_TRUE(preparer.write(bytes.first(bytes.size() / 3)));
        ASSERT_TRUE(preparer.write(bytes.subspan(bytes.size() / 3)));
        auto entry = preparer.finish();
        ASSERT_TRUE(entry);
        ASSERT_TRUE(zip.add_prepared(name, *entry));
      } else {
        ASSERT_TRUE(zip.start_entry(name, settings));
        ASSERT_TRUE(zip.write(bytes));
        ASSERT_TRUE(zip.finish_entry());
      }
    }
    ASSERT_TRUE(zip.finish());
    ::close(fd);
  };
  write(dir / "streamed.zip", false);
  write(dir / "prepared.zip", true);
  EXPECT_TRUE(read_file(dir / "streamed.zip") == read_file(dir / "prepared.zip")) << "the archives differ";
  auto opened = open_package_archive(dir / "prepared.zip", standard_limits());
  ASSERT_TRUE(opened) << opened.error().message();
  const auto extracted = extract_package(*opened, dir / "x", nullptr);
  ASSERT_TRUE(extracted) << extracted.error().message();
  EXPECT_EQ(read_file(dir / "x/big.txt"), text);
}

TEST_F(Writer, Zip64WhenTheEntryCountNeedsIt) {
  std::vector<WriterEntry> entries;
  for (int i = 0; i < 70000; ++i) entries.push_back({fmt::format("d{}/f{}.txt", i % 100, i), BytesSource{"x"}});
  const auto written = write_package("{}", std::move(entries), out_ / "many.qorv", {});
  ASSERT_TRUE(written) << written.error().message();
  EXPECT_EQ(written->files_count, 70001u);
  EXPECT_EQ(names_in(out_ / "many.qorv").size(), 70001u);
  if (!have_tool("unzip")) GTEST_SKIP() << "unzip not installed";
  EXPECT_TRUE(unzip_accepts(out_ / "many.qorv"));
}

TEST_F(Writer, LargeFileRecordsReadBack) {
  // The large-file form on a small entry: ZIP64 local and central records.
  const auto path = out_ / "z64.zip";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  zip::ZipWriter zip(fd);
  zip::EntrySettings large = entry_options_for("big.txt", 10);
  large.large_file = true;
  ASSERT_TRUE(zip.start_entry("big.txt", large));
  ASSERT_TRUE(zip.write(std::as_bytes(std::span("zip64 data", 10))));
  ASSERT_TRUE(zip.finish_entry());
  ASSERT_TRUE(zip.start_entry("caf\xC3\xA9.txt", entry_options_for("x", 3)));
  ASSERT_TRUE(zip.write(std::as_bytes(std::span("abc", 3))));
  ASSERT_TRUE(zip.finish_entry());
  ASSERT_TRUE(zip.finish());
  ::close(fd);

  auto opened = open_package_archive(path, standard_limits());
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_EQ(opened->entries()[0].size, 10u);
  EXPECT_EQ(opened->entries()[1].path, "caf\xC3\xA9.txt");
  const auto extracted = extract_package(*opened, out_ / "x", nullptr);
  ASSERT_TRUE(extracted) << extracted.error().message();
  EXPECT_EQ(read_file(out_ / "x/big.txt"), "zip64 data");
  if (!have_tool("unzip")) GTEST_SKIP() << "unzip not installed";
  EXPECT_TRUE(unzip_accepts(path));
}

}  // namespace
}  // namespace qv::archive
