#include "qv/manifest/validation/validate_checks.hpp"

#include <fmt/format.h>

#include "qv/manifest/text_helpers.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::manifest {

std::string_view json_kind_name(const json::JsonValue& value) {
  switch (value.kind()) {
    case json::Kind::null: return "null";
    case json::Kind::boolean: return "a boolean";
    case json::Kind::unsigned_integer:
    case json::Kind::signed_integer:
    case json::Kind::floating: return "a number";
    case json::Kind::string: return "a string";
    case json::Kind::array: return "an array";
    case json::Kind::object: return "an object";
  }
  return "null";
}

void report_type_mismatch(IssueList& issues, std::string path, std::string_view expected, const json::JsonValue& found) {
  push_error(issues, "field.type", std::move(path), fmt::format("expected {}, found {}", expected, json_kind_name(found)));
}

void report_missing_field(IssueList& issues, std::string_view object_pointer, std::string_view key) {
  push_error(issues, "field.required", child_pointer(object_pointer, key), fmt::format("`{}` is required", key));
}

const std::string* get_optional_string(IssueList& issues, const json::Object& object, std::string_view pointer,
                                       std::string_view key) {
  const json::JsonValue* v = object.find(key);
  if (!v) return nullptr;
  if (const std::string* s = v->as_string()) return s;
  report_type_mismatch(issues, child_pointer(pointer, key), "a string", *v);
  return nullptr;
}

std::optional<bool> get_optional_bool(IssueList& issues, const json::Object& object, std::string_view pointer,
                                      std::string_view key) {
  const json::JsonValue* v = object.find(key);
  if (!v) return std::nullopt;
  if (const bool* b = v->as_bool()) return *b;
  report_type_mismatch(issues, child_pointer(pointer, key), "a boolean", *v);
  return std::nullopt;
}

const json::Array* get_optional_array(IssueList& issues, const json::Object& object, std::string_view pointer,
                                      std::string_view key) {
  const json::JsonValue* v = object.find(key);
  if (!v) return nullptr;
  if (const json::Array* a = v->as_array()) return a;
  report_type_mismatch(issues, child_pointer(pointer, key), "an array", *v);
  return nullptr;
}

bool check_array_length(IssueList& issues, std::string_view path, std::size_t count, std::size_t minimum,
                        std::size_t maximum, std::string_view noun) {
  if (count < minimum) {
    push_error(issues, "array.length", std::string(path),
               fmt::format("needs at least {} {}, found {}", minimum, noun, count));
    return false;
  }
  if (count > maximum) {
    push_error(issues, "array.length", std::string(path),
               fmt::format("allows at most {} {}, found {}", maximum, noun, count));
    return false;
  }
  return true;
}

namespace {

bool url_is_valid(std::string_view text) {
  constexpr std::string_view scheme = "https://";
  if (text.size() < scheme.size() || !text.starts_with(scheme)) return false;
  std::string_view rest = text.substr(scheme.size());
  std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
  if (text.size() > 2048) return false;
  if (host.empty() || host.front() == '.') return false;
  if (host.find('@') != std::string_view::npos) return false;
  for (char c : host) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
              c == ':' || c == '[' || c == ']';
    if (!ok) return false;
  }
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = platform::decode_utf8(text, pos);
    if (platform::is_white_space(c) || c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
  }
  return true;
}

}  // namespace

void check_https_url(IssueList& issues, std::string_view path, std::string_view text) {
  if (url_is_valid(text)) return;
  push_error(issues, "url.invalid", std::string(path),
             fmt::format("`{}` must be an absolute https:// URL", truncate_for_message(text)));
}

void warn_unlisted_fields(IssueList& issues, const json::Object& object, std::string_view pointer,
                          std::span<const std::string_view> allowed) {
  for (const json::Member& m : object) {
    bool listed = false;
    for (std::string_view a : allowed) listed = listed || a == m.key;
    if (listed || m.key.starts_with("x-")) continue;
    push_warning(issues, "field.unknown", child_pointer(pointer, m.key),
                 fmt::format("unknown field `{}` is ignored (use an `x-` prefix for custom fields)",
                             truncate_for_message(m.key)));
  }
}

void check_text(IssueList& issues, std::string_view path, std::string_view text, std::size_t minimum,
                std::size_t maximum, std::string_view label, bool single_line) {
  const std::size_t trimmed = platform::count_scalars(platform::trim(text));
  auto fail = [&](std::string message) { push_error(issues, "text.invalid", std::string(path), std::move(message)); };
  if (trimmed < minimum) {
    if (minimum <= 1) {
      fail(fmt::format("{} must not be empty", label));
    } else {
      fail(fmt::format("{} must be {}\u2013{} characters, found {}", label, minimum, maximum, trimmed));
    }
    return;
  }
  if (platform::count_scalars(text) > maximum) {
    fail(fmt::format("{} must be {}\u2013{} characters, found {}", label, minimum, maximum, trimmed));
    return;
  }
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = platform::decode_utf8(text, pos);
    bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
    if (!control) continue;
    if (single_line) {
      fail(fmt::format("{} must be a single line of plain text (no line breaks or control characters)", label));
      return;
    }
    if (c != U'\t' && c != U'\n') {
      fail(fmt::format("{} must not contain control characters", label));
      return;
    }
  }
}

}  // namespace qv::manifest
