#pragma once
// Small helpers shared by the deploy tests: temporary folders, file shortcuts and an empty journal.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "qv/deploy/journal.hpp"

namespace qv::deploy::test {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    // Memory-backed when available: the engine flushes its journals, which is slow on a disk.
    std::error_code ec;
    fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
    path_ = base / ("qv-deploy-test-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& s) const { return path_ / s; }

 private:
  fs::path path_;
};

// A folder on the temporary folder's disk, named `name` and the process id, removed with all it
// holds when it goes: beside a TempDir, which lies in memory where it can, a move between the two
// crosses file systems.
class DiskDir {
 public:
  explicit DiskDir(const std::string& name)
      : path_(fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()))) {
    fs::create_directories(path_);
  }
  ~DiskDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  DiskDir(const DiskDir&) = delete;
  DiskDir& operator=(const DiskDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& s) const { return path_ / s; }

 private:
  fs::path path_;
};

// Whether `a` and `b` lie on two file systems; a failure where either of them cannot be read.
inline bool on_two_file_systems(const fs::path& a, const fs::path& b) {
  struct stat at {}, bt {};
  if (::stat(a.c_str(), &at) != 0 || ::stat(b.c_str(), &bt) != 0) {
    ADD_FAILURE() << "cannot read " << a << " or " << b;
    return false;
  }
  return at.st_dev != bt.st_dev;
}

// The bytes a piecewise encoder hands on, gathered.
inline std::expected<std::string, std::string> gathered_text(
    const std::function<std::expected<void, std::string>(const Fs::PieceSink&)>& encode) {
  std::string all;
  if (auto r = encode([&](std::string_view piece) { all += piece; }); !r) return std::unexpected(r.error());
  return all;
}
// The deployed journal's bytes, as the engine writes them.
inline std::expected<std::string, std::string> journal_text(const Journal& j) {
  return gathered_text([&](const Fs::PieceSink& sink) { return encode_journal(j, sink); });
}
// The pending journal's bytes, as the engine writes them.
inline std::expected<std::string, std::string> pending_text(const PendingDeploy& p) {
  return gathered_text([&](const Fs::PieceSink& sink) { return encode_pending_deploy(p, sink); });
}

// A list of desired files as the planner takes it.
inline std::vector<Boxed<DesiredFile>> files_of(std::vector<DesiredFile> files) {
  std::vector<Boxed<DesiredFile>> out;
  out.reserve(files.size());
  for (auto& f : files) out.emplace_back(std::move(f));
  return out;
}

// A journal as the planner takes it: held, so that the plan's ops may point into it.
inline std::shared_ptr<const Journal> held(Journal j) { return std::make_shared<const Journal>(std::move(j)); }

inline void write_text(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

inline std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A digest from its 64 hex digits (either case).
inline Digest digest_of_hex(std::string_view hex) { return core_types::parse_sha256_hex(hex).value(); }
// A digest of 32 equal bytes, for files whose content is never hashed.
inline Digest filled_digest(char c) {
  Digest d;
  d.fill(static_cast<std::uint8_t>(c));
  return d;
}

// A journal of no files, as a fresh install's first deploy finds it.
inline Journal fresh_journal() {
  Journal j;
  j.install_id = "inst-1";
  j.game_root = "/games/GTA VI";
  j.updated_at = "2026-12-17T07:15:00+00:00";
  return j;
}

}  // namespace qv::deploy::test
