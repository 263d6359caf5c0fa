// Reading the deploy records and journals through the JSON layer's record reader, so that every
// failure has the reader's message and position ("missing field `modRef` at line 3 column 4").

#include <map>
#include <string>
#include <vector>

#include "qv/deploy/journal.hpp"

#include "qv/platform/json/record.hpp"

namespace qv::json {

using qv::deploy::DeployMethod;
using qv::deploy::OpReason;
using qv::deploy::PendingStatus;

template <>
struct Vocabulary<DeployMethod> {
  static constexpr std::array<std::string_view, 3> names{"hardlink", "symlink", "copy"};
};
template <>
struct Vocabulary<OpReason> {
  static constexpr std::array<std::string_view, 4> names{"changed", "preserveOriginal", "driftRepair", "methodChange"};
};
template <>
struct Vocabulary<PendingStatus> {
  static constexpr std::array<std::string_view, 2> names{"applying", "rollingBack"};
};

}  // namespace qv::json

namespace qv::deploy {
namespace {

using json::Reader;
using json::Status;

Status read_path(Reader& r, Path& out) {
  auto s = r.read_string("path string");
  if (!s) return std::unexpected(s.error());
  out = Path(std::move(*s));
  return {};
}

template <class Opt>
Status read_opt_path_into(Reader& r, Opt& out) {
  auto null = r.read_null();
  if (!null) return std::unexpected(null.error());
  if (*null) {
    out.reset();
    return {};
  }
  Path p;
  if (auto st = read_path(r, p); !st) return st;
  out = std::move(p);
  return {};
}

Status read_opt_boxed_path(Reader& r, Boxed<Path>& out) { return read_opt_path_into(r, out); }

// A list read as a sequence, as a vector is.
template <class List>
Status read_list(Reader& r, List& out) {
  out.clear();
  return r.read_sequence("a sequence", [&](Reader& e) -> Status {
    typename List::value_type v{};
    if (auto st = json::read(e, v); !st) return st;
    out.push_back(std::move(v));
    return {};
  });
}

// A digest text, or null for none: 64 lower-case hex digits read as the digest, any other text
// kept as it is (where it is used, `FileDigest` reads digits of another case then).
Status read_digest(Reader& r, FileDigest& out) {
  auto null = r.read_null();
  if (!null) return std::unexpected(null.error());
  if (*null) {
    out = std::nullopt;
    return {};
  }
  auto s = r.read_string();
  if (!s) return std::unexpected(s.error());
  out = FileDigest::from_text(*s);
  return {};
}

// The key must be given; null reads as the empty text.
Status read_text_or_null(Reader& r, std::string& out) {
  auto null = r.read_null();
  if (!null) return std::unexpected(null.error());
  if (*null) {
    out.clear();
    return {};
  }
  auto s = r.read_string();
  if (!s) return std::unexpected(s.error());
  out = std::move(*s);
  return {};
}

Status read_shared_text_or_null(Reader& r, SharedText& out) {
  std::string text;
  if (auto st = read_text_or_null(r, text); !st) return st;
  out = SharedText(std::move(text));
  return {};
}

// The same for the entries of a journal, which come version by version: a text like the one the
// entry before it read into the same field (on this thread) is shared with it.
template <int Field>
Status read_text_like_last(Reader& r, SharedText& out) {
  thread_local SharedText last;
  std::string text;
  if (auto st = read_text_or_null(r, text); !st) return st;
  if (text != last.str()) last = SharedText(std::move(text));
  out = last;
  return {};
}

// A value read in place of a Lent one (a decoded op owns its texts).
template <class T, Status (*Read)(Reader&, T&)>
Status read_lent(Reader& r, Lent<T>& out) {
  T v{};
  if (auto st = Read(r, v); !st) return st;
  out = std::move(v);
  return {};
}

Status read_op_key(Reader& r, std::string& out) { return json::read(r, out); }

// As a std::optional member reads: null gives none.
template <class T>
Status read_boxed(Reader& r, Boxed<T>& out) {
  auto null = r.read_null();
  if (!null) return std::unexpected(null.error());
  if (*null) {
    out.reset();
    return {};
  }
  T v{};
  if (auto st = json::read(r, v); !st) return st;
  out = std::move(v);
  return {};
}

Status read_path_list(Reader& r, std::vector<Path>& out) {
  out.clear();
  return r.read_sequence("a sequence", [&](Reader& e) -> Status {
    Path p;
    if (auto st = read_path(e, p); !st) return st;
    out.push_back(std::move(p));
    return {};
  });
}

Status read_listed_paths(Reader& r, PathList& out) {
  std::vector<Path> paths;
  if (auto st = read_path_list(r, paths); !st) return st;
  out = PathList(std::move(paths));
  return {};
}

Status read_path_set(Reader& r, PathSet& out) {
  out.clear();
  return r.read_sequence("a sequence", [&](Reader& e) -> Status {
    Path p;
    if (auto st = read_path(e, p); !st) return st;
    // The writer gives the paths in order: tried at the end first, each one takes a comparison
    // rather than a search (the 10,002 folders of a deployed 10,000-mod library: 8 ms less).
    out.insert(out.end(), std::move(p));
    return {};
  });
}

Status read_bytes(Reader& r, std::vector<std::uint8_t>& out) {
  out.clear();
  return r.read_sequence("a sequence", [&](Reader& e) -> Status {
    auto n = e.read_u8();
    if (!n) return std::unexpected(n.error());
    out.push_back(*n);
    return {};
  });
}

// A staging folder the same as the one held is kept, so that the sources of one version, which
// follow each other, share their folder's path.
Status read_staging_path(Reader& r, core_types::SharedPath& out) {
  auto s = r.read_string("path string");
  if (!s) return std::unexpected(s.error());
  if (out.native() != *s) out = core_types::SharedPath(std::move(*s));
  return {};
}

// A placement method is exactly one of its three names. A value of another kind (1, true, null, an
// array, an object) fails as the wrong type, "invalid type: integer `1`, expected variant
// identifier": no object form {"copy": null} is taken, since the engine never writes one.
Status read_method(Reader& r, DeployMethod& out) {
  auto s = r.read_string("variant identifier");
  if (!s) return std::unexpected(s.error());
  const auto& names = json::Vocabulary<DeployMethod>::names;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == *s) {
      out = static_cast<DeployMethod>(i);
      return {};
    }
  }
  return std::unexpected(r.here(json::unknown_variant(*s, names, r.quoting())));
}

