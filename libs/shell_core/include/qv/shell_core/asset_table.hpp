#pragma once
// The web interface compiled into the program: every file of the interface's build output as a
// Brotli stream under its URL path ("/index.html", "/assets/index-AbCd1234.js"), the
// content-security hash sources of its scripts, and the hash sources that belong to single pages.
// Everything refers to constant data that lives as long as the program.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qv/shell_core/perfect_hash.hpp"

namespace qv::shell_core {

struct ScriptHash {
  enum class Kind : std::uint8_t { script, style };
  Kind kind = Kind::script;
  std::string_view source;  // "'sha256-<base64>'"
};

struct AssetEntry {
  std::string_view key;
  std::span<const std::uint8_t> stream;  // Brotli
};

struct PageHashesEntry {
  std::string_view key;
  std::span<const ScriptHash> hashes;
};

struct AssetTable {
  PerfectHashMap<AssetEntry> assets;
  std::span<const ScriptHash> global_hashes;
  PerfectHashMap<PageHashesEntry> page_hashes;
};

// The shell's view of the embedded interface.
class AssetProvider {
 public:
  explicit AssetProvider(AssetTable table) : table_(table) {}

  // Nothing to do for an embedded table.
  void prepare() {}
  // The decompressed file under `key`, or nothing when the key is absent or its stream is damaged.
  std::optional<std::vector<std::uint8_t>> load(std::string_view key) const;
  // The global script sources, then those of the page `key`.
  std::vector<ScriptHash> policy_hashes(std::string_view key) const;

  const AssetTable& table() const { return table_; }

 private:
  AssetTable table_;
};

// Decodes a whole Brotli stream, reading and writing 4 KiB at a time; nothing when the stream is
// damaged or cut short. Decoding ends where the stream ends cleanly.
std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> stream);

}  // namespace qv::shell_core
