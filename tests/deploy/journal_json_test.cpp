#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "qv/deploy/journal.hpp"
#include "qv/deploy/storage.hpp"
#include "qv/platform/json/write.hpp"
#include "test_support.hpp"
#include "../support/test_data_dir.hpp"

namespace qv::deploy {
namespace {

using test::fresh_journal;
using test::read_text;

const std::string kData = (qv::testing::test_data_dir() / "deploy/").string();

Journal sample_journal() {
  Journal j;
  j.install_id = "inst-1";
  j.game_root = "/games/GTA VI";
  j.deploy_id = "20261217T071500123Z-0a1b2c3d";
  j.updated_at = "2026-12-17T07:15:00.5+00:00";
  DeployedFile a;
  a.root = "game";
  a.rel = "mods/A.rpf";
  a.target = "/games/GTA VI/mods/A.rpf";
  a.source = "/staging/mods/owner/slug/1/A.rpf";
  a.method = DeployMethod::Hardlink;
  a.size = 5;
  a.modified_ms = -5;
  a.mod_ref = "owner/slug";
  a.version_id = "v1";
  a.requested = DeployMethod::Hardlink;
  j.files["game:/mods/a.rpf"] = a;
  DeployedFile g;
  g.root = "game";
  g.rel = "quorvel/session/native-plugins.json";
  g.target = "/games/GTA VI/quorvel/session/native-plugins.json";
  const std::string digest = "8f434346648f6b96df89dda901c5176b10a6d83961dd3c1ac88b59b2dc327aa4";
  g.source = "/staging/generated/" + digest + "/native-plugins.json";
  g.method = DeployMethod::Copy;
  g.size = 2;
  g.sha256 = test::digest_of_hex(digest);
  g.modified_ms = 1765955700000;
  g.backup = "/staging/backups/20261217T071500123Z-0a1b2c3d/game/quorvel/session/native-plugins.json";
  g.requested = DeployMethod::Copy;
  g.generated = GeneratedFile{"native-plugins-v1", {104, 105}};
  j.files["game:/quorvel/session/native-plugins.json"] = g;
  j.created_dirs.insert("/games/GTA VI/quorvel/session");
  j.created_dirs.insert("/games/GTA VI/quorvel");
  return j;
}

PendingDeploy sample_pending() {
  PendingDeploy p;
  p.deploy_id = "d1";
  p.install_id = "inst-1";
  p.started_at = "2026-12-17T07:15:00.000000500+00:00";
  p.previous = fresh_journal();
  DesiredFile n;
  n.root = "game";
  n.rel = "mods/A.rpf";
  n.source = "/staging/mods/owner/slug/1/A.rpf";
  n.size = 5;
  n.mod_ref = "owner/slug";
  n.version_id = "v1";
  n.method = DeployMethod::Hardlink;
  p.ops.push_back(DeployOp{"game:/mods/a.rpf", "/games/GTA VI/mods/A.rpf", n, std::nullopt, OpReason::Changed, std::nullopt});
  OpResult r;
  r.key = "game:/mods/a.rpf";
  r.method = DeployMethod::Hardlink;
  r.created_dirs = {"/games/GTA VI/mods"};
  r.modified_ms = 1765955700000;
  p.results.push_back(r);
  p.completed = 1;
  return p;
}

TEST(JournalJsonTest, EncodesGoldenFilesByteForByte) {
  EXPECT_EQ(test::journal_text(sample_journal()).value(), read_text(kData + "deployed.json"));
  EXPECT_EQ(test::journal_text(fresh_journal()).value(), read_text(kData + "fresh.json"));
  EXPECT_EQ(test::pending_text(sample_pending()).value(), read_text(kData + "pending.json"));
}

TEST(JournalJsonTest, DecodesGoldenFilesBack) {
  EXPECT_EQ(decode_journal(read_text(kData + "deployed.json")).value(), sample_journal());
  EXPECT_EQ(decode_journal(read_text(kData + "fresh.json")).value(), fresh_journal());
  EXPECT_EQ(decode_pending_deploy(read_text(kData + "pending.json")).value(), sample_pending());
  // The compact and the indented form read alike.
  auto compact = test::pending_text(PendingDeploy{2, "d", "i", PendingStatus::RollingBack, "t", sample_journal(), {}, 0, {}, {}});
  EXPECT_EQ(decode_pending_deploy(compact.value()).value().previous.get(), sample_journal());
}

// A journal large enough to be handed over in several pieces.
Journal large_journal(int files) {
  Journal j = sample_journal();
  DeployedFile f = j.files.begin()->second;
  for (int i = 0; i < files; ++i) {
    f.rel = "mods/many/file-" + std::to_string(i) + ".rpf";
    f.target = "/games/GTA VI/" + f.rel;
    j.files["game:/" + f.rel] = f;
  }
  return j;
}

std::string gathered(const std::function<std::expected<void, std::string>(const Fs::PieceSink&)>& encode,
                     int& pieces) {
  std::string all;
  pieces = 0;
  EXPECT_TRUE(encode([&](std::string_view piece) {
    ++pieces;
    all += piece;
  }));
  return all;
}

TEST(JournalJsonTest, PiecesJoinToTheWholeText) {
  Journal big = large_journal(8000);  // about 3 MiB indented
  int pieces = 0;
  EXPECT_EQ(gathered([&](const Fs::PieceSink& s) { return encode_journal(big, s); }, pieces),
            test::journal_text(big).value());
  EXPECT_GT(pieces, 1);
  EXPECT_EQ(gathered([&](const Fs::PieceSink& s) { return encode_journal(sample_journal(), s); }, pieces),
            read_text(kData + "deployed.json"));

  // A pending deploy in pieces is the whole, whatever the count and results.
  PendingDeploy p = sample_pending();
  p.previous = big;
  for (std::size_t done = 0; done <= 1; ++done) {
    p.completed = done;
    p.results.resize(done, sample_pending().results.front());
    std::string whole = test::pending_text(p).value();
    EXPECT_EQ(gathered([&](const Fs::PieceSink& s) { return encode_pending_deploy(p, s); }, pieces), whole) << done;
    EXPECT_GT(pieces, 1) << done;
  }
  // A path that can't be written is refused by the piecewise forms too.
  Journal bad = sample_journal();
  bad.game_root = std::string("/games/\xff");
  bad.game_root = Path(std::string("/games/") + char(0xff));
  auto refused = encode_journal(bad, [](std::string_view) {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "path contains invalid UTF-8 characters");
}

// The keys a text names after `from`, in the order it names them: `"key":"…"` of compact ops and
// results, or the members of the indented files object.
std::vector<std::string> keys_in_text(const std::string& text, const std::string& marker, std::size_t from = 0,
                                      std::size_t to = std::string::npos) {
  std::vector<std::string> keys;
  for (std::size_t at = text.find(marker, from); at < to; at = text.find(marker, at + 1)) {
    const std::size_t begin = at + marker.size();
    keys.push_back(text.substr(begin, text.find('"', begin) - begin));
  }
  return keys;
}

TEST(JournalJsonTest, LongRunsOfEntriesOpsAndResultsKeepEveryEntryInOrder) {
  // Entries, ops and results enough for several pieces.
  Journal big = large_journal(3500);
  std::vector<std::string> entry_keys;
  for (const auto& [k, f] : big.files) entry_keys.push_back(k);
  PendingDeploy p = sample_pending();
  p.ops.clear();
  p.results.clear();
  std::vector<std::string> op_keys;
  for (const auto& [k, f] : big.files) {
    DesiredFile n = *sample_pending().ops.front().new_file;
    n.rel = f.rel;
    p.ops.push_back(DeployOp{k, f.target, n, std::nullopt, OpReason::Changed, true});
    OpResult r = sample_pending().results.front();
    r.key = k;
    p.results.push_back(r);
    op_keys.push_back(k);
  }
  p.completed = p.ops.size();
  const std::string journal = test::journal_text(big).value(), pending = test::pending_text(p).value();
  EXPECT_EQ(keys_in_text(journal, "\n    \"", journal.find("\"files\""), journal.find("\"createdDirs\"")),
            entry_keys);
  const std::size_t results_at = pending.find("\"results\":[");
  ASSERT_NE(results_at, std::string::npos);
  EXPECT_EQ(keys_in_text(pending, "{\"key\":\"", pending.find("\"ops\":["), results_at), op_keys);
  EXPECT_EQ(keys_in_text(pending, "{\"key\":\"", results_at), op_keys);
  EXPECT_EQ(decode_journal(journal).value(), big);
  EXPECT_EQ(decode_pending_deploy(pending).value(), p);
  // A path that can't be written, near the end, is refused.
  Journal bad = big;
  std::prev(bad.files.end(), 10)->second.source = Path(std::string("/staging/") + char(0xff));
  auto refused = encode_journal(bad, [](std::string_view) {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "path contains invalid UTF-8 characters");
}

// Files, ops and results written in chunks on several threads are the bytes written on one, for
// runs ending before, at and after a chunk's edge; a path that can't be written, in the first, a
// middle or the last chunk, is refused alike.
TEST(JournalJsonTest, ChunksWrittenSideBySideAreTheBytesWrittenOnOneThread) {
  auto journal_on = [](const Journal& j, unsigned threads) {
    int pieces = 0;
    return gathered([&](const Fs::PieceSink& s) { return encode_journal(j, s, threads); }, pieces);
  };
  auto pending_on = [](const PendingDeploy& p, unsigned threads) {
    std::string all;
    auto r = encode_pending_deploy(p, [&](std::string_view piece) { all += piece; }, threads);
    return r ? all : "refused: " + r.error();
  };
  for (int files : {0, 254, 255, 256, 510, 511, 2600}) {  // two files more each
    const Journal big = large_journal(files);
    PendingDeploy p = sample_pending();
    p.previous = big;
    p.ops.clear();
    p.results.clear();
    for (const auto& [k, f] : big.files) {
      p.ops.push_back(DeployOp{k, f.target, std::nullopt, f, OpReason::Changed, std::nullopt});
      if (p.ops.size() % 3 == 0) continue;  // fewer results than ops, as after a failed op
      OpResult r = sample_pending().results.front();
      r.key = k;
      p.results.push_back(r);
    }
    const std::string one = journal_on(big, 1), pending_one = pending_on(p, 1);
    EXPECT_EQ(decode_journal(one).value(), big) << files;
    EXPECT_EQ(decode_pending_deploy(pending_one).value(), p) << files;
    for (unsigned threads : {2u, 3u, 8u}) {
      EXPECT_EQ(journal_on(big, threads), one) << files << " files on " << threads;
      EXPECT_EQ(pending_on(p, threads), pending_one) << files << " files on " << threads;
    }
  }
  const Journal big = large_journal(2600);
  for (std::size_t at : {std::size_t{0}, std::size_t{1300}, std::size_t{2599}}) {
    Journal bad = big;
    std::next(bad.files.begin(), static_cast<std::ptrdiff_t>(at))->second.source =
        Path(std::string("/staging/") + char(0xff));
    PendingDeploy p = sample_pending();
    for (const auto& [k, f] : bad.files) p.ops.push_back(DeployOp{k, f.target, std::nullopt, f, OpReason::Changed, {}});
    for (unsigned threads : {1u, 8u}) {
      auto refused = encode_journal(bad, [](std::string_view) {}, threads);
      ASSERT_FALSE(refused) << at << " on " << threads;
      EXPECT_EQ(refused.error(), "path contains invalid UTF-8 characters");
      EXPECT_EQ(pending_on(p, threads), "refused: path contains invalid UTF-8 characters") << at << " on " << threads;
    }
  }
}

// The files of a large journal are read in slices on several threads: every text, whole or
// damaged, reads as it does on one thread, to the same files or the same message.
TEST(JournalJsonTest, FilesReadOnSeveralThreadsAreThoseReadOnOne) {
  Journal big = large_journal(3000);  // about 1.3 MiB indented: several slices
  // Escapes in keys and paths, a path with the text that stands between two entries.
  DeployedFile odd = big.files.begin()->second;
  odd.rel = "mods/q\"uote\\back\nline\u00e9,\n    \"x";
  odd.target = Path("/games/GTA VI/mods/\"a\",\n    \"b\\\u00e9\t");
  odd.mod_ref = "owner/\u00e9";
  big.files["game:/mods/zz-\"odd\"\n"] = odd;
  for (int d = 0; d < 4000; ++d)
    big.created_dirs.insert(Path("/games/GTA VI/mods/many/folder-" + std::to_string(d)));
  const std::string text = test::journal_text(big).value();
  const std::size_t files_end = text.find("\n  },\n  \"createdDirs\"");
  ASSERT_NE(files_end, std::string::npos);
  // The entry that stands at about `share` of the files' text, where its key begins.
  auto entry_at = [&](double share) {
    return text.find("\n    \"game:", static_cast<std::size_t>(static_cast<double>(files_end) * share)) + 5;
  };
  auto replaced_after = [&](std::size_t at, const std::string& from, const std::string& to) {
    std::string edited = text;
    const std::size_t found = edited.find(from, at);
    EXPECT_NE(found, std::string::npos) << from;
    return edited.replace(found, from.size(), to);
  };
  // A later entry with the key of an earlier one replaces it, across slices.
  const std::string first_key = big.files.begin()->first;
  std::string repeated = text;
  const std::size_t late_at = entry_at(0.9) + 1;
  const std::string late_key = text.substr(late_at, text.find('"', late_at) - late_at);
  repeated.replace(late_at, late_key.size(), first_key);
  // Every entry holds an unknown member whose lines look like the start of an entry.
  std::string nested = text;
  const std::string more = "\"more\": {\n    \"a\": 1,\n    \"b\": [2,\n    \"c\"]},\n      ";
  for (std::size_t at = nested.find("\"requested\": \"hardlink\""); at != std::string::npos;
       at = nested.find("\"requested\": \"hardlink\"", at + more.size() + 1))
    nested.insert(at, more);
  // A late entry with an unknown member nested `depth` levels: a member the entry does not know is
  // dropped, and its levels are not counted against the reader's limit.
  auto deep_late = [&](int depth) {
    const auto d = static_cast<std::size_t>(depth);
    return replaced_after(entry_at(0.85), "\"modRef\"",
                          "\"deep\": " + std::string(d, '[') + std::string(d, ']') + ",\n      \"modRef\"");
  };
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"whole", text},
      {"nested to the limit late", deep_late(124)},
      {"nested past the limit late", deep_late(125)},
      {"a wrong method late", replaced_after(entry_at(0.93), "\"method\": \"hardlink\"", "\"method\": \"Hardlink\"")},
      {"a missing field late", replaced_after(entry_at(0.8), "\"modRef\"", "\"modRefs\"")},
      {"no comma late", replaced_after(entry_at(0.7) - 6, ",\n    \"game:", "\n    \"game:")},
      {"a trailing comma", replaced_after(files_end, "\n  },", ",\n  },")},
      {"a bad escape late", replaced_after(entry_at(0.6), "\"rel\": \"", "\"rel\": \"\\x")},
      {"a raw line feed in a late string", replaced_after(entry_at(0.97), "\"rel\": \"", "\"rel\": \"\n")},
      {"cut short", text.substr(0, entry_at(0.75))},
      {"a repeated key", repeated},
      {"nested lines like entries", nested},
      {"a repeated files member", replaced_after(files_end, "\"createdDirs\"", "\"files\": {},\n  \"createdDirs\"")},
      {"no files", replaced_after(0, "\"files\": {", "\"filez\": {")},
      {"empty files", test::journal_text(fresh_journal()).value()},
      {"empty text", ""},
  };
  for (const auto& [name, input] : cases) {
    const auto one = decode_journal(input, 1);
    for (unsigned threads : {2u, 8u}) {
      const auto several = decode_journal(input, threads);
      ASSERT_EQ(several.has_value(), one.has_value()) << name << " " << threads;
      if (one) EXPECT_TRUE(*several == *one) << name << " " << threads;
      else EXPECT_EQ(several.error(), one.error()) << name << " " << threads;
    }
  }
  EXPECT_EQ(decode_journal(text, 8).value(), big);
  EXPECT_EQ(decode_journal(deep_late(124), 8).value(), big);
  EXPECT_EQ(decode_journal(deep_late(125), 8).value(), big);
  const auto later = decode_journal(repeated, 8).value();
  EXPECT_EQ(later.files.size(), big.files.size() - 1);
  EXPECT_FALSE(later.files.contains(late_key));
  EXPECT_EQ(later.files.at(first_key), big.files.at(late_key));
  for (const std::string& faulty : {std::string("a wrong method late"), std::string("cut short")}) {
    const auto& input = std::find_if(cases.begin(), cases.end(), [&](const auto& c) { return c.first == faulty; })->second;
    EXPECT_FALSE(decode_journal(input, 8)) << faulty;
  }
}

TEST(JournalJsonTest, ReaderMessages) {
  struct Case {
    std::string input;
    std::string message;
  };
  const std::string file_head =
      R"({"formatVersion":2,"installId":"i","gameRoot":"/g","updatedAt":"t","files":{"game:/a":)";
  const std::string entry = R"({"root":"game","rel":"a","target":"/g/a","source":"/s/a","method":"copy","size":1)";
  const std::vector<Case> cases = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {file_head + entry + R"(,"versionId":"v"}}})", "missing field `modRef`"},
      {file_head + entry + R"(,"modRef":"a/b"}}})", "missing field `versionId`"},
      {R"({"formatVersion":2,"installId":"i","gameRoot":"/g","updatedAt":"t","files":{"game:/a":{"size":1}}})",
       "missing field `root`"},
      {R"({"formatVersion":4294967296,"installId":"i","gameRoot":"/g","updatedAt":"t","files":{}})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"formatVersion":-1,"installId":"i","gameRoot":"/g","updatedAt":"t","files":{}})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"formatVersion":2.0,"installId":"i","gameRoot":"/g","updatedAt":"t","files":{}})",
       "invalid type: floating point `2.0`, expected u32"},
      {file_head + R"({"root":"game","rel":"a","target":"/g/a","source":"/s/a","method":"Copy","size":1,"modRef":null,"versionId":null}}})",
       "unknown variant `Copy`, expected one of `hardlink`, `symlink`, `copy`"},
      {file_head + R"({"root":"game","rel":"a","target":"/g/a","source":"/s/a","method":"copy","size":-1,"modRef":null,"versionId":null}}})",
       "invalid value: integer `-1`, expected u64"},
      {file_head + entry + R"(,"modRef":null,"versionId":null,"generated":{"key":"k","bytes":[256]}}}})",
       "invalid value: integer `256`, expected u8"},
      {file_head + entry + R"(,"modRef":null,"versionId":null,"generated":{"key":"k","bytes":[1,-1]}}}})",
       "invalid value: integer `-1`, expected u8"},
      {file_head + entry + R"(,"modRef":null,"versionId":null,"generated":{"key":"k","bytes":[1.5]}}}})",
       "invalid type: floating point `1.5`, expected u8"},
      {file_head + entry + R"(,"modRef":null,"versionId":null,"generated":{"key":"k","bytes":"hi"}}}})",
       "invalid type: string \"hi\", expected a sequence"},
      {file_head + entry + R"(,"modRef":null,"versionId":null,"generated":{"key":"k","bytes":[],"x":1}}}})",
       "unknown field `x`, expected `key` or `bytes`"},
      {R"({"formatVersion":2,"installId":"i","gameRoot":"/g","updatedAt":"t","files":{},"createdDirs":null})",
       "invalid type: null, expected a sequence"},
      {file_head + entry + R"(,"sha256":32,"modRef":null,"versionId":null}}})",
       "invalid type: integer `32`, expected a string at line 1 column 179"},
  };
  for (const auto& c : cases) {
    auto r = decode_journal(c.input);
    ASSERT_FALSE(r) << c.input;
    EXPECT_NE(r.error().find(c.message), std::string::npos) << r.error() << "\nwanted: " << c.message;
  }
}

// A placement method is one of its three names as a JSON string: any other kind of value is the
// wrong type, wherever a record holds a method (a placed file's method and requested one, a new
// file's method, an op result's method).
TEST(JournalJsonTest, APlacementMethodIsOneOfItsNamesAsAString) {
  struct Place {
    bool pending;       // in pending.json, else in deployed.json
    std::string member; // as the file writes it
    bool last;          // its last occurrence, else its first
    bool optional;      // null reads as none
  };
  const Place places[] = {
      {false, R"("method": "hardlink")", false, false},
      {false, R"("requested": "hardlink")", false, true},
      {true, R"("method":"hardlink")", false, true},  // the op's new file
      {true, R"("method":"hardlink")", true, true},   // the op's result
  };
  const std::pair<std::string, std::string> values[] = {
      {"1", "invalid type: integer `1`, expected variant identifier at line "},
      {"true", "invalid type: boolean `true`, expected variant identifier at line "},
      {"[]", "invalid type: sequence, expected variant identifier at line "},
      {R"({"copy":null})", "invalid type: map, expected variant identifier at line "},
      {"null", "invalid type: null, expected variant identifier at line "},
      {R"("Copy")", "unknown variant `Copy`, expected one of `hardlink`, `symlink`, `copy` at line "},
  };
  const std::string journal = read_text(kData + "deployed.json");
  const std::string pending = read_text(kData + "pending.json");
  // The read's error, or none when the text reads.
  auto error_of = [](bool is_pending, const std::string& text) -> std::optional<std::string> {
    if (is_pending) {
      auto r = decode_pending_deploy(text);
      return r ? std::nullopt : std::optional(r.error());
    }
    auto r = decode_journal(text);
    return r ? std::nullopt : std::optional(r.error());
  };
  for (const auto& place : places) {
    const std::string& text = place.pending ? pending : journal;
    const std::size_t member = place.last ? text.rfind(place.member) : text.find(place.member);
    ASSERT_NE(member, std::string::npos) << place.member;
    const std::size_t at = member + place.member.find("\"hardlink\"");
    ASSERT_FALSE(error_of(place.pending, text));
    for (const auto& [value, message] : values) {
      std::string edited = text;
      edited.replace(at, std::string_view("\"hardlink\"").size(), value);
      auto error = error_of(place.pending, edited);
      if (value == "null" && place.optional) {
        EXPECT_FALSE(error) << place.member << " = null gave: " << *error;
        continue;
      }
      ASSERT_TRUE(error) << place.member << " = " << value << " read";
      EXPECT_TRUE(error->starts_with(message)) << place.member << " = " << value << "\n  gave: " << *error;
    }
  }
  std::string requested_null = journal;
  requested_null.replace(requested_null.find(R"("hardlink")", requested_null.find(R"("requested")")), 10, "null");
  auto none = decode_journal(requested_null);
  ASSERT_TRUE(none) << none.error();
  EXPECT_FALSE(none->files.at("game:/mods/a.rpf").requested);
}

const std::string kSampleDigest = "8f434346648f6b96df89dda901c5176b10a6d83961dd3c1ac88b59b2dc327aa4";

PendingDeploy pending_with_digest() {
  PendingDeploy pending = sample_pending();
  pending.ops[0].new_file->sha256 = test::digest_of_hex(kSampleDigest);
  return pending;
}

// A written journal, and the member whose value holds kSampleDigest.
struct DigestPlace {
  bool is_pending;
  std::string written, member;
  // The written text with that digest's text replaced by `text`.
  std::string with_digest(std::string_view text) const {
    std::string edited = written;
    const std::size_t at = edited.find(member + kSampleDigest);
    EXPECT_NE(at, std::string::npos) << written;
    if (at != std::string::npos) edited.replace(at + member.size(), kSampleDigest.size(), text);
    return edited;
  }
  const char* file() const { return is_pending ? " in pending.json" : " in deployed.json"; }
  // Reads `edited` into `read` (the digest that was given as text) and checks that it is written
  // back as it was read.
  void read_back(const std::string& edited, FileDigest& read) const {
    if (is_pending) {
      auto p = decode_pending_deploy(edited);
      ASSERT_TRUE(p) << p.error();
      read = p->ops[0].new_file->sha256;
      EXPECT_EQ(test::pending_text(*p).value(), edited);
    } else {
      auto j = decode_journal(edited);
      ASSERT_TRUE(j) << j.error();
      for (const auto& [key, f] : j->files)
        if (f.sha256.kept_text()) read = f.sha256;
      EXPECT_EQ(test::journal_text(*j).value(), edited);
    }
  }
};

std::vector<DigestPlace> digest_places() {
  return {{false, read_text(kData + "deployed.json"), R"("sha256": ")"},
          {true, test::pending_text(pending_with_digest()).value(), R"("sha256":")"}};
}

std::string upper_case(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Our writer writes digests in lower case; one in upper or mixed case (a journal edited by hand)
// reads as the same digest, matches the same content and is no change of it, but is kept as its
// text and written back as it was read: only the lower-case text is what a generated file's
// record must hold.
TEST(JournalJsonTest, DigestsInUpperOrMixedCaseReadAsTheirDigestAndAreWrittenBackAsRead) {
  const Digest digest = test::digest_of_hex(kSampleDigest);
  std::string mixed = kSampleDigest;
  for (std::size_t i = 0; i < mixed.size(); i += 2) mixed[i] = static_cast<char>(std::toupper(mixed[i]));
  for (const auto& place : digest_places()) {
    for (const std::string& text : {upper_case(kSampleDigest), mixed}) {
      SCOPED_TRACE(text + place.file());
      const std::string edited = place.with_digest(text);
      FileDigest read;
      ASSERT_NO_FATAL_FAILURE(place.read_back(edited, read));
      ASSERT_NE(read.kept_text(), nullptr);
      EXPECT_EQ(*read.kept_text(), text);
      EXPECT_EQ(read.digest(), digest);
      EXPECT_TRUE(read.matches(digest));
      EXPECT_FALSE(read.is_lower_hex_of(digest));
      EXPECT_TRUE(FileDigest(digest).is_lower_hex_of(digest));
      EXPECT_FALSE(read.differs_from(FileDigest(digest)));
      EXPECT_FALSE(read.differs_from(FileDigest::from_text(kSampleDigest)));
      EXPECT_TRUE(read.differs_from(FileDigest::from_text(std::string(64, 'a'))));
    }
  }
}

// Only 64 lower-case hex digits read as a digest: any other byte, first or last, keeps the text.
TEST(JournalJsonTest, ADigestTextIsReadAsADigestOnlyWhenEveryByteIsALowerCaseHexDigit) {
  const Digest digest = test::digest_of_hex(kSampleDigest);
  EXPECT_EQ(FileDigest::from_text(kSampleDigest).kept_text(), nullptr);
  EXPECT_TRUE(FileDigest::from_text(kSampleDigest).is_lower_hex_of(digest));
  for (std::size_t at : {std::size_t{0}, std::size_t{63}}) {
    for (int c = 0; c < 256; ++c) {
      std::string text = kSampleDigest;
      text[at] = static_cast<char>(c);
      const bool digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
      const FileDigest read = FileDigest::from_text(text);
      EXPECT_EQ(read.kept_text() == nullptr, digit) << at << " " << c;
      if (digit) {
        EXPECT_EQ(read.digest(), test::digest_of_hex(text)) << at << " " << c;
      }
    }
  }
}

// A digest text that is no digest reads as it is, in a journal and in a pending one, is written
// back unchanged, differs from every digest and matches no file.
TEST(JournalJsonTest, DigestTextsThatAreNoDigestReadAndAreWrittenBackUnchanged) {
  const Digest digest = test::digest_of_hex(kSampleDigest);
  for (const std::string& bad : {std::string("ABC"), std::string(63, 'a') + "g", std::string(66, 'a'), std::string(),
                                std::string("\xC3\xA9 x")}) {
    for (const auto& place : digest_places()) {
      SCOPED_TRACE(bad + place.file());
      const std::string edited = place.with_digest(bad);
      FileDigest read;
      ASSERT_NO_FATAL_FAILURE(place.read_back(edited, read));
      ASSERT_NE(read.kept_text(), nullptr);
      EXPECT_EQ(*read.kept_text(), bad);
      EXPECT_TRUE(read.is_given());
      EXPECT_EQ(read.digest(), std::nullopt);
      EXPECT_FALSE(read.matches(digest));
      EXPECT_TRUE(read.differs_from(FileDigest(digest)));
      EXPECT_FALSE(read.differs_from(FileDigest()));
      EXPECT_FALSE(read.differs_from(FileDigest::from_text(upper_case(bad))));
      EXPECT_TRUE(read.differs_from(FileDigest::from_text(bad + "x")));
    }
  }
}

TEST(JournalJsonTest, OptionalMembersAndUnknownKeys) {
  std::string in =
      R"({"formatVersion":3,"installId":"i","gameRoot":"/g","updatedAt":"t","later":[1,{}],"files":{"game:/a":{"root":"game","rel":"a","target":"/g/a","source":"/s/a","method":"copy","size":1,"modRef":"","versionId":null,"extra":true},"game:/a":{"root":"game","rel":"b","target":"/g/b","source":"/s/b","method":"copy","size":2,"modRef":"o/s","versionId":"v"}}})";
  auto j = decode_journal(in).value();
  EXPECT_EQ(j.format_version, 3u);  // decoding accepts it; storage refuses it
  EXPECT_FALSE(j.deploy_id);
  EXPECT_TRUE(j.created_dirs.empty());
  ASSERT_EQ(j.files.size(), 1u);
  EXPECT_EQ(j.files.at("game:/a").rel, "b");  // the later duplicate wins
  DeployedFile f;
  f.root = "game";
  f.rel = "a";
  f.target = "/g/a";
  f.source = "/s/a";
  f.size = 1;
  std::string written = test::pending_text(PendingDeploy{2, "d", "i", PendingStatus::Applying, "t", Journal{}, {DeployOp{"k", "/g/a", std::nullopt, f, OpReason::Changed, std::nullopt}}, 0, {}, {}}).value();
  EXPECT_NE(written.find(R"("sha256":null,"modifiedMs":null,"modRef":null,"versionId":null,"backup":null})"),
            std::string::npos)
      << written;
  auto back = decode_pending_deploy(written).value();
  EXPECT_FALSE(back.ops[0].prev->requested);
  EXPECT_FALSE(back.ops[0].prev->generated);
  // Paths written once with a trailing slash and once without collapse into one created folder.
  auto dirs = decode_journal(R"({"formatVersion":2,"installId":"i","gameRoot":"/g","updatedAt":"t","files":{},"createdDirs":["/g/a","/g/a/","/g//a"]})");
  EXPECT_EQ(dirs.value().created_dirs.size(), 1u);
}

// A sidecar streamed in pieces is the very bytes of its encoding, whatever its profile and roots,
// including texts that look like members.
TEST(JournalJsonTest, SidecarStreamedIsItsOwnEncoding) {
  std::map<std::string, StagedRef> sources{{"/staging/a.dll", StagedRef{"/staging", "a.dll"}},
                                           {"/staging/\"sources\": b.dll", StagedRef{"/staging", "\"sources\": b.dll"}}};
  // A long run of sources too.
  std::map<std::string, StagedRef> many;
  for (int i = 0; i < 3000; ++i) many.emplace(fmt::format("/staging/f{:04}.dll", i), StagedRef{"/staging", fmt::format("f{:04}.dll", i)});
  const std::vector<Sidecar> cases = {
      Sidecar{"p1", {{"game", "/g"}}, sources},
      Sidecar{"p1", {{"game", "/g"}}, many},
      Sidecar{std::nullopt, {{"game", "/g"}}, sources},
      Sidecar{"p2\n  \"sources\": ", {{"sources", "/t"}}, {}},
      Sidecar{"p", {{"mods", "/g/m\xC3\xA9"}, {"game", "/g"}}, {}},
  };
  for (const Sidecar& now : cases) {
    std::string streamed;
    ASSERT_TRUE(encode_sidecar_to(now, [&](std::string_view piece) { streamed += piece; }));
    EXPECT_EQ(streamed, encode_sidecar(now).value());
  }
}

TEST(JournalJsonTest, SidecarDefaultsAndNonAsciiPaths) {
  auto empty = decode_sidecar("{}").value();
  EXPECT_EQ(empty, Sidecar{});
  EXPECT_EQ(encode_sidecar(empty).value(), "{\n  \"profile\": null,\n  \"roots\": {},\n  \"sources\": {}\n}");
  Sidecar s;
  s.profile = "p1";
  s.roots["game"] = "/spiele/Grand Theft Auto VI/\xC3\xA9t\xC3\xA9";
  s.sources["/staging/a.dll"] = StagedRef{"/staging", "a.dll"};
  EXPECT_EQ(decode_sidecar(encode_sidecar(s).value()).value(), s);
  Journal bad = fresh_journal();
  bad.game_root = Path(std::string("/g/\xff"));
  EXPECT_EQ(test::journal_text(bad).error(), "path contains invalid UTF-8 characters");
}

// The sources read from core.json hold one staging folder for the entries of one version that
// follow each other; a folder of another version, or one read later again, has its own, and every
// folder reads back as written: the text written again is the same bytes.
TEST(JournalJsonTest, SidecarSourcesOfOneVersionShareTheirStagingFolder) {
  Sidecar s;
  s.sources["/staging/v1/a.dll"] = StagedRef{"/staging/v1", "a.dll"};
  s.sources["/staging/v1/b.dll"] = StagedRef{"/staging/v1", "b.dll"};
  s.sources["/staging/v2/a.dll"] = StagedRef{"/staging/v2", "a.dll"};
  s.sources["/staging/v2/b.dll"] = StagedRef{"/staging/v\"2", "b.dll"};
  s.sources["/staging/v3/c.dll"] = StagedRef{"/staging/v1", "c.dll"};
  s.sources["/staging/v4/d.dll"] = StagedRef{"", "d.dll"};
  const std::string text = encode_sidecar(s).value();
  const Sidecar back = decode_sidecar(text).value();
  EXPECT_EQ(back, s);
  EXPECT_EQ(encode_sidecar(back).value(), text);
  auto folder = [&](const char* key) { return &back.sources.at(key).staging_path.path(); };
  EXPECT_EQ(folder("/staging/v1/a.dll"), folder("/staging/v1/b.dll"));
  EXPECT_NE(folder("/staging/v1/b.dll"), folder("/staging/v2/a.dll"));
  EXPECT_NE(folder("/staging/v2/a.dll"), folder("/staging/v2/b.dll"));
  EXPECT_NE(folder("/staging/v1/a.dll"), folder("/staging/v3/c.dll"));
  EXPECT_EQ(back.sources.at("/staging/v4/d.dll").staging_path.native(), "");
}

// Plain texts are copied whole, eight bytes at a time; a byte that needs an escape or belongs to a
// multi-byte character, wherever it stands against those words, is written as the JSON writer
// writes it, and a path that is not UTF-8 is still refused.
TEST(JournalJsonTest, TextsNeedingEscapesAtEveryPlace) {
  const std::vector<std::string> odd = {"\"", "\\", "\n", "\x01", "\x1f", "\xC3\xA9", "\xE2\x82\xAC"};
  for (const auto& o : odd) {
    for (std::size_t at = 0; at <= 17; ++at) {
      std::string text = std::string(at, 'a') + o + std::string(17 - at, 'b');
      Journal j = fresh_journal();
      j.install_id = text;
      j.game_root = Path("/g/" + text);
      std::string id, root;
      json::write_string(text, id);
      json::write_string("/g/" + text, root);
      auto out = test::journal_text(j);
      ASSERT_TRUE(out.has_value()) << at;
      EXPECT_NE(out->find("\"installId\": " + id + ","), std::string::npos) << at;
      EXPECT_NE(out->find("\"gameRoot\": " + root + ","), std::string::npos) << at;
      EXPECT_EQ(decode_journal(*out).value(), j) << at;
    }
  }
  for (std::size_t at = 0; at <= 17; ++at) {
    Journal bad = fresh_journal();
    bad.game_root = Path("/g/" + std::string(at, 'a') + "\xff" + std::string(17 - at, 'b'));
    EXPECT_EQ(test::journal_text(bad).error(), "path contains invalid UTF-8 characters") << at;
  }
}

// The members of a pending journal and of its records are read strictly, each by its own type;
// only whitespace may stand around the one value.
TEST(JournalJsonTest, PendingMembersAreReadByTheirExactTypes) {
  const std::string golden = read_text(kData + "pending.json");
  auto with = [&](std::string_view from, std::string_view to) {
    std::string text = golden;
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
  };
  struct Case {
    std::string input;
    std::optional<std::string> error;  // none: it reads
  };
  const std::vector<Case> cases = {
      {with(R"("reason":"changed")", R"("reason":"Changed")"), "unknown variant `Changed`"},
      {with(R"("reason":"changed")", R"("reason":"moved")"), "unknown variant `moved`"},
      {with(R"("status":"applying")", R"("status":"rollingback")"), "unknown variant `rollingback`"},
      {with(R"("madeBackup":false)", R"("madeBackup":1)"), "invalid type: integer `1`"},
      {with(R"("completed":1)", R"("completed":-1)"), "invalid value: integer `-1`, expected u64"},
      {with(R"("modifiedMs":1765955700000)", R"("modifiedMs":1.7e12)"), "invalid type: floating point"},
      {with(R"("size":5)", R"("size":1.5)"), "invalid type: floating point `1.5`, expected u64"},
      {with(R"("modifiedMs":1765955700000)", R"("modifiedMs":-5)"), std::nullopt},
      {with(R"("formatVersion":2,"deployId")", R"("formatVersion":0,"deployId")"), std::nullopt},
      {with(R"("formatVersion":2,"deployId")", R"("formatVersion":1,"deployId")"), std::nullopt},
      {golden + "x", "trailing characters"},
      {golden + "\n", std::nullopt},
      {" \t\r\n" + golden + " \r\n", std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = decode_pending_deploy(c.input);
    if (!c.error) {
      EXPECT_TRUE(r) << r.error() << "\n" << c.input;
      continue;
    }
    ASSERT_FALSE(r) << c.input;
    EXPECT_NE(r.error().find(*c.error), std::string::npos) << r.error() << "\nwanted: " << *c.error;
  }
  auto negative = decode_pending_deploy(with(R"("modifiedMs":1765955700000)", R"("modifiedMs":-5)"));
  ASSERT_TRUE(negative);
  EXPECT_EQ(negative->results.at(0).modified_ms, -5);
}

TEST(JournalJsonTest, TimeStampsAndTargetKeys) {
  using namespace std::chrono;
  sys_seconds base = sys_days{year{2026} / 12 / 17} + hours{12};
  EXPECT_EQ(format_rfc3339_utc(base), "2026-12-17T12:00:00+00:00");
  EXPECT_EQ(format_rfc3339_utc(base + milliseconds{500}), "2026-12-17T12:00:00.500+00:00");
  EXPECT_EQ(format_rfc3339_utc(base + nanoseconds{500}), "2026-12-17T12:00:00.000000500+00:00");
  EXPECT_EQ(target_key("game", "Mods/Readme.TXT"), "game:/mods/readme.txt");
  EXPECT_EQ(target_key("game", "Mods/\xC3\x84.txt"), "game:/mods/\xC3\xA4.txt");
}

}  // namespace
}  // namespace qv::deploy

namespace qv::deploy {
namespace {

// What a deploy notes before it touches anything (whether a new file's target was free, the
// folders it will create) reads back the same; a pending journal without those members, as
// earlier versions wrote it, reads with none of them, and the reader of an earlier version skips
// them as members it does not know.
TEST(JournalJsonTest, FreeTargetsAndNewFoldersRoundTripAndMayBeMissing) {
  PendingDeploy p = sample_pending();
  DeployOp taken = p.ops.front();
  taken.key = "game:/mods/b.rpf";
  taken.target = Path("/games/GTA VI/mods/B.rpf");
  taken.target_free = false;
  p.ops.front().target_free = true;
  p.ops.push_back(taken);
  p.new_dirs = {"/games/GTA VI/mods", "/games/GTA VI/mods/deep"};
  const std::string bytes = test::pending_text(p).value();
  EXPECT_NE(bytes.find(R"("reason":"changed","targetFree":true})"), std::string::npos);
  EXPECT_NE(bytes.find(R"(,"newDirs":["/games/GTA VI/mods","/games/GTA VI/mods/deep"],"completed":)"),
            std::string::npos);
  EXPECT_EQ(decode_pending_deploy(bytes).value(), p);

  PendingDeploy old = sample_pending();
  const std::string old_bytes = test::pending_text(old).value();
  EXPECT_EQ(old_bytes.find("targetFree"), std::string::npos);
  EXPECT_EQ(old_bytes.find("newDirs"), std::string::npos);
  auto read = decode_pending_deploy(old_bytes).value();
  EXPECT_EQ(read.ops.front().target_free, std::nullopt);
  EXPECT_TRUE(read.new_dirs.empty());
}

}  // namespace
}  // namespace qv::deploy
