#include "qv/net/client/problem_details.hpp"

namespace qv::net {

json::Status read_u16(json::Reader& r, std::uint16_t& out) {
  std::uint64_t n = 0;
  if (auto st = read_small_unsigned(r, 65535, "u16", n); !st) return st;
  out = static_cast<std::uint16_t>(n);
  return {};
}

json::Result<ProblemDetails> read_problem_details(std::string_view body) { return json::from_text<ProblemDetails>(body); }

}  // namespace qv::net
