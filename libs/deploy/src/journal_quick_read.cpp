// The quick reader of the journals: the exact bytes journal_json.cpp writes, read front to back
// straight into the records. A journal of a large setup is tens of megabytes, and the record reader
// of the JSON layer, which has to take any JSON and explain every fault, spends most of a load
// on generality this text never needs.
//
// It takes nothing it is unsure about. Its layout is the writer's: no whitespace at all (compact),
// or a line feed and two spaces a level before each member, element and closing bracket of a
// non-empty container (indented); keys in the writer's order, each once, members the writer may
// leave out only where it leaves them out; the keys of the files map in strictly increasing order;
// numbers as the writer writes them, in range; digests in lower-case hex; strings whose escapes
// are \" \\ \/ \b \f \n \r \t or a \u escape outside the surrogates, and whose bytes are
// well-formed UTF-8. On anything else it gives none and the record reader reads the same bytes.
// So what it accepts, the record reader accepts too, with the same value.
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <tuple>

#include "qv/deploy/journal_read.hpp"
#include "qv/deploy/plain_text.hpp"
#include "qv/platform/hex.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::deploy {
namespace quick_read {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Every read gives false when the text is not exactly what the writer would have written there;
// the scanner is then left somewhere in the middle and the whole read is dropped.
class Scanner {
 public:
  Scanner(std::string_view text, bool indented) : p_(text.data()), end_(text.data() + text.size()), indented_(indented) {}

  [[nodiscard]] bool at_end() const { return p_ == end_; }

  [[gnu::always_inline]] bool eat(char c) {
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }
  [[gnu::always_inline]] bool literal(std::string_view s) {
    if (static_cast<std::size_t>(end_ - p_) < s.size() || std::memcmp(p_, s.data(), s.size()) != 0) return false;
    p_ += s.size();
    return true;
  }

  // The line break and indentation before a member, an element or a closing bracket.
  [[gnu::always_inline]] bool line() {
    if (!indented_) return true;
    const std::size_t spaces = depth_ * 2;
    if (static_cast<std::size_t>(end_ - p_) < spaces + 1 || *p_ != '\n') return false;
    for (std::size_t k = 1; k <= spaces; ++k)
      if (p_[k] != ' ') return false;
    p_ += spaces + 1;
    return true;
  }

  bool open(char c) {
    if (!eat(c)) return false;
    ++depth_;
    return true;
  }
  // The end of a container with at least one member or element.
  bool close(char c) {
    --depth_;
    return line() && eat(c);
  }
  // The end of a container right after its opening: true, consumed, when it is empty.
  bool close_empty(char c) {
    if (!eat(c)) return false;
    --depth_;
    return true;
  }

  // A member of a record: `quoted` is its key with the quotes.
  [[gnu::always_inline]] bool member(bool first, std::string_view quoted) {
    if (!first && !eat(',')) return false;
    return line() && literal(quoted) && colon();
  }
  // A member the writer may leave out, next or not at all.
  bool maybe_member(std::string_view quoted) {
    const char* at = p_;
    if (eat(',') && line() && literal(quoted) && colon()) return true;
    p_ = at;
    return false;
  }
  [[gnu::always_inline]] bool colon() { return indented_ ? literal(": ") : eat(':'); }

  // The elements of an array or the members of a map, `each` reading one.
  template <class Each>
  bool items(char open_c, char close_c, Each&& each) {
    if (!open(open_c)) return false;
    if (close_empty(close_c)) return true;
    if (!line()) return false;
    while (true) {
      if (!each()) return false;
      if (!eat(',')) break;
      if (!line()) return false;
    }
    return close(close_c);
  }

  bool null() { return literal("null"); }

  // A string of exactly the bytes' lower-case hex digits.
  bool lower_hex(Digest& out) {
    constexpr std::size_t digits = 2 * std::tuple_size_v<Digest>;
    if (static_cast<std::size_t>(end_ - p_) < digits + 2 || p_[0] != '"' || p_[digits + 1] != '"') return false;
    const std::string_view text(p_ + 1, digits);
    if (!platform::is_lower_hex(text, digits)) return false;
    auto d = core_types::parse_sha256_hex(text);
    if (!d) return false;
    out = *d;
    p_ += digits + 2;
    return true;
  }

