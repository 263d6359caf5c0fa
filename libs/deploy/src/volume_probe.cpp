#include "qv/deploy/volume_probe.hpp"

#include <unistd.h>

#include "qv/deploy/paths.hpp"
#include "qv/deploy/text.hpp"

namespace qv::deploy {

std::expected<VolumeInfo, VolumeNotFound> VolumeProbe::probe(const Path& p) {
  Fs& fs = *fs_;
  Path found = p;
  IoResult<FileMeta> meta = fs.stat(found);
  while (!meta) {
    auto up = parent_of(found);
    if (!up) return std::unexpected(VolumeNotFound{path_text(p)});
    found = *up;
    meta = fs.stat(found);
  }
  Path folder = found;
  if (!meta->is_dir() || fs.lstat(found).value_or(FileMeta{}).is_link()) folder = parent_of(found).value_or(found);
  std::string volume = volume_root_of(fs, folder).native();

  std::optional<ProbeEntry> cached;
  {
    std::lock_guard g(mu_);
    if (auto it = cache_.find(volume); it != cache_.end()) {
      auto now = clock_();
      if (it->second.symlink || now < it->second.probed_at + std::chrono::seconds(30)) cached = it->second;
    }
  }
  VolumeInfo info;
  info.volume = volume;
  if (cached) {
    info.hardlink = cached->hardlink;
    info.symlink = cached->symlink;
  } else {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
    std::string stem = std::to_string(::getpid()) + "-" + std::to_string(ns);
    Path file = folder / (".quorvel-volprobe-" + stem);
    Path hard = folder / (".quorvel-volprobe-" + stem + ".h");
    Path soft = folder / (".quorvel-volprobe-" + stem + ".s");
    if (fs.write_file(file, "probe", false)) {
      info.hardlink = fs.link(file, hard).has_value();
      info.symlink = fs.symlink(file, soft).has_value();
      (void)fs.unlink(hard);
      (void)fs.unlink(soft);
      (void)fs.unlink(file);
      if (info.hardlink || info.symlink) {
        std::lock_guard g(mu_);
        cache_[volume] = ProbeEntry{info.hardlink, info.symlink, clock_()};
      }
    } else {
      (void)fs.unlink(file);
    }
  }
  info.free_bytes = free_space(fs, folder).value_or(0);
  return info;
}

std::shared_ptr<VolumeProbe> new_volume_probe(std::shared_ptr<Fs> fs) { return std::make_shared<VolumeProbe>(std::move(fs)); }

}  // namespace qv::deploy
