#include "qv/platform/json/canonical.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "qv/platform/json/write.hpp"

namespace qv::json {

namespace {

// Decodes one UTF-8 sequence at s[i] (advancing i); a malformed byte reads as U+FFFD.
std::uint32_t next_code_point(std::string_view s, std::size_t& i) noexcept {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  std::size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
  if (len == 0 || i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  std::uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1Fu) : len == 3 ? (c & 0x0Fu) : (c & 0x07u);
  for (std::size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (byte(i + k) & 0x3Fu);
  }
  i += len;
  return cp;
}

// Appends the UTF-16 code units of a code point.
void push_units(std::uint32_t cp, std::uint16_t* units, int& n) noexcept {
  if (cp >= 0x10000) {
    cp -= 0x10000;
    units[n++] = static_cast<std::uint16_t>(0xD800 + (cp >> 10));
    units[n++] = static_cast<std::uint16_t>(0xDC00 + (cp & 0x3FF));
  } else {
    units[n++] = static_cast<std::uint16_t>(cp);
  }
}

void write(const JsonValue& v, std::string& out) {
  switch (v.kind()) {
    case Kind::array: {
      out.push_back('[');
      bool first = true;
      for (const JsonValue& item : *v.as_array()) {
        if (!first) out.push_back(',');
        first = false;
        write(item, out);
      }
      out.push_back(']');
      return;
    }
    case Kind::object: {
      std::vector<const Member*> members;
      for (const Member& m : *v.as_object()) members.push_back(&m);
      std::stable_sort(members.begin(), members.end(),
                       [](const Member* a, const Member* b) { return utf16_key_less(a->key, b->key); });
      out.push_back('{');
      bool first = true;
      for (const Member* m : members) {
        if (!first) out.push_back(',');
        first = false;
        write_string(m->key, out);
        out.push_back(':');
        write(m->value, out);
      }
      out.push_back('}');
      return;
    }
    default:
      write_compact(v, out);
  }
}

}  // namespace

bool utf16_key_less(std::string_view a, std::string_view b) noexcept {
  std::size_t i = 0;
  std::size_t j = 0;
  std::uint16_t ua[2];
  std::uint16_t ub[2];
  int na = 0;
  int nb = 0;
  int pa = 0;
  int pb = 0;
  while (true) {
    if (pa == na) {
      if (i >= a.size()) break;
      na = 0;
      pa = 0;
      push_units(next_code_point(a, i), ua, na);
    }
    if (pb == nb) {
      if (j >= b.size()) return false;
      nb = 0;
      pb = 0;
      push_units(next_code_point(b, j), ub, nb);
    }
    if (ua[pa] != ub[pb]) return ua[pa] < ub[pb];
    ++pa;
    ++pb;
  }
  // a is exhausted: it sorts first when b still has units.
  return pb < nb || j < b.size();
}

void write_canonical_json(const JsonValue& value, std::string& out) { write(value, out); }

std::string to_canonical_json(const JsonValue& value) {
  std::string out;
  write_canonical_json(value, out);
  return out;
}

}  // namespace qv::json
