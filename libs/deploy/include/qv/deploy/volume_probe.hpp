#pragma once
// Answers per volume whether hard and symbolic links can be made there, and the free space.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "qv/core_types/deploy/deploy_port.hpp"
#include "qv/deploy/fs.hpp"

namespace qv::deploy {

using VolumeInfo = core_types::VolumeInfo;

// Nothing exists on the whole path.
struct VolumeNotFound {
  std::string path;
};

// What a probe found on one volume.
struct ProbeEntry {
  bool hardlink = false;
  bool symlink = false;
  std::chrono::steady_clock::time_point probed_at;
};

// Hashes volume texts under a key drawn at random when the hasher is made, so that no choice of
// folder names makes the texts of a cache collide.
class VolumeTextHash {
 public:
  VolumeTextHash();
  std::size_t operator()(const std::string& text) const;

 private:
  std::array<std::uint8_t, 16> key_{};
};

// Answers by volume text; entries are only added or replaced.
using ProbeCache = std::unordered_map<std::string, ProbeEntry, VolumeTextHash>;

class VolumeProbe {
 public:
  using Clock = std::chrono::steady_clock;
  explicit VolumeProbe(std::shared_ptr<Fs> fs, std::function<Clock::time_point()> clock = Clock::now)
      : fs_(std::move(fs)), clock_(std::move(clock)) {}
  std::expected<VolumeInfo, VolumeNotFound> probe(const Path& p);

 private:
  // The cached facts of a volume; none where a probe is due again.
  std::optional<ProbeEntry> cached(const std::string& volume);
  std::shared_ptr<Fs> fs_;
  std::function<Clock::time_point()> clock_;
  std::mutex mu_;
  ProbeCache cache_;
};

std::shared_ptr<VolumeProbe> new_volume_probe(std::shared_ptr<Fs> fs = linux_fs());

}  // namespace qv::deploy
