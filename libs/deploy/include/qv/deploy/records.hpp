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

#include "qv/core_types/digest.hpp"
#include "qv/core_types/native_registry_names.hpp"
#include "qv/core_types/shared_path.hpp"
#include "qv/deploy/boxed.hpp"
#include "qv/deploy/fs.hpp"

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

// A file's SHA-256 as a deploy record carries it: none, a digest, or a text that is no digest (not
// 64 hexadecimal digits). A journal is read whatever its digest texts say, so that one bad digest
// does not block the recovery, deploy and undeploy of a whole install; such a text is kept as it
// was read and written back unchanged, and since it names no content it matches no file and
// differs from every digest. It costs a record no more than an optional digest would.
class FileDigest {
 public:
  FileDigest() = default;
  FileDigest(std::nullopt_t) {}
  FileDigest(const Digest& digest) : value_(digest) {}
  FileDigest(const std::optional<Digest>& digest);
  // 64 hexadecimal digits of either case give the digest; any other text is kept as it is.
  static FileDigest from_text(std::string_view text);

  // Whether the record gives a digest text at all, one that reads or not.
  bool is_given() const { return !std::holds_alternative<std::monostate>(value_); }
  // The digest, or none: for none given and for a text that is no digest.
  std::optional<Digest> digest() const;
  // The text that is no digest, or null.
  const std::string* unreadable_text() const;
  // Whether this is exactly `digest` (never for a text that is no digest).
  bool matches(const Digest& digest) const;
  // Whether both give a text and the texts differ other than in letter case.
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
  std::string mod_ref;
  std::string version_id;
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
  std::string mod_ref;
  std::string version_id;
  std::optional<Path> backup;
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

inline constexpr std::string_view kNativeRegistryKey = core_types::kNativeRegistryFileKey;
inline constexpr std::string_view kNativeRegistryRel = core_types::kNativeRegistryTargetPath;
inline constexpr std::size_t kMaxGeneratedBytes = core_types::kNativeRegistryMaxBytes;

}  // namespace qv::deploy
