// Where the file benchmarks work: a folder on the disk or on tmpfs, and the name of the file
// system a folder is on, for the figures' labels.
#pragma once

#include <sys/vfs.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <fmt/format.h>

namespace qv::bench {

// The disk's folder is QV_BENCH_DISK_DIR, else QV_BENCH_DIR (the other benchmarks' folder), else
// the system's temporary folder; tmpfs's is QV_BENCH_TMPFS_DIR, else /dev/shm.
inline std::filesystem::path base_folder(bool tmpfs) {
  if (const char* env = std::getenv(tmpfs ? "QV_BENCH_TMPFS_DIR" : "QV_BENCH_DISK_DIR")) return env;
  if (const char* env = std::getenv("QV_BENCH_DIR"); env && !tmpfs) return env;
  return tmpfs ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path();
}

inline std::string fs_type_of(const std::filesystem::path& p) {
  struct statfs s {};
  if (::statfs(p.c_str(), &s) != 0) return "?";
  switch (static_cast<unsigned long>(s.f_type)) {
    case 0xEF53: return "ext4";
    case 0x01021994: return "tmpfs";
    case 0x9123683E: return "btrfs";
    case 0x58465342: return "xfs";
    default: return fmt::format("{:x}", static_cast<unsigned long>(s.f_type));
  }
}

// One goal's line on standard error: the figure, the goal and whether it is met.
inline void print_goal(const std::string& what, double figure, double goal, const char* unit = "x") {
  fmt::print(stderr, "  {:<46} {:>8.2f}{} (goal <= {}{}): {}\n", what, figure, unit, goal, unit,
             figure <= goal ? "met" : "NOT MET");
}

}  // namespace qv::bench
