#include "qv/platform/json/parse.hpp"

#include "cursor.hpp"
#include "parse_value.hpp"

namespace qv::json {

namespace detail {

std::expected<JsonValue, Error> parse_value(Cursor& c, std::string& scratch, bool held) {
  int ch = c.skip_whitespace();
  switch (ch) {
    case Cursor::eof:
      return std::unexpected(c.peek_error(msg::eof_value));
    case 'n':
      c.eat();
      if (auto r = c.parse_ident("ull"); !r) return std::unexpected(r.error());
      return JsonValue();
    case 't':
      c.eat();
      if (auto r = c.parse_ident("rue"); !r) return std::unexpected(r.error());
      return JsonValue(true);
    case 'f':
      c.eat();
      if (auto r = c.parse_ident("alse"); !r) return std::unexpected(r.error());
      return JsonValue(false);
    case '"': {
      c.eat();
      auto s = c.parse_string(scratch);
      if (!s) return std::unexpected(s.error());
      return JsonValue(std::string(*s));
    }
    case '[': {
      if (!c.enter()) {
        c.refuse();
        return std::unexpected(c.peek_error(msg::recursion_limit));
      }
      c.eat();
      Array items;
      bool first = true;
      while (true) {
        int p = c.skip_whitespace();
        if (p == Cursor::eof) return std::unexpected(c.peek_error(msg::eof_list));
        if (p == ']') break;
        if (!first) {
          if (p != ',') return std::unexpected(c.peek_error(msg::expected_list_comma));
          c.eat();
          int q = c.skip_whitespace();
          if (q == ']') return std::unexpected(c.peek_error(msg::trailing_comma));
          if (q == Cursor::eof) return std::unexpected(c.peek_error(msg::eof_value));
        }
        first = false;
        auto v = parse_value(c, scratch, held);
        if (!v) return v;
        items.push_back(std::move(*v));
      }
      c.eat();
      c.leave();
      return JsonValue(std::move(items));
    }
    case '{': {
      if (!c.enter()) {
        c.refuse();
        return std::unexpected(c.peek_error(msg::recursion_limit));
      }
      c.eat();
      std::vector<Member> members;
      bool first = true;
      while (true) {
        int p = c.skip_whitespace();
        if (p == Cursor::eof) return std::unexpected(c.peek_error(msg::eof_object));
        if (p == '}') break;
        if (!first) {
          if (p != ',') return std::unexpected(c.peek_error(msg::expected_object_comma));
          c.eat();
          p = c.skip_whitespace();
          if (p == '}') return std::unexpected(c.peek_error(msg::trailing_comma));
          if (p == Cursor::eof) return std::unexpected(c.peek_error(msg::eof_value));
        }
        first = false;
        if (p != '"') return std::unexpected(c.peek_error(msg::key_must_be_string));
        c.eat();
        auto key = c.parse_string(scratch);
        if (!key) return std::unexpected(key.error());
        std::string k(*key);
        int colon = c.skip_whitespace();
        if (colon == Cursor::eof) return std::unexpected(c.peek_error(msg::eof_object));
        if (colon != ':') return std::unexpected(c.peek_error(msg::expected_colon));
        c.eat();
        auto v = parse_value(c, scratch, held);
        if (!v) return v;
        members.push_back(Member{std::move(k), std::move(*v)});
      }
      c.eat();
      c.leave();
      return JsonValue(held ? Object::in_document_order(std::move(members)) : Object::from_members(std::move(members)));
    }
    default:
      if (ch == '-' || (ch >= '0' && ch <= '9')) return c.parse_number();
      return std::unexpected(c.peek_error(msg::expected_value));
  }
}

std::expected<void, Error> expect_end(Cursor& c) {
  if (c.skip_whitespace() != Cursor::eof) return std::unexpected(c.peek_error(msg::trailing_characters));
  return {};
}

}  // namespace detail

std::expected<JsonValue, Error> parse(std::string_view text) {
  detail::Cursor c(text);
  std::string scratch;
  auto v = detail::parse_value(c, scratch);
  if (!v) return v;
  if (auto end = detail::expect_end(c); !end) return std::unexpected(end.error());
  return v;
}

}  // namespace qv::json
