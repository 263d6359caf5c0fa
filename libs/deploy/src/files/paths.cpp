#include "qv/deploy/paths.hpp"

#include <algorithm>

#include "qv/deploy/text.hpp"
#include "qv/platform/crypto/hex.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::deploy {

std::vector<std::string> path_parts(const Path& p) {
  std::vector<std::string> out;
  const std::string& s = p.native();
  std::size_t i = 0;
  if (!s.empty() && s[0] == '/') {
    out.emplace_back("/");
    while (i < s.size() && s[i] == '/') ++i;
  }
  while (i < s.size()) {
    std::size_t j = s.find('/', i);
    if (j == std::string::npos) j = s.size();
    std::string part = s.substr(i, j - i);
    if (!part.empty() && !(part == "." && !out.empty())) out.push_back(std::move(part));
    i = j;
    while (i < s.size() && s[i] == '/') ++i;
  }
  return out;
}

namespace {
// Walks the components of a path text without allocating: "/" first for an absolute path, then
// each name; empty and "." components are skipped except a leading ".".
class Parts {
 public:
  explicit Parts(std::string_view s) : s_(s) {}
  bool next(std::string_view& out) {
    if (!started_) {
      started_ = true;
      if (!s_.empty() && s_[0] == '/') {
        while (i_ < s_.size() && s_[i_] == '/') ++i_;
        out = std::string_view("/");
        first_ = false;
        return true;
      }
    }
    for (;;) {
      if (i_ >= s_.size()) return false;
      std::size_t j = s_.find('/', i_);
      if (j == std::string_view::npos) j = s_.size();
      std::string_view part = s_.substr(i_, j - i_);
      i_ = j;
      while (i_ < s_.size() && s_[i_] == '/') ++i_;
      if (part.empty() || (part == "." && !first_)) continue;
      first_ = false;
      out = part;
      return true;
    }
  }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
  bool started_ = false;
  bool first_ = true;
};
}  // namespace

bool same_path(const Path& a, const Path& b) {
  // The same text has the same parts: most paths compared are, and one comparison of the texts
  // answers for them.
  return a.native() == b.native() || compare_paths(a, b) == 0;
}

bool path_starts_with(const Path& p, const Path& folder) {
  Parts pp(p.native()), fp(folder.native());
  std::string_view x, y;
  while (fp.next(y)) {
    if (!pp.next(x) || x != y) return false;
  }
  return true;
}

int compare_paths(const Path& a, const Path& b) {
  Parts pa(a.native()), pb(b.native());
  std::string_view x, y;
  for (;;) {
    bool hx = pa.next(x), hy = pb.next(y);
    if (!hx || !hy) return hx == hy ? 0 : (hx ? 1 : -1);
    if (int c = x.compare(y); c != 0) return c < 0 ? -1 : 1;
  }
}

bool path_is_below(const Path& p, const Path& folder) {
  Parts pp(p.native()), fp(folder.native());
  std::string_view x, y;
  while (fp.next(y)) {
    if (!pp.next(x) || x != y) return false;
  }
  return pp.next(x);
}

bool has_parent_component(const Path& p) {
  if (p.native().find("..") == std::string::npos) return false;  // no ".." anywhere, so no such part
  Parts parts(p.native());
  std::string_view part;
  while (parts.next(part))
    if (part == "..") return true;
  return false;
}

std::optional<Path> parent_of(const Path& p) {
  const std::string& s = p.native();
  const bool plain = s.find("//") == std::string::npos && s.find("/./") == std::string::npos &&
                     !s.ends_with("/.") && !s.starts_with("./");
  if (plain) {
    std::size_t end = s.size();
    while (end > 1 && s[end - 1] == '/') --end;
    std::size_t slash = s.rfind('/', end - (end > 0 ? 1 : 0));
    if (end == 0 || (end == 1 && s[0] == '/')) return std::nullopt;
    if (slash == std::string::npos) return std::nullopt;
    if (slash == 0) return Path("/");
    return Path(s.substr(0, slash));
  }
  auto parts = path_parts(p);
  if (parts.size() <= 1) return std::nullopt;
  Path out;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) out /= parts[i];
  return out;
}

