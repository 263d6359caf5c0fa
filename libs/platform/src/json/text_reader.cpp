// The reader over JSON text: one pass front to back, no document built except for held values.
//
// Error positions: a syntax error carries its own position. An error about a scalar that was read
// (wrong type, out of range, unknown name) is placed just after it; a value of the wrong type that
// opens an array or object is placed before it. An error raised by a record, list or map itself
// (missing, repeated or refused key, wrong length) or coming from held content is placed after the
// reader has tried to close that container: whitespace skipped and its closing bracket consumed
// when it comes next.
#include "numbers.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "cursor.hpp"
#include "parse_value.hpp"
#include "qv/platform/chunks_side_by_side.hpp"
#include "qv/platform/json/reader.hpp"
#include "value_reader.hpp"

namespace qv::json {

namespace detail {

namespace {

class TextReader final : public Reader {
 public:
  TextReader(Cursor& c, Quoting quoting) noexcept : c_(c), quoting_(quoting) {}

  [[nodiscard]] bool is_text() const noexcept override { return true; }
  [[nodiscard]] Quoting quoting() const noexcept override { return quoting_; }

  [[nodiscard]] Token peek() override {
    switch (c_.skip_whitespace()) {
      case 'n': return Token::null;
      case 't':
      case 'f': return Token::boolean;
      case '"': return Token::string;
      case '[': return Token::array;
      case '{': return Token::object;
      case '-':
      case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9': return Token::number;
      default: return Token::none;
    }
  }

  Result<std::string> read_string(std::string_view expecting) override {
    int p = c_.skip_whitespace();
    if (p == Cursor::eof) return std::unexpected(c_.peek_error(msg::eof_value));
    if (p != '"') return std::unexpected(invalid_type_here(expecting));
    c_.eat();
    auto s = c_.parse_string(scratch_);
    if (!s) return std::unexpected(s.error());
    return std::string(*s);
  }

  Result<bool> read_bool() override {
    int p = c_.skip_whitespace();
    if (p == Cursor::eof) return std::unexpected(c_.peek_error(msg::eof_value));
    if (p == 't' || p == 'f') {
      c_.eat();
      if (auto r = c_.parse_ident(p == 't' ? "rue" : "alse"); !r) return std::unexpected(r.error());
      return p == 't';
    }
    return std::unexpected(invalid_type_here("a boolean"));
  }

  Result<std::uint8_t> read_u8() override { return number<std::uint8_t>("u8"); }
  Result<std::uint32_t> read_u32() override { return number<std::uint32_t>("u32"); }
  Result<std::uint64_t> read_u64() override { return number<std::uint64_t>("u64"); }
  Result<std::int64_t> read_i64() override { return number<std::int64_t>("i64"); }
  Result<double> read_f64() override { return number<double>("f64"); }

  Result<bool> read_null() override {
    if (c_.skip_whitespace() != 'n') return false;
    c_.eat();
    if (auto r = c_.parse_ident("ull"); !r) return std::unexpected(r.error());
    return true;
  }

  Result<JsonValue> read_value() override { return parse_value(c_, scratch_, false); }
  Result<JsonValue> buffer_json_value() override { return parse_value(c_, scratch_, true); }

  Status skip_value() override;
  Status read_record(const RecordShape& shape, RecordVisitor& visitor) override;
  Status read_sequence(std::string_view expecting, FunctionRef<Status(Reader&)> element) override;
  Status read_map(std::string_view expecting, FunctionRef<Status(std::string key, Reader&)> entry) override;
  Result<std::size_t> read_map_in_slices(std::string_view expecting, unsigned threads,
                                         FunctionRef<void(std::size_t)> slices,
                                         FunctionRef<Status(std::size_t, std::string, Reader&)> entry) override;
  Result<std::size_t> read_variant(std::span<const std::string_view> names) override;
  Status read_tagged(const TaggedShape& shape, FunctionRef<Status(std::size_t, Reader&)> body) override;

  using Reader::here;
  [[nodiscard]] Error here(Error e) const override {
    c_.place(e);
    return e;
  }

 private:
  template <class T>
  Result<T> number(std::string_view expecting) {
    int p = c_.skip_whitespace();
    if (p == Cursor::eof) return std::unexpected(c_.peek_error(msg::eof_value));
    if (p != '-' && (p < '0' || p > '9')) return std::unexpected(invalid_type_here(expecting));
    auto n = c_.parse_number();
    if (!n) return std::unexpected(n.error());
    auto r = number_as<T>(*n, expecting);
    if (!r) return std::unexpected(here(r.error()));
    return r;
  }

