#include "qv/manifest/versions/range_tokens.hpp"

#include "qv/platform/unicode.hpp"

namespace qv::manifest {

std::vector<std::string_view> split_alternatives(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    auto bar = text.find("||", start);
    if (bar == std::string_view::npos) {
      out.push_back(text.substr(start));
      return out;
    }
    out.push_back(text.substr(start, bar - start));
    start = bar + 2;
  }
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t pos = 0, token_start = 0;
  bool in_token = false;
  while (pos < text.size()) {
    std::size_t len = 1;
    auto c = platform::decode_utf8_strict(text, pos, &len);
    bool space = c && platform::is_white_space(*c);
    if (!c) len = 1;
    if (space) {
      if (in_token) out.push_back(text.substr(token_start, pos - token_start));
      in_token = false;
    } else if (!in_token) {
      in_token = true;
      token_start = pos;
    }
    pos += len;
  }
  if (in_token) out.push_back(text.substr(token_start));
  return out;
}

bool is_range_operator(std::string_view token) {
  return token == "<" || token == "=" || token == ">" || token == "^" || token == "~" || token == "<=" ||
         token == ">=";
}

}  // namespace qv::manifest