namespace {
Path first_component(const Path& p) {
  auto parts = path_parts(p);
  if (parts.empty()) return Path();
  return Path(parts[0]);
}

Path nearest_existing(Fs& fs, const Path& p, bool& found) {
  Path probe = p;
  for (;;) {
    if (fs.stat(probe)) {
      found = true;
      return probe;
    }
    auto parent = parent_of(probe);
    if (!parent) {
      found = false;
      return p;
    }
    probe = *parent;
  }
}
}  // namespace

Path volume_root_of_real(const Path& p, const Path& real, const std::vector<Path>& mounts) {
  if (!real.is_absolute()) return first_component(p);
  std::optional<Path> best;
  std::size_t best_len = 0;
  for (const auto& m : mounts) {
    if (!path_starts_with(real, m)) continue;
    std::size_t len = path_parts(m).size();
    if (!best || len >= best_len) {
      best = m;
      best_len = len;
    }
  }
  return best ? *best : first_component(p);
}

namespace {
Path volume_of_existing(Fs& fs, const Path& probe, const std::vector<Path>& mounts) {
  Path real = probe;
  if (auto c = fs.canonical(probe)) real = *c;
  return volume_root_of_real(probe, real, mounts);
}
}  // namespace

Path volume_root_of(Fs& fs, const Path& p) {
  bool found = false;
  Path probe = nearest_existing(fs, p, found);
  if (!found) return first_component(probe);
  auto mounts = fs.mount_points();
  if (!mounts) return first_component(probe);
  return volume_of_existing(fs, probe, *mounts);
}

Path volume_root_in(Fs& fs, const Path& p, const std::vector<Path>& mounts) {
  bool found = false;
  Path probe = nearest_existing(fs, p, found);
  if (!found) return first_component(probe);
  return volume_of_existing(fs, probe, mounts);
}

std::optional<std::uint64_t> free_space(Fs& fs, const Path& p) {
  Path probe = p;
  IoResult<FileMeta> meta = fs.stat(probe);
  while (!meta) {
    auto parent = parent_of(probe);
    if (!parent) return std::nullopt;
    probe = *parent;
    meta = fs.stat(probe);
  }
  Path folder = probe;
  // A link to a folder counts as the folder it leads to: what is written below it lands on that
  // folder's volume, the one `volume_root_of` (which follows links) names for it, so the figure
  // belongs to the volume the preflight sums the files of.
  if (!meta->is_dir()) {
    auto parent = parent_of(probe);
    if (!parent) return std::nullopt;
    folder = *parent;
  }
  auto free = fs.free_bytes(folder);
  if (!free) return std::nullopt;
  return *free;
}

IoResult<void> make_dirs(Fs& fs, const Path& folder) {
  std::vector<Path> missing;
  Path probe = folder;
  while (!fs.stat(probe)) {
    missing.push_back(probe);
    auto up = parent_of(probe);
    if (!up) break;
    probe = *up;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    auto r = fs.mkdir(*it);
    if (!r && !is_already_exists(r.error())) return r;
  }
  return {};
}

std::vector<std::string> lock_holders(Fs& fs, const Path& p) { return fs.holders(p); }

void append_path_key(std::string& out, std::string_view text) {
  // ASCII text is its own valid UTF-8: lower-cased as it is copied.
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    const std::size_t from = out.size();
    out += text;
    for (std::size_t i = from; i < out.size(); ++i) {
      char& c = out[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      else if (c == '\\') c = '/';
    }
    return;
  }
  std::string s = platform::utf8_lossy(text);
  std::replace(s.begin(), s.end(), '\\', '/');
  out += platform::to_lower(s);
}

std::string path_key(const Path& p) {
  std::string key;
  append_path_key(key, p.native());
  return key;
}

}  // namespace qv::deploy
