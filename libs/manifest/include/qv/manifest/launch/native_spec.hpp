#pragma once
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "qv/manifest/install_rules/install_target.hpp"

namespace qv::json {
class Reader;
struct Error;
}  // namespace qv::json

namespace qv::manifest {

// One native entry point: a DLL the package installs and the query function it exports.
struct NativeEntrypoint {
  std::string id;
  InstallTarget path;
  std::string export_name;  // key "export"
  // Reads an array of entry points, each as an object or an array of its members.
  static std::expected<std::vector<NativeEntrypoint>, json::Error> deserialize_list(json::Reader& reader);
  friend bool operator==(const NativeEntrypoint&, const NativeEntrypoint&) = default;
};

// The native block of a plug-in package (manifest key "native").
struct NativeSpec {
  std::uint32_t abi = 0;
  std::vector<NativeEntrypoint> entrypoints;
  friend bool operator==(const NativeSpec&, const NativeSpec&) = default;
};

}  // namespace qv::manifest