  // A value of the wrong type at the cursor: a scalar is consumed and the error placed after it;
  // an array or object is not consumed.
  Error invalid_type_here(std::string_view expecting);
  // The next element of an array, false at its closing bracket (not consumed).
  Result<bool> has_next_element(bool& first);
  // The next key of an object (the view lives until the next read), or none at its closing brace
  // (not consumed).
  Result<std::optional<std::string_view>> next_key(bool& first);
  Status colon();
  Status end_seq();
  Status end_map();
  // An error raised inside a container: try to close it, then place the error there.
  Error after_seq(Error e) {
    (void)end_seq();
    return here(std::move(e));
  }
  Error after_map(Error e) {
    (void)end_map();
    return here(std::move(e));
  }
  // A vocabulary or tag name at the cursor ("variant identifier" when no string).
  Result<std::size_t> variant_identifier(std::span<const std::string_view> names);
  // Inside an open array: every remaining element held, in order; the closing bracket is left to
  // the caller.
  Result<Array> buffer_json_array(bool& first);
  // How the entries of one slice of a map went: read up to the start of the next slice (`end`, a
  // comma), or up to and with the map's closing brace (`closed`), or not (`ok` false).
  struct SliceRead {
    bool ok = false;
    bool closed = false;
    std::size_t end = 0;
  };
  // The entries of a map from the cursor (after its opening brace for the first slice, else at
  // the comma before the slice's first key) up to `end` (npos: up to the closing brace).
  SliceRead slice_entries(std::size_t slice, bool first, std::size_t end,
                          FunctionRef<Status(std::size_t, std::string, Reader&)> entry);
  Status record_object(const RecordShape& shape, RecordVisitor& visitor);
  Status record_array(const RecordShape& shape, RecordVisitor& visitor);
  bool enter_container() {
    if (c_.enter()) return true;
    c_.refuse();
    return false;
  }