  bool string(std::string& out) {
    if (!eat('"')) return false;
    const char* start = p_;
    bool multibyte = false;
    while (true) {
      while (end_ - p_ >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p_, 8);
        const std::uint64_t stops = plain_stops_in(w);
        if (stops == 0) {
          p_ += 8;
          continue;
        }
        if constexpr (std::endian::native == std::endian::little) p_ += std::countr_zero(stops) / 8;
        break;
      }
      if (p_ == end_) return false;
      const auto c = static_cast<unsigned char>(*p_);
      if (c >= 0x80) {
        multibyte = true;
        ++p_;
        continue;
      }
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++p_;
    }
    out.assign(start, p_);
    if (*p_ == '\\' && !escaped_rest(out, multibyte)) return false;
    if (*p_ != '"') return false;
    ++p_;
    return !multibyte || platform::is_valid_utf8(out);
  }

  bool path(Path& out) {
    std::string s;
    if (!string(s)) return false;
    out = Path(std::move(s));
    return true;
  }

  bool u64(std::uint64_t& out) {
    if (p_ == end_) return false;
    unsigned d = static_cast<unsigned char>(*p_) - unsigned{'0'};
    if (d > 9) return false;
    ++p_;
    std::uint64_t v = d;
    if (v != 0) {
      while (p_ != end_ && (d = static_cast<unsigned char>(*p_) - unsigned{'0'}) <= 9) {
        if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return false;
        v = v * 10 + d;
        ++p_;
      }
    }
    // A leading zero, a fraction or an exponent: the next byte is not the one that must follow.
    out = v;
    return true;
  }
  bool u32(std::uint32_t& out) {
    std::uint64_t v;
    if (!u64(v) || v > std::numeric_limits<std::uint32_t>::max()) return false;
    out = static_cast<std::uint32_t>(v);
    return true;
  }
  bool i64(std::int64_t& out) {
    const bool negative = eat('-');
    std::uint64_t v;
    if (!u64(v)) return false;
    if (negative) {
      // "-0" reads as a floating point zero, refused for an integer.
      if (v == 0 || v > (std::uint64_t{1} << 63)) return false;
      out = static_cast<std::int64_t>(0 - v);
      return true;
    }
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
    out = static_cast<std::int64_t>(v);
    return true;
  }
  bool boolean(bool& out) {
    if (literal("true")) return out = true, true;
    if (literal("false")) return out = false, true;
    return false;
  }

  // A name of a vocabulary of N values, as `text` writes it.
  template <class E, int N>
  bool name(E& out, std::string_view (*text)(E)) {
    if (!eat('"')) return false;
    for (int i = 0; i < N; ++i) {
      const std::string_view t = text(static_cast<E>(i));
      if (static_cast<std::size_t>(end_ - p_) > t.size() && std::memcmp(p_, t.data(), t.size()) == 0 &&
          p_[t.size()] == '"') {
        p_ += t.size() + 1;
        out = static_cast<E>(i);
        return true;
      }
    }
    return false;
  }

 private:
  // From a backslash to the closing quote (left unconsumed), appending to `out`.
  bool escaped_rest(std::string& out, bool& multibyte) {
    while (p_ != end_) {
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') return true;
      if (c < 0x20) return false;
      ++p_;
      if (c != '\\') {
        multibyte |= c >= 0x80;
        out.push_back(static_cast<char>(c));
        continue;
      }
      if (p_ == end_) return false;
      switch (*p_++) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          if (end_ - p_ < 4) return false;
          std::uint32_t cp = 0;
          for (int k = 0; k < 4; ++k) {
            const int h = hex_digit(*p_++);
            if (h < 0) return false;
            cp = (cp << 4) | static_cast<std::uint32_t>(h);
          }
          if (cp >= 0xD800 && cp <= 0xDFFF) return false;
          platform::append_utf8(out, static_cast<char32_t>(cp));
          break;
        }
        default: return false;
      }
    }
    return false;
  }

  const char* p_;
  const char* end_;
  bool indented_;
  std::size_t depth_ = 0;
};

bool opt_string(Scanner& s, std::optional<std::string>& out) {
  if (s.null()) {
    out.reset();
    return true;
  }
  return s.string(out.emplace());
}

// A digest as the writer writes it: 64 lower-case hex digits (any other form is the record reader's).
bool opt_digest(Scanner& s, FileDigest& out) {
  if (s.null()) {
    out = std::nullopt;
    return true;
  }
  Digest digest;
  if (!s.lower_hex(digest)) return false;
  out = digest;
  return true;
}

// modRef and versionId: null is the empty text.
bool text_or_null(Scanner& s, std::string& out) {
  if (s.null()) {
    out.clear();
    return true;
  }
  return s.string(out);
}

bool opt_path(Scanner& s, std::optional<Path>& out) {
  if (s.null()) {
    out.reset();
    return true;
  }
  return s.path(out.emplace());
}

