#pragma once
// The loopback sign-in callback: how one browser request to the listener is judged and answered.
#include <optional>
#include <string>
#include <string_view>

#include "qv/core_types/common/secret_text.hpp"

namespace qv::net {

// The small HTML page every browser request gets.
std::string render_callback_page(std::string_view title, std::string_view message);

// "HTTP/1.1 {status}\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: …\r\n
// Cache-Control: no-store\r\nConnection: close\r\n\r\n{body}".
std::string callback_answer_text(std::string_view status_line, std::string_view body);

// The page one request is answered with, and its status line ("200 OK", "400 Bad Request", ...).
struct CallbackAnswer {
  std::string status_line;
  std::string page;
  bool operator==(const CallbackAnswer&) const = default;
};

// What one request decided.
struct CallbackVerdict {
  enum class Outcome { Continue, Code, ProviderError };
  Outcome outcome = Outcome::Continue;
  core_types::SecretText code;                      // Outcome::Code
  std::string error;                          // Outcome::ProviderError
  std::optional<std::string> description;     // Outcome::ProviderError
  // The answer; none when the request target did not parse (the connection is closed unanswered).
  std::optional<CallbackAnswer> answer;
  bool unexpected_state = false;  // logged as a warning by the caller
};

// Judges the bytes read from one connection (possibly cut short or empty) against the attempt's
// state: only a GET of "/callback" carrying exactly that state can end the wait.
CallbackVerdict judge_callback_request(std::string_view raw, std::string_view expected_state);

// The answer to a request from a process of another user of this computer ("403 Forbidden",
// "Sign-in refused"): it never ends the wait, whatever it carries.
CallbackVerdict refuse_foreign_callback();

// The end of a request's head, or the read cap: the reader stops when this holds.
bool callback_request_complete(std::string_view raw);

inline constexpr std::size_t kCallbackReadCap = 16'384;
inline constexpr std::size_t kCallbackReadChunk = 1'024;

}  // namespace qv::net
