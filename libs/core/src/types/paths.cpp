#include "qv/core/paths.hpp"

#include <optional>
#include <vector>

#include "qv/platform/unicode.hpp"

namespace qv::core {

namespace {

bool is_sep(char c) { return c == '\\' || c == '/'; }

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

enum class PrefixKind { None, Verbatim, Device, Unc, Disk };

// A Windows path split by its grammar: prefix, root separator and the raw remainder.
struct WinPath {
  PrefixKind kind = PrefixKind::None;
  std::string_view prefix;  // as written
  std::string_view server;  // UNC only
  std::string_view share;   // UNC only
  bool has_root = false;
  std::string_view rest;  // after prefix and root
};

std::size_t find_sep(std::string_view s, std::size_t from) {
  for (std::size_t i = from; i < s.size(); ++i) {
    if (is_sep(s[i])) return i;
  }
  return std::string_view::npos;
}

WinPath split_windows_path(std::string_view p) {
  WinPath w;
  std::size_t i = 0;
  if (p.size() >= 2 && is_sep(p[0]) && is_sep(p[1])) {
    if (p.size() >= 4 && p[0] == '\\' && p[1] == '\\' && (p[2] == '?' || p[2] == '.') && p[3] == '\\') {
      // \\?\name or \\.\name: the prefix runs to the next separator.
      w.kind = p[2] == '?' ? PrefixKind::Verbatim : PrefixKind::Device;
      std::size_t end = find_sep(p, 4);
      if (w.kind == PrefixKind::Verbatim && p.substr(4).starts_with("UNC\\")) {
        end = find_sep(p, 8);
        if (end != std::string_view::npos) end = find_sep(p, end + 1);
      }
      i = end == std::string_view::npos ? p.size() : end;
      w.prefix = p.substr(0, i);
    } else {
      const std::size_t server_end = find_sep(p, 2);
      if (server_end == std::string_view::npos || server_end == 2) {
        // "\\" or "\\\x": no server; a rooted path without prefix.
        w.has_root = true;
        w.rest = p.substr(1);
        return w;
      }
      std::size_t share_end = find_sep(p, server_end + 1);
      if (share_end == std::string_view::npos) share_end = p.size();
      w.kind = PrefixKind::Unc;
      w.server = p.substr(2, server_end - 2);
      w.share = p.substr(server_end + 1, share_end - server_end - 1);
      w.prefix = p.substr(0, share_end);
      i = share_end;
    }
  } else if (p.size() >= 2 && is_ascii_alpha(p[0]) && p[1] == ':') {
    w.kind = PrefixKind::Disk;
    w.prefix = p.substr(0, 2);
    i = 2;
  }
  if (i < p.size() && is_sep(p[i])) {
    w.has_root = true;
    ++i;
  }
  w.rest = p.substr(i);
  return w;
}

std::vector<std::string_view> split_components(std::string_view rest) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t end = find_sep(rest, start);
    if (end == std::string_view::npos) end = rest.size();
    if (end > start) out.push_back(rest.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace

std::string to_verbatim_path(std::string_view path) {
  if (platform::utf16_length(path) < 248) return std::string(path);
  const WinPath w = split_windows_path(path);
  std::string out;
  if (w.kind == PrefixKind::Disk && w.has_root) {
    out = "\\\\?\\";
    const char letter = w.prefix[0];
    out.push_back(letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter);
    out.push_back(':');
  } else if (w.kind == PrefixKind::Unc && !w.share.empty() && (w.has_root || w.rest.empty())) {
    out = "\\\\?\\UNC\\";
    out.append(w.server);
    out.push_back('\\');
    out.append(w.share);
  } else {
    return std::string(path);
  }
  std::vector<std::string_view> segments;
  for (auto c : split_components(w.rest)) {
    if (c == ".") continue;
    if (c == "..") {
      if (!segments.empty()) segments.pop_back();
      continue;
    }
    segments.push_back(c);
  }
  if (segments.empty()) {
    out.push_back('\\');
  } else {
    for (auto s : segments) {
      out.push_back('\\');
      out.append(s);
    }
  }
  return out;
}

std::string to_forward_slash_path(std::string_view path) {
  std::string text = path_to_string_lossy(path);
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  while (!text.empty() && text.back() == '/') text.pop_back();
  return platform::to_lower(text);
}

std::string path_to_string_lossy(std::string_view path) { return platform::utf8_lossy(path); }

bool paths_equal_normalized(std::string_view a, std::string_view b) {
  return to_forward_slash_path(a) == to_forward_slash_path(b);
}

bool paths_nested(std::string_view a, std::string_view b) {
  const std::string x = to_forward_slash_path(a);
  const std::string y = to_forward_slash_path(b);
  const auto inside = [](const std::string& outer, const std::string& inner) {
    return inner.size() > outer.size() && inner.starts_with(outer) && inner[outer.size()] == '/';
  };
  return x == y || inside(x, y) || inside(y, x);
}

std::string rebuild_windows_path(std::string_view path) {
  std::string text(path);
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  const WinPath w = split_windows_path(text);
  std::string out(w.prefix);
  if (w.has_root) out.push_back('\\');
  const bool bare_disk = w.kind == PrefixKind::Disk && !w.has_root;
  const auto comps = split_components(w.rest);
  for (std::size_t i = 0; i < comps.size(); ++i) {
    const auto c = comps[i];
    // A "." stays only at the very start of a relative path.
    if (c == "." && !(i == 0 && w.kind == PrefixKind::None && !w.has_root && w.rest.starts_with('.'))) {
      continue;
    }
    const bool need_sep = !out.empty() && out.back() != '\\' && !(bare_disk && out.size() == 2);
    if (need_sep) out.push_back('\\');
    out.append(c);
  }
  return out;
}

}  // namespace qv::core
