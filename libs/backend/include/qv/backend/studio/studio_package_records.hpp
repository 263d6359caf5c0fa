#pragma once
// The studio's local package check and the package it built.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>
#include "qv/core_types/common/error.hpp"

namespace qv::backend {

struct PackageIssue {
  core_types::IssueSeverity severity = core_types::IssueSeverity::Error;
  std::string path;
  std::string message;
  std::optional<std::string> code;
  friend bool operator==(const PackageIssue&, const PackageIssue&) = default;

  // Appends [{"severity", "path", "message", "code" only when present}, ...] as compact text.
  static void serialize_list(std::span<const PackageIssue> issues, std::string& out);
};

struct BuiltPackage {
  std::string path;
  std::string sha256;
  std::uint64_t size_bytes = 0;
  std::uint32_t files_count = 0;
  std::vector<PackageIssue> issues;
  std::optional<std::string> version;
  friend bool operator==(const BuiltPackage&, const BuiltPackage&) = default;
};

}  // namespace qv::backend
