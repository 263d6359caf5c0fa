#pragma once
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "qv/manifest/install_rules/install_target.hpp"
#include "qv/manifest/options/options.hpp"

namespace qv::json {
class Reader;
struct Error;
}  // namespace qv::json

namespace qv::manifest {

// The outside program a launch method starts, and how to recognise and find it.
struct LaunchProgram {
  std::vector<std::string> file_names;
  std::vector<std::string> required_files;  // key "requires": package paths beside the program
  std::vector<std::string> default_locations;
  std::optional<std::string> url;
  bool single_instance = false;
  std::optional<std::string> label;
  std::optional<std::string> description;
  // Reads the record from JSON text or a parsed value.
  static std::expected<LaunchProgram, json::Error> deserialize(json::Reader& reader);
  friend bool operator==(const LaunchProgram&, const LaunchProgram&) = default;
};

// An executable the package installs below the game, started instead of the program when modded.
struct LaunchBootstrap {
  InstallTarget executable;
  std::vector<std::string> args;
  // Reads the record from JSON text or a parsed value; it refuses keys it does not declare.
  static std::expected<LaunchBootstrap, json::Error> deserialize(json::Reader& reader);
  // The "bootstrap" member of a launch section: null gives none, anything else is the record.
  static std::expected<std::optional<LaunchBootstrap>, json::Error> deserialize_optional(json::Reader& reader);
  friend bool operator==(const LaunchBootstrap&, const LaunchBootstrap&) = default;
};

struct LaunchModeSpec {
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  bool empty() const { return args.empty() && env.empty(); }
  // Reads the record from JSON text or a parsed value.
  static std::expected<LaunchModeSpec, json::Error> deserialize(json::Reader& reader);
  friend bool operator==(const LaunchModeSpec&, const LaunchModeSpec&) = default;
};

struct LaunchModes {
  LaunchModeSpec modded;
  LaunchModeSpec clean;
  // Reads the record from JSON text or a parsed value.
  static std::expected<LaunchModes, json::Error> deserialize(json::Reader& reader);
  friend bool operator==(const LaunchModes&, const LaunchModes&) = default;
};

struct LaunchRoots {
  std::optional<std::string> launcher;
  // Reads the record from JSON text or a parsed value.
  static std::expected<LaunchRoots, json::Error> deserialize(json::Reader& reader);
  friend bool operator==(const LaunchRoots&, const LaunchRoots&) = default;
};

// How a failed launch check counts: an error stops the start, a warning is shown. A small class
// rather than a plain enumeration so that its reader is its own member; the levels convert to and
// from it as the enumerators of `Value`.
class LaunchCheckLevel {
 public:
  enum Value : std::uint8_t { Error, Warning };
  constexpr LaunchCheckLevel(Value value = Error) : value_(value) {}
  constexpr operator Value() const { return value_; }
  // Reads "error" or "warning" (exact letter case), or an object whose one member is that name
  // holding null.
  static std::expected<LaunchCheckLevel, json::Error> deserialize(json::Reader& reader);

 private:
  Value value_;
};

struct LaunchCheck {
  std::string label;
  std::optional<std::string> exists;
  std::optional<std::string> absent;
  std::string message;
  LaunchCheckLevel level = LaunchCheckLevel::Error;
  // A JSON array of checks, each in object or array form ("a sequence"; null refused).
  static std::expected<std::vector<LaunchCheck>, json::Error> deserialize_list(json::Reader& reader);
  friend bool operator==(const LaunchCheck&, const LaunchCheck&) = default;
};

// The launch section of a launcher package (manifest key "launch").
struct LaunchSpec {
  LaunchProgram program;
  std::optional<LaunchBootstrap> bootstrap;
  std::vector<std::string> args;
  std::optional<std::string> working_dir;
  std::map<std::string, std::string> env;
  LaunchModes modes;
  std::vector<OptionArgs> option_args;
  LaunchRoots roots;
  std::vector<std::string> process_names;
  std::vector<LaunchCheck> checks;
  // Reads the record from JSON text or a parsed value.
  static std::expected<LaunchSpec, json::Error> deserialize(json::Reader& reader);
  friend bool operator==(const LaunchSpec&, const LaunchSpec&) = default;
};

}  // namespace qv::manifest
