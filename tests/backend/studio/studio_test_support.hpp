#pragma once
// What the studio's tests share: temporary folders and manifests written as JSON text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "qv/archive/limits.hpp"
#include "qv/archive/package.hpp"
#include "qv/manifest/validation/package_validation.hpp"
#include "qv/platform/json/parse.hpp"

namespace qv::backend::testing {

// The fields the package validator asks for beside those of the studio's own form.
inline constexpr std::string_view kManifestRest =
    R"("authors":[{"name":"me"}],"license":"MIT","categories":["tools"],"game":{"id":"gta6","builds":["1.0.120.0"]})";

inline json::JsonValue manifest_of(std::string_view text) {
  auto parsed = json::parse(text);
  EXPECT_TRUE(parsed) << text;
  return parsed ? *parsed : json::JsonValue();
}

// Opens the package as every package is opened (the fixed limits), reads its manifest and runs it
// through the validator with the package's own entries; gives the entry names.
inline std::vector<std::string> reopen_and_validate(const std::filesystem::path& package) {
  const archive::ArchiveLimits limits{8 * archive::kGiB, 32 * archive::kGiB, 200'000, 200, archive::kMiB, archive::kMiB};
  EXPECT_EQ(limits, archive::standard_limits());
  auto opened = archive::open_package_archive(package, limits);
  EXPECT_TRUE(opened) << (opened ? "" : opened.error().message());
  if (!opened) return {};
  auto manifest = archive::read_manifest_entry(*opened);
  EXPECT_TRUE(manifest);
  std::vector<manifest::PackageEntry> entries;
  std::vector<std::string> names;
  for (const auto& e : opened->entries()) {
    entries.push_back({e.path, e.size, e.compressed_size});
    names.push_back(e.path);
  }
  const auto outcome = manifest::validate_package(manifest ? *manifest : "", entries, manifest::PackageLimits{});
  EXPECT_TRUE(outcome.valid) << (outcome.issues.empty() ? "" : outcome.issues.front().message);
  return names;
}

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qv-studio-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

  // Writes `bytes` at the relative path, creating the folders on the way.
  void write(std::string_view relative, std::string_view bytes) const {
    const auto file = path_ / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  void mkdir(std::string_view relative) const { std::filesystem::create_directories(path_ / relative); }

 private:
  std::filesystem::path path_;
};

}  // namespace qv::backend::testing
