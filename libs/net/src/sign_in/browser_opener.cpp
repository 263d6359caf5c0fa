#include "qv/net/sign_in/browser_opener.hpp"

#include "qv/platform/http/url.hpp"
#include "qv/platform/system/programs.hpp"

namespace qv::net {

bool browser_may_open(std::string_view url) {
  auto parsed = platform::Url::parse(url);
  if (!parsed) return false;
  return parsed->scheme() == "https" || (parsed->scheme() == "http" && parsed->is_loopback());
}

std::expected<void, std::string> ShellBrowserOpener::open(const std::string& url) {
  if (!browser_may_open(url)) return std::unexpected(std::string("only https addresses are opened in the browser"));
  return platform::run_opener("xdg-open", url, wait_);
}

}  // namespace qv::net
