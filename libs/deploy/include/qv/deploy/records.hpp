#pragma once
// The records of a deployment: what the core wants placed, what the journal keeps, generated files,
// where staged sources came from and the install's sidecar (core.json).
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "qv/core_types/common/digest.hpp"
#include "qv/core_types/common/shared_path.hpp"
#include "qv/core_types/deploy/native_registry_names.hpp"
#include "qv/deploy/boxed.hpp"
#include "qv/deploy/fs.hpp"
#include "qv/deploy/shared_text.hpp"

namespace qv::deploy {

enum class DeployMethod { Hardlink, Symlink, Copy };

std::string_view method_text(DeployMethod m);

// The six install-target roots, by number.
inline constexpr std::array<std::string_view, 6> kRootNames = {"game",    "mods",      "scripts",
                                                               "plugins", "documents", "launcher"};
std::optional<std::string_view> root_name(int number);
std::optional<int> root_number(std::string_view name);  // exact text

// A SHA-256 digest as its 32 bytes; journals hold it as 64 lower-case hex digits.
using Digest = core_types::Digest;

// A file's SHA-256 as a deploy record carries it: none, or a text. The text our writer gives, 64
// lower-case hexadecimal digits, is held as the digest's 32 bytes; any other text (a digest in
// upper or mixed case, or no digest at all) is kept as it was read and written back unchanged. A
// journal is read whatever its digest texts say, so that one bad digest does not block the
// recovery, deploy and undeploy of a whole install; a text that is no digest names no content, so
// it matches no file and differs from every digest. It costs a record no more than an optional
// digest would.
class FileDigest {
 public:
  FileDigest() = default;
  FileDigest(std::nullopt_t) {}
  FileDigest(const Digest& digest) : value_(digest) {}
  FileDigest(const std::optional<Digest>& digest);
  static FileDigest from_text(std::string_view text);

  // Whether the record gives a digest text at all, one that reads or not.
  bool is_given() const { return !std::holds_alternative<std::monostate>(value_); }
  // The digest the text gives (64 hexadecimal digits of either case), or none: for none given and
  // for a text that is no digest.
  std::optional<Digest> digest() const;
  // The text as it was read where it is not the digest's own lower-case form, or null.
  const std::string* kept_text() const;
  // Whether the text gives exactly `digest`, in either case.
  bool matches(const Digest& digest) const;
  // Whether the text is `digest` written as our writer writes it: 64 lower-case hexadecimal
  // digits, byte for byte (what a generated file's record must hold).
  bool is_lower_hex_of(const Digest& digest) const;
  // Whether both give a text and the texts name different contents: two digests that differ, a
  // digest and a text that is no digest, or two such texts that differ other than in letter case.
  bool differs_from(const FileDigest& other) const;

  friend bool operator==(const FileDigest& a, const FileDigest& b);

 private:
  std::variant<std::monostate, Digest, std::shared_ptr<const std::string>> value_;
};

struct GeneratedFile {
  std::string key;
  std::vector<std::uint8_t> bytes;
  bool operator==(const GeneratedFile&) const = default;
};

struct DesiredFile {
  std::string root;
  std::string rel;
  Path source;
  std::uint64_t size = 0;
  FileDigest sha256;
  // The files of one version share its mod's and its id's text (a copy shares it too). With a
  // text of their own in each file's record (a record of 224 bytes instead of 192, and a heap
  // block each), the deploy job of 100,000 files grew its resident memory by 44.8 MiB as its
  // preflight planned the operations and by 35.8 MiB as the run planned its own, so by 35.5 and
  // 26.3 (deploy_road_bench on tmpfs, resident memory read at each step, four runs alike).
  SharedText mod_ref;
  SharedText version_id;
  std::optional<DeployMethod> method;
  Boxed<GeneratedFile> generated;  // boxed: all but one file a deploy have none
  bool operator==(const DesiredFile&) const = default;

  // Plain files belong to a mod; a generated file is the native registry with its exact digest.
  bool ownership_is_valid() const;
};

struct DeployedFile {
  std::string root;
  std::string rel;
  Path target;
  Path source;
  DeployMethod method = DeployMethod::Copy;
  std::uint64_t size = 0;
  FileDigest sha256;
  std::optional<std::int64_t> modified_ms;
  // Shared by the files of one version, as in DesiredFile: a journal entry made from a desired
  // file takes its texts along, and a journal read back shares each text with the entry before it
  // where they are alike. With a text of its own, each entry held a heap block for its version id
  // (48 bytes): the deploy job of 100,000 files grew its resident memory by 94.9 MiB from its start
  // as the run made the new journal beside the ops, so by 88.7 (tmpfs, four runs alike).
  SharedText mod_ref;
  SharedText version_id;
  // Boxed, as a result's backup is: all but the few files that replaced a game original have none,
  // and a path held in place made the entry 288 bytes and its node in the journal's map 352, which
  // the allocator serves from blocks of 384; boxed, 256 and 320 (blocks of 320). The first deploy
  // job of 100,000 files after a start, which peaks as it makes the new journal, grew its resident
  // memory by 109.0-110.7 MiB so on the disk and 109.3-111.0 on tmpfs, boxed by 103.2-105.1 and
  // 103.4-103.9 (deploy_road_bench, two runs each).
  Boxed<Path> backup;
  std::optional<DeployMethod> requested;
  Boxed<GeneratedFile> generated;  // boxed: all but one file a deploy have none
  bool operator==(const DeployedFile&) const = default;

  DesiredFile to_desired() const;
  // The quick check from attributes alone: the target still holds the file as it was placed.
  bool is_intact(Fs& fs) const;
};

struct StagedRef {
  core_types::SharedPath staging_path;  // one path for all the files of a version
  std::string path;
  bool operator==(const StagedRef&) const = default;
};

struct Sidecar {
  std::optional<std::string> profile;
  std::map<std::string, Path> roots;
  std::map<std::string, StagedRef> sources;
  bool operator==(const Sidecar&) const = default;
};

// The members of a sidecar, each where it is held: one written with the sources of another
// without a copy of them.
struct SidecarParts {
  const std::optional<std::string>& profile;
  const std::map<std::string, Path>& roots;
  const std::map<std::string, StagedRef>& sources;
};

inline constexpr std::string_view kNativeRegistryKey = core_types::kNativeRegistryFileKey;
inline constexpr std::string_view kNativeRegistryRel = core_types::kNativeRegistryTargetPath;
inline constexpr std::size_t kMaxGeneratedBytes = core_types::kNativeRegistryMaxBytes;

}  // namespace qv::deploy