bool opt_i64(Scanner& s, std::optional<std::int64_t>& out) {
  if (s.null()) {
    out.reset();
    return true;
  }
  return s.i64(out.emplace());
}

bool method(Scanner& s, DeployMethod& out) { return s.name<DeployMethod, 3>(out, method_text); }

bool opt_method(Scanner& s, std::optional<DeployMethod>& out) {
  if (s.null()) {
    out.reset();
    return true;
  }
  return method(s, out.emplace());
}

bool generated(Scanner& s, Boxed<GeneratedFile>& out) {
  if (s.null()) {
    out.reset();
    return true;
  }
  GeneratedFile& g = out.emplace();
  return s.open('{') && s.member(true, "\"key\"") && s.string(g.key) && s.member(false, "\"bytes\"") &&
         s.items('[', ']',
                 [&] {
                   std::uint64_t b;
                   if (!s.u64(b) || b > 255) return false;
                   g.bytes.push_back(static_cast<std::uint8_t>(b));
                   return true;
                 }) &&
         s.close('}');
}

bool deployed(Scanner& s, DeployedFile& f) {
  if (!(s.open('{') && s.member(true, "\"root\"") && s.string(f.root) && s.member(false, "\"rel\"") &&
        s.string(f.rel) && s.member(false, "\"target\"") && s.path(f.target) && s.member(false, "\"source\"") &&
        s.path(f.source) && s.member(false, "\"method\"") && method(s, f.method) && s.member(false, "\"size\"") &&
        s.u64(f.size) && s.member(false, "\"sha256\"") && opt_digest(s, f.sha256) &&
        s.member(false, "\"modifiedMs\"") && opt_i64(s, f.modified_ms) && s.member(false, "\"modRef\"") &&
        text_or_null(s, f.mod_ref) && s.member(false, "\"versionId\"") && text_or_null(s, f.version_id) &&
        s.member(false, "\"backup\"") && opt_path(s, f.backup)))
    return false;
  if (s.maybe_member("\"requested\"") && !opt_method(s, f.requested)) return false;
  if (s.maybe_member("\"generated\"") && !generated(s, f.generated)) return false;
  return s.close('}');
}

bool desired(Scanner& s, DesiredFile& f) {
  if (!(s.open('{') && s.member(true, "\"root\"") && s.string(f.root) && s.member(false, "\"rel\"") &&
        s.string(f.rel) && s.member(false, "\"source\"") && s.path(f.source) && s.member(false, "\"size\"") &&
        s.u64(f.size) && s.member(false, "\"sha256\"") && opt_digest(s, f.sha256) && s.member(false, "\"modRef\"") &&
        text_or_null(s, f.mod_ref) && s.member(false, "\"versionId\"") && text_or_null(s, f.version_id)))
    return false;
  if (s.maybe_member("\"method\"") && !opt_method(s, f.method)) return false;
  if (s.maybe_member("\"generated\"") && !generated(s, f.generated)) return false;
  return s.close('}');
}

bool journal(Scanner& s, Journal& j) {
  auto file = [&] {
    std::string key;
    if (!s.string(key) || !s.colon()) return false;
    // Strictly increasing keys, as the writer gives them from the map: a repeated key, which the
    // record reader resolves, never gets here.
    if (!j.files.empty() && !(j.files.rbegin()->first < key)) return false;
    auto it = j.files.emplace_hint(j.files.end(), std::piecewise_construct, std::forward_as_tuple(std::move(key)),
                                   std::tuple<>());
    return deployed(s, it->second);
  };
  auto created_dir = [&] {
    Path p;
    if (!s.path(p)) return false;
    // As the record reader does: a path equal to one already in the set leaves the first.
    j.created_dirs.insert(j.created_dirs.end(), std::move(p));
    return true;
  };
  return s.open('{') && s.member(true, "\"formatVersion\"") && s.u32(j.format_version) &&
         s.member(false, "\"installId\"") && s.string(j.install_id) && s.member(false, "\"gameRoot\"") &&
         s.path(j.game_root) && s.member(false, "\"deployId\"") && opt_string(s, j.deploy_id) &&
         s.member(false, "\"updatedAt\"") && s.string(j.updated_at) && s.member(false, "\"files\"") &&
         s.items('{', '}', file) && s.member(false, "\"createdDirs\"") && s.items('[', ']', created_dir) &&
         s.close('}');
}

