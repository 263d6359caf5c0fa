#include "qv/net/sign_in/sign_in_callback.hpp"

#include <fmt/format.h>

#include <map>

#include "qv/platform/http/url.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::net {

namespace {

constexpr std::string_view kCloseWindow = "You can close this window and return to Quorvel.";
constexpr std::string_view kOnlyCallback = "This address only accepts the sign-in callback.";

CallbackAnswer page_answer(std::string_view status, std::string_view title, std::string_view message) {
  return CallbackAnswer{std::string(status), render_callback_page(title, message)};
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// application/x-www-form-urlencoded: "+" is a space, "%XX" a byte; a broken escape stays as written.
std::string form_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::map<std::string, std::string> query_pairs(std::string_view query) {
  std::map<std::string, std::string> pairs;
  while (!query.empty()) {
    const auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty()) continue;
    const auto eq = pair.find('=');
    std::string name = form_decode(pair.substr(0, eq));
    std::string value = eq == std::string_view::npos ? std::string() : form_decode(pair.substr(eq + 1));
    pairs.insert_or_assign(std::move(name), std::move(value));  // the last of a repeated name wins
  }
  return pairs;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

std::string render_callback_page(std::string_view title, std::string_view message) {
  return fmt::format(
      "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
      "content=\"width=device-width\"><title>{} \u00b7 Quorvel</title><style>body{{font-family:system-ui,sans-serif;"
      "background:#0d0b14;color:#f4f1ff;display:grid;place-items:center;min-height:100vh;margin:0}}main{{text-align:"
      "center;padding:2rem;max-width:28rem}}h1{{font-size:1.4rem;margin:0 0 .5rem}}p{{color:#b9b3cc;line-height:1.5}}"
      "</style></head><body><main><h1>{}</h1><p>{}</p></main></body></html>",
      title, title, message);
}

std::string callback_answer_text(std::string_view status_line, std::string_view body) {
  return fmt::format(
      "HTTP/1.1 {}\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: {}\r\nCache-Control: "
      "no-store\r\nConnection: close\r\n\r\n{}",
      status_line, body.size(), body);
}

CallbackVerdict refuse_foreign_callback() {
  CallbackVerdict verdict;
  verdict.answer = page_answer("403 Forbidden", "Sign-in refused",
                               "This sign-in was started by another user of this computer. Sign in from your own "
                               "Quorvel app.");
  return verdict;
}

bool callback_request_complete(std::string_view raw) {
  return raw.find("\r\n\r\n") != std::string_view::npos || raw.size() > kCallbackReadCap;
}

CallbackVerdict judge_callback_request(std::string_view raw, std::string_view expected_state) {
  CallbackVerdict verdict;
  const std::string text = platform::utf8_lossy(raw);
  std::string_view line(text);
  line = line.substr(0, line.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

  // The words of the request line, split at runs of blanks.
  std::string_view words[2];
  std::size_t count = 0;
  for (std::size_t i = 0; i < line.size() && count < 2;) {
    while (i < line.size() && is_blank(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !is_blank(line[i])) ++i;
    if (i > start) words[count++] = line.substr(start, i - start);
  }
  if (count < 2 || words[0] != "GET") {
    verdict.answer = page_answer("400 Bad Request", "Bad request", kOnlyCallback);
    return verdict;
  }
  auto url = platform::Url::parse(fmt::format("http://127.0.0.1{}", words[1]));
  if (!url) return verdict;  // closed unanswered
  if (url->path() != "/callback") {
    verdict.answer = page_answer("404 Not Found", "Not found", kOnlyCallback);
    return verdict;
  }
  const auto params = query_pairs(url->query().value_or(""));
  const auto state = params.find("state");
  if (state == params.end() || state->second != expected_state) {
    verdict.unexpected_state = true;
    verdict.answer = page_answer("400 Bad Request", "Sign-in link expired", "Start the sign-in again from the Quorvel app.");
    return verdict;
  }
  if (auto code = params.find("code"); code != params.end() && !code->second.empty()) {
    verdict.outcome = CallbackVerdict::Outcome::Code;
    verdict.code = core_types::SecretText(code->second);
    verdict.answer = page_answer("200 OK", "You're signed in", kCloseWindow);
    return verdict;
  }
  if (auto error = params.find("error"); error != params.end()) {
    verdict.outcome = CallbackVerdict::Outcome::ProviderError;
    verdict.error = error->second;
    if (auto description = params.find("error_description"); description != params.end()) {
      verdict.description = description->second;
    }
    verdict.answer = page_answer("200 OK", "Sign-in cancelled", kCloseWindow);
    return verdict;
  }
  verdict.answer = page_answer("400 Bad Request", "Sign-in failed", "The callback carried no authorization code.");
  return verdict;
}

}  // namespace qv::net
