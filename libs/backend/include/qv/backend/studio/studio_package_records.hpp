#pragma once
// The studio's package tools: an entry of a folder listing, the issues of a package check and
// the package it built.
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

// One file or folder below a scanned folder: its path relative to that folder (components
// joined by "/"), whether it is a folder, and a file's size (0 for a folder).
struct FolderEntry {
  std::string path;
  bool is_dir = false;
  std::uint64_t size = 0;
  friend bool operator==(const FolderEntry&, const FolderEntry&) = default;
};

// The summary of a package file: the answer of a build and of an inspection (also called the
// built package, `BuiltPackage`, where the command writes it).
struct PackageBuild {
  std::string path;
  std::string sha256;
  std::uint64_t size_bytes = 0;
  std::uint32_t files_count = 0;
  std::vector<PackageIssue> issues;
  std::optional<std::string> version;
  friend bool operator==(const PackageBuild&, const PackageBuild&) = default;
};

}  // namespace qv::backend