// `brief`: the form of pending.json that names the previous journal's files in deployed.json
// (format 3), whose ops may leave out their target (a removal's is its previous entry's), their
// new file when there is none and their previous entry.
bool op(Scanner& s, DeployOp& o, bool brief) {
  if (!(s.open('{') && s.member(true, "\"key\"") && s.string(o.key.own()))) return false;
  auto next = [&](std::string_view quoted) { return brief ? s.maybe_member(quoted) : s.member(false, quoted); };
  if (next("\"target\"") ? !s.path(o.target.own()) : !brief) return false;
  if (next("\"new\"")) {
    if (!s.null()) {
      o.new_file = DesiredFile{};
      if (!desired(s, *o.new_file)) return false;
    }
  } else if (!brief) {
    return false;
  }
  if (next("\"prev\"")) {
    if (!s.null()) {
      o.prev = DeployedFile{};
      if (!deployed(s, *o.prev)) return false;
    }
  } else if (!brief) {
    return false;
  }
  if (!(s.member(false, "\"reason\"") && s.name<OpReason, 4>(o.reason, reason_text))) return false;
  if (s.maybe_member("\"targetFree\"")) {
    bool free = false;
    if (!s.boolean(free)) return false;
    o.target_free = free;
  }
  return s.close('}');
}

bool path_list(Scanner& s, std::vector<Path>& out) {
  return s.items('[', ']', [&] { return s.path(out.emplace_back()); });
}

// `brief`, as for an op: a result may leave out what it lacks (no method, no backup, no backup
// made, no folders, no stale backups, no time).
bool result(Scanner& s, OpResult& r, bool brief) {
  if (!(s.open('{') && s.member(true, "\"key\"") && s.string(r.key))) return false;
  auto next = [&](std::string_view quoted) { return brief ? s.maybe_member(quoted) : s.member(false, quoted); };
  // A member left out (only in the brief form) is none, false or empty.
  if (next("\"method\"") ? !opt_method(s, r.method) : !brief) return false;
  if (next("\"backup\"") ? !opt_path(s, r.backup) : !brief) return false;
  if (next("\"madeBackup\"") ? !s.boolean(r.made_backup) : !brief) return false;
  if (next("\"createdDirs\"") ? !path_list(s, r.created_dirs) : !brief) return false;
  if (next("\"staleBackups\"") ? !path_list(s, r.stale_backups) : !brief) return false;
  if (next("\"modifiedMs\"") ? !opt_i64(s, r.modified_ms) : !brief) return false;
  return s.close('}');
}

bool previous_files(Scanner& s, std::optional<PreviousFiles>& out) {
  out.emplace();
  return s.open('{') && s.member(true, "\"deployId\"") && s.string(out->deploy_id) && s.member(false, "\"count\"") &&
         s.u64(out->count) && s.close('}');
}

bool pending(Scanner& s, PendingDeploy& p) {
  if (!(s.open('{') && s.member(true, "\"formatVersion\"") && s.u32(p.format_version) &&
        s.member(false, "\"deployId\"") && s.string(p.deploy_id) && s.member(false, "\"installId\"") &&
        s.string(p.install_id) && s.member(false, "\"status\"") &&
        s.name<PendingStatus, 2>(p.status, status_text) && s.member(false, "\"startedAt\"") &&
        s.string(p.started_at) && s.member(false, "\"previous\"") && journal(s, p.previous.own())))
    return false;
  // Format 3 names the previous journal's files instead of holding them, and leaves out of its ops
  // and results what they lack.
  const bool brief = p.format_version == 3;
  if (brief && !(s.member(false, "\"previousFiles\"") && previous_files(s, p.previous_files))) return false;
  return s.member(false, "\"ops\"") && s.items('[', ']', [&] { return op(s, p.ops.emplace_back(), brief); }) &&
         (!s.maybe_member("\"newDirs\"") || path_list(s, p.new_dirs)) && s.member(false, "\"completed\"") &&
         s.u64(p.completed) && s.member(false, "\"results\"") &&
         s.items('[', ']', [&] { return result(s, p.results.emplace_back(), brief); }) && s.close('}');
}

}  // namespace
}  // namespace quick_read

std::optional<Journal> quick_decode_journal(std::string_view bytes) {
  quick_read::Scanner s(bytes, true);
  std::optional<Journal> j(std::in_place);
  if (!quick_read::journal(s, *j) || !s.at_end()) return std::nullopt;
  return j;
}

std::optional<PendingDeploy> quick_decode_pending_deploy(std::string_view bytes) {
  quick_read::Scanner s(bytes, false);
  std::optional<PendingDeploy> p(std::in_place);
  if (!quick_read::pending(s, *p) || !s.at_end()) return std::nullopt;
  return p;
}

}  // namespace qv::deploy
