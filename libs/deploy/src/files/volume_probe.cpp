#include "qv/deploy/volume_probe.hpp"

#include <unistd.h>

#include <optional>
#include <string>

#include "qv/deploy/paths.hpp"
#include "qv/deploy/siphash.hpp"
#include "qv/deploy/text.hpp"
#include "qv/platform/crypto/secure_random.hpp"

namespace qv::deploy {

namespace {

// The folder a path is looked at in: the nearest existing entry on the way up, its folder when it
// is a file or a link.
std::optional<Path> probed_folder(Fs& fs, const Path& p) {
  Path found = p;
  IoResult<FileMeta> meta = fs.stat(found);
  while (!meta) {
    auto up = parent_of(found);
    if (!up) return std::nullopt;
    found = *up;
    meta = fs.stat(found);
  }
  if (!meta->is_dir() || fs.lstat(found).value_or(FileMeta{}).is_link()) return parent_of(found).value_or(found);
  return found;
}

}  // namespace

VolumeTextHash::VolumeTextHash() { platform::secure_random_bytes(key_); }

std::size_t VolumeTextHash::operator()(const std::string& text) const {
  return static_cast<std::size_t>(
      siphash13(key_.data(), reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::optional<ProbeEntry> VolumeProbe::cached(const std::string& volume) {
  std::lock_guard g(mu_);
  auto it = cache_.find(volume);
  if (it == cache_.end()) return std::nullopt;
  if (!it->second.symlink && clock_() >= it->second.probed_at + std::chrono::seconds(30)) return std::nullopt;
  return it->second;
}

std::expected<VolumeInfo, VolumeNotFound> VolumeProbe::probe(const Path& p) {
  Fs& fs = *fs_;
  auto found = probed_folder(fs, p);
  if (!found) return std::unexpected(VolumeNotFound{path_text(p)});
  const Path folder = *found;
  std::string volume = volume_root_of(fs, folder).native();

  std::optional<ProbeEntry> known = cached(volume);
  VolumeInfo info;
  info.volume = volume;
  if (known) {
    info.hardlink = known->hardlink;
    info.symlink = known->symlink;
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
      // A write that failed part way may have left the file: nothing a probe makes outlives it.
      (void)fs.unlink(file);
    }
  }
  info.free_bytes = free_space(fs, folder).value_or(0);
  return info;
}

std::shared_ptr<VolumeProbe> new_volume_probe(std::shared_ptr<Fs> fs) { return std::make_shared<VolumeProbe>(std::move(fs)); }

}  // namespace qv::deploy