// A method, or null for none.
Status read_opt_method(Reader& r, std::optional<DeployMethod>& out) {
  auto null = r.read_null();
  if (!null) return std::unexpected(null.error());
  if (*null) {
    out.reset();
    return {};
  }
  DeployMethod m{};
  if (auto st = read_method(r, m); !st) return st;
  out = m;
  return {};
}

Status read_roots(Reader& r, std::map<std::string, Path>& out) {
  out.clear();
  return r.read_map("a map", [&](std::string key, Reader& e) -> Status {
    Path p;
    if (auto st = read_path(e, p); !st) return st;
    out.insert_or_assign(std::move(key), std::move(p));
    return {};
  });
}

}  // namespace
}  // namespace qv::deploy

namespace qv::json {

using namespace qv::deploy;

namespace {

// The threads the long maps of a journal or core.json are read on (see decode_journal); one unless
// a decode asks.
thread_local unsigned t_map_threads = 1;

// A map of records by their keys, a later key replacing an earlier one, each read by
// `read_one(slice, value, record)`; `counted(n)` learns the number of slices before their first
// record. A long one is read in slices side by side (each into a map of its own) and joined in the
// text's order: at 40,000 deployed files (27 MB of text) the first read of deployed.json after a
// start took 113 ms on one thread and 32 ms on eight (load 4-6); core.json's 40,000 sources (13 MB)
// 49-68 ms and 29-39 ms (load 14).
template <class V, class ReadOne, class Counted>
Status read_map_by_slices(Reader& r, std::map<std::string, V>& out, const ReadOne& read_one, const Counted& counted) {
  std::vector<std::map<std::string, V>> slices;
  auto taken = r.read_map_in_slices(
      "a map", t_map_threads,
      [&](std::size_t count) {
        slices.assign(count, {});
        counted(count);
      },
      [&](std::size_t slice, std::string key, Reader& e) -> Status {
        V v{};
        if (auto st = read_one(slice, e, v); !st) return st;
        auto& map = slices[slice];
        // The writers give the keys in order: each one then goes at the end.
        if (!map.empty() && map.rbegin()->first < key) map.emplace_hint(map.end(), std::move(key), std::move(v));
        else map.insert_or_assign(std::move(key), std::move(v));
        return {};
      });
  if (!taken) return std::unexpected(std::move(taken.error()));
  out = std::move(slices.front());
  for (std::size_t k = 1; k < *taken; ++k) {
    auto& later = slices[k];
    while (!later.empty()) {
      auto node = later.extract(later.begin());
      auto at = out.insert(out.end(), std::move(node));
      if (node) at->second = std::move(node.mapped());
    }
  }
  return {};
}

}  // namespace

template <>
struct Record<GeneratedFile> {
  static constexpr std::string_view name = "GeneratedFile";
  static constexpr auto fields = std::tuple{
      json::field("key", &GeneratedFile::key),
      json::field("bytes", &GeneratedFile::bytes, required, read_bytes),
  };
  static constexpr Unknown unknown = Unknown::refuse;
};

namespace {
// A generated file, or null for none, into its box.
Status read_boxed_generated(Reader& r, Boxed<GeneratedFile>& out) {
  std::optional<GeneratedFile> g;
  if (auto st = json::read(r, g); !st) return st;
  out = std::move(g);
  return {};
}

}  // namespace

template <>
struct Record<DesiredFile> {
  static constexpr std::string_view name = "DesiredFile";
  static constexpr auto fields = std::tuple{
      json::field("root", &DesiredFile::root),
      json::field("rel", &DesiredFile::rel),
      json::field("source", &DesiredFile::source, required, read_path),
      json::field("size", &DesiredFile::size),
      json::field("sha256", &DesiredFile::sha256, json::or_default, read_digest),
      json::field("modRef", &DesiredFile::mod_ref, required, read_shared_text_or_null),
      json::field("versionId", &DesiredFile::version_id, required, read_shared_text_or_null),
      json::field("method", &DesiredFile::method, or_default, read_opt_method),
      json::field("generated", &DesiredFile::generated, or_default, read_boxed_generated),
  };
};

template <>
struct Record<DeployedFile> {
  static constexpr std::string_view name = "DeployedFile";
  static constexpr auto fields = std::tuple{
      json::field("root", &DeployedFile::root),
      json::field("rel", &DeployedFile::rel),
      json::field("target", &DeployedFile::target, required, read_path),
      json::field("source", &DeployedFile::source, required, read_path),
      json::field("method", &DeployedFile::method, required, read_method),
      json::field("size", &DeployedFile::size),
      json::field("sha256", &DeployedFile::sha256, json::or_default, read_digest),
      json::field("modifiedMs", &DeployedFile::modified_ms),
      json::field("modRef", &DeployedFile::mod_ref, required, read_text_like_last<0>),
      json::field("versionId", &DeployedFile::version_id, required, read_text_like_last<1>),
      json::field("backup", &DeployedFile::backup, or_default, read_opt_boxed_path),
      json::field("requested", &DeployedFile::requested, or_default, read_opt_method),
      json::field("generated", &DeployedFile::generated, or_default, read_boxed_generated),
  };
};

template <>
struct Record<StagedRef> {
  static constexpr std::string_view name = "StagedRef";
  static constexpr auto fields = std::tuple{
      json::field("stagingPath", &StagedRef::staging_path, required, read_staging_path),
      json::field("path", &StagedRef::path),
  };
};

namespace {
// Each source starts from the staging folder of the one before it in its slice (see
// read_staging_path).
Status read_sources(Reader& r, std::map<std::string, StagedRef>& out) {
  std::vector<core_types::SharedPath> last;
  return read_map_by_slices(
      r, out,
      [&](std::size_t slice, Reader& e, StagedRef& v) -> Status {
        v.staging_path = last[slice];
        if (auto st = json::read(e, v); !st) return st;
        last[slice] = v.staging_path;
        return {};
      },
      [&](std::size_t count) { last.assign(count, {}); });
}
}  // namespace

template <>
struct Record<Sidecar> {
  static constexpr std::string_view name = "Sidecar";
  static constexpr auto fields = std::tuple{
      json::field("profile", &Sidecar::profile),
      json::field("roots", &Sidecar::roots, or_default, read_roots),
      json::field("sources", &Sidecar::sources, or_default, read_sources),
  };
};

namespace {
Status read_files(Reader& r, std::map<std::string, DeployedFile>& out) {
  return read_map_by_slices(
      r, out, [](std::size_t, Reader& e, DeployedFile& v) { return json::read(e, v); }, [](std::size_t) {});
}
}  // namespace

template <>
struct Record<Journal> {
  static constexpr std::string_view name = "Journal";
  static constexpr auto fields = std::tuple{
      json::field("formatVersion", &Journal::format_version),
      json::field("installId", &Journal::install_id),
      json::field("gameRoot", &Journal::game_root, required, read_path),
      json::field("deployId", &Journal::deploy_id),
      json::field("updatedAt", &Journal::updated_at),
      json::field("files", &Journal::files, required, read_files),
      json::field("createdDirs", &Journal::created_dirs, or_default, read_path_set),
  };
};

template <>
struct Record<DeployOp> {
  static constexpr std::string_view name = "DeployOp";
  static constexpr auto fields = std::tuple{
      json::field("key", &DeployOp::key, required, read_lent<std::string, read_op_key>),
      json::field("target", &DeployOp::target, required, read_lent<Path, read_path>),
      json::field("new", &DeployOp::new_file, or_default, read_boxed<DesiredFile>),
      json::field("prev", &DeployOp::prev, or_default, read_boxed<DeployedFile>),
      json::field("reason", &DeployOp::reason),
      json::field("targetFree", &DeployOp::target_free),
  };
};

template <>
struct Record<OpResult> {
  static constexpr std::string_view name = "OpResult";
  static constexpr auto fields = std::tuple{
      json::field("key", &OpResult::key),
      json::field("method", &OpResult::method, or_default, read_opt_method),
      json::field("backup", &OpResult::backup, or_default, read_opt_boxed_path),
      json::field("madeBackup", &OpResult::made_backup),
      json::field("createdDirs", &OpResult::created_dirs, required, read_listed_paths),
      json::field("staleBackups", &OpResult::stale_backups, required, read_listed_paths),
      json::field("modifiedMs", &OpResult::modified_ms),
  };
};

template <>
struct Record<PendingDeploy> {
  static constexpr std::string_view name = "PendingDeploy";
  static constexpr auto fields = std::tuple{
      json::field("formatVersion", &PendingDeploy::format_version),
      json::field("deployId", &PendingDeploy::deploy_id),
      json::field("installId", &PendingDeploy::install_id),
      json::field("status", &PendingDeploy::status),
      json::field("startedAt", &PendingDeploy::started_at),
      json::field("previous", &PendingDeploy::previous, required,
                  read_lent<Journal, +[](Reader& r, Journal& out) { return json::read(r, out); }>),
      json::field("ops", &PendingDeploy::ops, required, read_list<DeployOpList>),
      json::field("newDirs", &PendingDeploy::new_dirs, or_default, read_path_list),
      json::field("completed", &PendingDeploy::completed),
      json::field("results", &PendingDeploy::results, required, read_list<OpResultList>),
  };
};

}  // namespace qv::json

