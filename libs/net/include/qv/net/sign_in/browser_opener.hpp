#pragma once
// Shows an address in the user's system browser.
#include <chrono>
#include <expected>
#include <string>
#include <string_view>

namespace qv::net {

class BrowserOpener {
 public:
  virtual ~BrowserOpener() = default;
  // Success once the browser was asked to open `url`; else the error text.
  virtual std::expected<void, std::string> open(const std::string& url) = 0;
};

// The program's opener of the system browser, through the desktop's opener: hands the address to
// "xdg-open" from an absolute PATH entry, started directly (no shell), and waits up to `wait` for
// it to report a failure (platform::run_opener). Only an https address, or an http one on a
// loopback host, is ever handed over.
class ShellBrowserOpener final : public BrowserOpener {
 public:
  explicit ShellBrowserOpener(std::chrono::milliseconds wait = std::chrono::seconds(3)) : wait_(wait) {}
  std::expected<void, std::string> open(const std::string& url) override;

 private:
  std::chrono::milliseconds wait_;
};

// Whether `url` may be given to the browser: https, or http on a loopback host.
bool browser_may_open(std::string_view url);

}  // namespace qv::net