  Cursor& c_;
  Quoting quoting_;
  std::string scratch_;
};

Error TextReader::invalid_type_here(std::string_view expecting) {
  int p = c_.peek();
  Error err;
  switch (p) {
    case 'n':
    case 't':
    case 'f':
    case '"':
    case '-':
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9': {
      auto v = parse_value(c_, scratch_, true);
      if (!v) return v.error();
      err = invalid_type(found_text(*v, quoting_), expecting);
      break;
    }
    case '[': err = invalid_type("sequence", expecting); break;
    case '{': err = invalid_type("map", expecting); break;
    default: return c_.peek_error(msg::expected_value);
  }
  return here(std::move(err));
}

Result<bool> TextReader::has_next_element(bool& first) {
  int p = c_.skip_whitespace();
  if (p == Cursor::eof) return std::unexpected(c_.peek_error(msg::eof_list));
  if (p == ']') return false;
  if (first) {
    first = false;
    return true;
  }
  if (p != ',') return std::unexpected(c_.peek_error(msg::expected_list_comma));
  c_.eat();
  int q = c_.skip_whitespace();
  if (q == ']') return std::unexpected(c_.peek_error(msg::trailing_comma));
  if (q == Cursor::eof) return std::unexpected(c_.peek_error(msg::eof_value));
  return true;
}

Result<std::optional<std::string_view>> TextReader::next_key(bool& first) {
  int p = c_.skip_whitespace();
  if (p == '}') return std::optional<std::string_view>();
  if (p == ',' && !first) {
    c_.eat();
    p = c_.skip_whitespace();
  } else if (p == Cursor::eof) {
    return std::unexpected(c_.peek_error(msg::eof_object));
  } else if (first) {
    first = false;
  } else {
    return std::unexpected(c_.peek_error(msg::expected_object_comma));
  }
  if (p == '"') {
    c_.eat();
    auto s = c_.parse_string(scratch_);
    if (!s) return std::unexpected(s.error());
    return std::optional<std::string_view>(*s);
  }
  if (p == '}') return std::unexpected(c_.peek_error(msg::trailing_comma));
  if (p == Cursor::eof) return std::unexpected(c_.peek_error(msg::eof_value));
  return std::unexpected(c_.peek_error(msg::key_must_be_string));
}

Status TextReader::colon() {
  int p = c_.skip_whitespace();
  if (p == ':') {
    c_.eat();
    return {};
  }
  if (p == Cursor::eof) return std::unexpected(c_.peek_error(msg::eof_object));
  return std::unexpected(c_.peek_error(msg::expected_colon));
}

Status TextReader::end_seq() {
  int p = c_.skip_whitespace();
  if (p == ']') {
    c_.eat();
    return {};
  }
  if (p == ',') {
    c_.eat();
    if (c_.skip_whitespace() == ']') return std::unexpected(c_.peek_error(msg::trailing_comma));
    return std::unexpected(c_.peek_error(msg::trailing_characters));
  }
  if (p == Cursor::eof) return std::unexpected(c_.peek_error(msg::eof_list));
  return std::unexpected(c_.peek_error(msg::trailing_characters));
}

Status TextReader::end_map() {
  int p = c_.skip_whitespace();
  if (p == '}') {
    c_.eat();
    return {};
  }
  if (p == ',') return std::unexpected(c_.peek_error(msg::trailing_comma));
  if (p == Cursor::eof) return std::unexpected(c_.peek_error(msg::eof_object));
  return std::unexpected(c_.peek_error(msg::trailing_characters));
}

Status TextReader::skip_value() {
  // Its own stack of open arrays and objects, so the nesting limit does not reach inside a value
  // that is dropped: only its syntax is checked. (The manifest's reading rules say the limit holds
  // for every value the text reader reads; the skipping reader of the launch section and of the
  // other stored records exempts a skipped value, and that rule of the skipping reader is kept.)
  std::vector<char> open;
  while (true) {
    int p = c_.skip_whitespace();
    bool opened = false;
    switch (p) {
      case Cursor::eof: return std::unexpected(c_.peek_error(msg::eof_value));
      case 'n':
      case 't':
      case 'f': {
        c_.eat();
        auto r = c_.parse_ident(p == 'n' ? "ull" : p == 't' ? "rue" : "alse");
        if (!r) return r;
        break;
      }
      case '"': {
        c_.eat();
        auto s = c_.parse_string(scratch_);
        if (!s) return std::unexpected(s.error());
        break;
      }
      case '[':
      case '{':
        c_.eat();
        open.push_back(static_cast<char>(p));
        opened = true;
        break;
      default:
        if (p == '-' || (p >= '0' && p <= '9')) {
          auto n = c_.parse_number();
          if (!n) return std::unexpected(n.error());
          break;
        }
        // Inside an open array a "]" here follows a comma.
        if (p == ']' && !open.empty()) return std::unexpected(c_.peek_error(msg::trailing_comma));
        return std::unexpected(c_.peek_error(msg::expected_value));
    }
    if (open.empty()) return {};
    bool accept_comma = !opened;
    while (true) {
      const char frame = open.back();
      int q = c_.skip_whitespace();
      if (q == ',' && accept_comma) {
        c_.eat();
        break;
      }
      if ((q == ']' && frame == '[') || (q == '}' && frame == '{')) {
        c_.eat();
        open.pop_back();
        if (open.empty()) return {};
        accept_comma = true;
        continue;
      }
      if (q == Cursor::eof) return std::unexpected(c_.peek_error(frame == '[' ? msg::eof_list : msg::eof_object));
      if (accept_comma) {
        return std::unexpected(c_.peek_error(frame == '[' ? msg::expected_list_comma : msg::expected_object_comma));
      }
      break;
    }
    if (open.back() == '{') {
      int k = c_.skip_whitespace();
      if (k == Cursor::eof) return std::unexpected(c_.peek_error(msg::eof_object));
      // A "}" here follows a comma: an empty object closed before the key was looked for.
      if (k == '}') return std::unexpected(c_.peek_error(msg::trailing_comma));
      if (k != '"') return std::unexpected(c_.peek_error(msg::key_must_be_string));
      c_.eat();
      auto s = c_.parse_string(scratch_);
      if (!s) return std::unexpected(s.error());
      if (auto st = colon(); !st) return st;
    }
  }
}

Status TextReader::record_object(const RecordShape& shape, RecordVisitor& visitor) {
  bool first = true;
  while (true) {
    auto key = next_key(first);
    if (!key) return std::unexpected(key.error());
    if (!*key) return visitor.finish_object();
    std::string_view k = **key;
    std::size_t i = shape.member_index ? shape.member_index(k) : index_of(shape.keys, k);
    if (i != npos) {
      if (visitor.seen(i)) return std::unexpected(duplicate_field(k));
      if (auto st = colon(); !st) return st;
      if (auto st = visitor.field(i, *this); !st) return st;
      continue;
    }
    switch (shape.unknown) {
      case Unknown::refuse: return std::unexpected(unknown_field(k, shape.keys));
      case Unknown::skip:
        if (auto st = colon(); !st) return st;
        if (auto st = skip_value(); !st) return st;
        break;
      case Unknown::keep: {
        std::string name(k);
        if (auto st = colon(); !st) return st;
        if (auto st = visitor.keep(std::move(name), *this); !st) return st;
        break;
      }
    }
  }
}

Status TextReader::record_array(const RecordShape& shape, RecordVisitor& visitor) {
  bool first = true;
  for (std::size_t i = 0; i < shape.keys.size(); ++i) {
    auto more = has_next_element(first);
    if (!more) return std::unexpected(more.error());
    if (!*more) return visitor.finish_array(i);
    if (auto st = visitor.element(i, *this); !st) return st;
  }
  return {};
}

Status TextReader::read_record(const RecordShape& shape, RecordVisitor& visitor) {
  int p = c_.skip_whitespace();
  if (p == Cursor::eof) return std::unexpected(c_.peek_error(msg::eof_value));
  if (p == '{') {
    if (!enter_container()) return std::unexpected(c_.peek_error(msg::recursion_limit));
    c_.eat();
    if (auto st = record_object(shape, visitor); !st) return std::unexpected(after_map(std::move(st.error())));
    c_.eat();
    c_.leave();
    return {};
  }
  if (p == '[') {
    if (!enter_container()) return std::unexpected(c_.peek_error(msg::recursion_limit));
    c_.eat();
    Status st = shape.array_form ? record_array(shape, visitor)
                                 : Status(std::unexpect, invalid_type("sequence", shape.expecting));
    if (!st) return std::unexpected(after_seq(std::move(st.error())));
    if (auto end = end_seq(); !end) return end;
    c_.leave();
    return {};
  }
  return std::unexpected(invalid_type_here(shape.expecting));
}

Status TextReader::read_sequence(std::string_view expecting, FunctionRef<Status(Reader&)> element) {
  int p = c_.skip_whitespace();
  if (p == Cursor::eof) return std::unexpected(c_.peek_error(msg::eof_value));
  if (p != '[') return std::unexpected(invalid_type_here(expecting));
  if (!enter_container()) return std::unexpected(c_.peek_error(msg::recursion_limit));
  c_.eat();
  bool first = true;
  while (true) {
    auto more = has_next_element(first);
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    if (auto st = element(*this); !st) return std::unexpected(after_seq(std::move(st.error())));
  }
  c_.eat();
  c_.leave();
  return {};
}

Status TextReader::read_map(std::string_view expecting, FunctionRef<Status(std::string, Reader&)> entry) {
  int p = c_.skip_whitespace();
  if (p == Cursor::eof) return std::unexpected(c_.peek_error(msg::eof_value));
  if (p != '{') return std::unexpected(invalid_type_here(expecting));
  if (!enter_container()) return std::unexpected(c_.peek_error(msg::recursion_limit));
  c_.eat();
  bool first = true;
  while (true) {
    auto key = next_key(first);
    if (!key) return std::unexpected(key.error());
    if (!*key) break;
    std::string name(**key);
    if (auto st = colon(); !st) return st;
    if (auto st = entry(std::move(name), *this); !st) return std::unexpected(after_map(std::move(st.error())));
  }
  c_.eat();
  c_.leave();
  return {};
}

namespace {

// A map's text smaller than this is read in one go.
constexpr std::size_t kLeastSliceBytes = 256 * 1024;

// Where the slices of the map whose opening brace stands at `open` may begin: commas that look as
// if they stood between two entries of the map. Only the indented form is split: a line feed is
// never inside a string, so a comma followed by the line feed and indent that stand before the
// map's first key, then a quote, is most likely such a comma. A likely one is not enough: each
// slice is read from its comma on and must end at the next one (see read_map_in_slices). None for
// a compact or small map.
std::vector<std::size_t> slice_starts(std::string_view text, std::size_t open, std::size_t wanted) {
  std::size_t first_key = open + 1;
  while (first_key < text.size() && (text[first_key] == ' ' || text[first_key] == '\n' || text[first_key] == '\t' ||
                                     text[first_key] == '\r'))
    ++first_key;
  if (first_key >= text.size() || text[first_key] != '"' || text[open + 1] != '\n') return {};
  std::string between = ",";
  between.append(text.substr(open + 1, first_key - open - 1));
  between.push_back('"');
  const std::size_t length = text.size() - first_key;
  wanted = std::min(wanted, length / kLeastSliceBytes);
  std::vector<std::size_t> starts;
  std::size_t from = first_key;
  for (std::size_t k = 1; k < wanted; ++k) {
    const std::size_t at = text.find(between, std::max(from, first_key + length / wanted * k));
    if (at == std::string_view::npos) break;
    starts.push_back(at);
    from = at + 1;
  }
  return starts;
}

}  // namespace

TextReader::SliceRead TextReader::slice_entries(std::size_t slice, bool first, std::size_t end,
                                                FunctionRef<Status(std::size_t, std::string, Reader&)> entry) {
  while (true) {
    auto key = next_key(first);
    if (!key) return {};
    if (!*key) {
      c_.eat();
      c_.leave();
      return {true, true, c_.index()};
    }
    std::string name(**key);
    if (!colon()) return {};
    if (!entry(slice, std::move(name), *this)) return {};
    c_.skip_whitespace();
    if (c_.index() == end) return {true, false, end};
    if (c_.index() > end) return {};
  }
}

// The slices are read side by side, each from where it seems to begin. A slice whose start is
// known (the first, or one after a slice that ended exactly there) is read just as read_map reads
// those entries; so the slices make the map when each ends where the next begins, up to the one
// that ends with the map's closing brace (those after it were read from beyond the map and are
// dropped). Anything else starts the whole map over in order.
Result<std::size_t> TextReader::read_map_in_slices(std::string_view expecting, unsigned threads,
                                                   FunctionRef<void(std::size_t)> slices,
                                                   FunctionRef<Status(std::size_t, std::string, Reader&)> entry) {
  const Cursor before = c_;
  auto in_order = [&]() -> Result<std::size_t> {
    c_ = before;
    slices(1);
    auto st = read_map(expecting, [&](std::string key, Reader& value) { return entry(0, std::move(key), value); });
    if (!st) return std::unexpected(std::move(st.error()));
    return std::size_t{1};
  };
  if (threads < 2 || c_.skip_whitespace() != '{') return in_order();
  const std::vector<std::size_t> starts = slice_starts(c_.text(), c_.index(), std::size_t{threads} * 2);
  if (starts.empty()) return in_order();
  Cursor inside = c_;
  if (!inside.enter()) return in_order();
  inside.eat();
  const std::size_t count = starts.size() + 1;
  slices(count);
  std::vector<SliceRead> read(count);
  platform::for_chunks_side_by_side(count, 1, threads, [&](std::size_t k, std::size_t, std::size_t) {
    Cursor c = k == 0 ? inside : inside.at(starts[k - 1]);
    TextReader r(c, quoting_);
    read[k] = r.slice_entries(k, k == 0, k + 1 < count ? starts[k] : npos, entry);
    return read[k].ok && !read[k].closed;
  });
  for (std::size_t k = 0; k < count; ++k) {
    if (!read[k].ok) break;
    if (read[k].closed) {
      c_ = before.at(read[k].end);
      return k + 1;
    }
  }
  return in_order();
}

Result<std::size_t> TextReader::variant_identifier(std::span<const std::string_view> names) {
  int p = c_.skip_whitespace();
  if (p == Cursor::eof) return std::unexpected(c_.peek_error(msg::eof_value));
  if (p != '"') return std::unexpected(invalid_type_here("variant identifier"));
  c_.eat();
  auto s = c_.parse_string(scratch_);
  if (!s) return std::unexpected(s.error());
  std::size_t i = index_of(names, *s);
  if (i == npos) return std::unexpected(here(unknown_variant(*s, names, quoting_)));
  return i;
}

Result<std::size_t> TextReader::read_variant(std::span<const std::string_view> names) {
  int p = c_.skip_whitespace();
  if (p == Cursor::eof) return std::unexpected(c_.peek_error(msg::eof_value));
  if (p == '"') return variant_identifier(names);
  if (p != '{') return std::unexpected(c_.peek_error(msg::expected_value));
  if (!enter_container()) return std::unexpected(c_.peek_error(msg::recursion_limit));
  c_.eat();
  int k = c_.skip_whitespace();
  if (k == Cursor::eof) return std::unexpected(c_.peek_error(msg::eof_value));
  if (k == '}') return std::unexpected(c_.peek_error(msg::expected_value));
  if (k != '"') return std::unexpected(c_.peek_error(msg::key_must_be_string));
  auto i = variant_identifier(names);
  if (!i) return i;
  if (auto st = colon(); !st) return std::unexpected(st.error());
  int u = c_.skip_whitespace();
  if (u == Cursor::eof) return std::unexpected(c_.peek_error(msg::eof_value));
  if (u != 'n') return std::unexpected(invalid_type_here("unit"));
  c_.eat();
  if (auto r = c_.parse_ident("ull"); !r) return std::unexpected(r.error());
  int close = c_.skip_whitespace();
  if (close == Cursor::eof) return std::unexpected(c_.error(msg::eof_object));
  if (close != '}') return std::unexpected(c_.error(msg::expected_value));
  c_.eat();
  c_.leave();
  return i;
}

Result<Array> TextReader::buffer_json_array(bool& first) {
  Array held;
  while (true) {
    auto more = has_next_element(first);
    if (!more) return std::unexpected(more.error());
    if (!*more) return held;
    auto v = buffer_json_value();
    if (!v) return std::unexpected(v.error());
    held.push_back(std::move(*v));
  }
}

Status TextReader::read_tagged(const TaggedShape& shape, FunctionRef<Status(std::size_t, Reader&)> body) {
  int p = c_.skip_whitespace();
  if (p == Cursor::eof) return std::unexpected(c_.peek_error(msg::eof_value));
  JsonValue content;
  std::size_t variant = npos;
  if (p == '{') {
    if (!enter_container()) return std::unexpected(c_.peek_error(msg::recursion_limit));
    c_.eat();
    std::vector<Member> rest;
    bool first = true;
    while (true) {
      auto key = next_key(first);
      if (!key) return std::unexpected(key.error());
      if (!*key) break;
      if (**key == shape.tag) {
        if (variant != npos) return std::unexpected(after_map(duplicate_field(shape.tag)));
        if (auto st = colon(); !st) return st;
        auto i = shape.read_tag ? shape.read_tag(*this) : variant_identifier(shape.variants);
        if (!i) return std::unexpected(i.error());
        variant = *i;
      } else {
        std::string name(**key);
        if (auto st = colon(); !st) return st;
        auto v = buffer_json_value();
        if (!v) return std::unexpected(v.error());
        rest.push_back(Member{std::move(name), std::move(*v)});
      }
    }
    if (variant == npos) return std::unexpected(after_map(missing_field(shape.tag)));
    c_.eat();
    c_.leave();
    content = JsonValue(Object::in_document_order(std::move(rest)));
  } else if (p == '[') {
    if (!enter_container()) return std::unexpected(c_.peek_error(msg::recursion_limit));
    c_.eat();
    bool first = true;
    auto more = has_next_element(first);
    if (!more) return std::unexpected(more.error());
    if (!*more) return std::unexpected(after_seq(missing_field(shape.tag)));
    auto i = shape.read_tag ? shape.read_tag(*this) : variant_identifier(shape.variants);
    if (!i) return std::unexpected(i.error());
    variant = *i;
    auto rest = buffer_json_array(first);
    if (!rest) return std::unexpected(rest.error());
    c_.eat();
    c_.leave();
    content = JsonValue(std::move(*rest));
  } else {
    return std::unexpected(invalid_type_here(shape.expecting));
  }
  ValueReader held(content, true, quoting_);
  return body(variant, held);
}

}  // namespace

}  // namespace detail

Status read_text(std::string_view text, FunctionRef<Status(Reader&)> body, Quoting quoting) {
  detail::Cursor c(text);
  detail::TextReader r(c, quoting);
  if (auto st = body(r); !st) return st;
  return detail::expect_end(c);
}

}  // namespace qv::json