namespace qv::deploy {
namespace {
template <class T>
std::expected<T, std::string> decode(std::string_view bytes) {
  auto r = json::from_text<T>(bytes);
  if (!r) return std::unexpected(r.error().to_string());
  return std::move(*r);
}
// The same, its large maps read on up to `threads` threads.
template <class T>
std::expected<T, std::string> decode_on(std::string_view bytes, unsigned threads) {
  const unsigned outer = json::t_map_threads;
  json::t_map_threads = threads;
  auto r = decode<T>(bytes);
  json::t_map_threads = outer;
  return r;
}
}  // namespace

std::expected<Journal, std::string> decode_journal(std::string_view bytes) { return decode<Journal>(bytes); }
std::expected<Journal, std::string> decode_journal(std::string_view bytes, unsigned threads) {
  return decode_on<Journal>(bytes, threads);
}
std::expected<PendingDeploy, std::string> decode_pending_deploy(std::string_view bytes) {
  return decode<PendingDeploy>(bytes);
}
std::expected<Sidecar, std::string> decode_sidecar(std::string_view bytes) { return decode<Sidecar>(bytes); }
std::expected<Sidecar, std::string> decode_sidecar(std::string_view bytes, unsigned threads) {
  return decode_on<Sidecar>(bytes, threads);
}

}  // namespace qv::deploy
