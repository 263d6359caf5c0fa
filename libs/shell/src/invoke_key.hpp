#pragma once
// The window's invoke key: a secret placed in the bridge script of the top frame only, which every
// call of the page carries. A call without it (a child frame posting to the message handler, page
// script bypassing the bridge) is refused before any command is looked at.
#include <string>
#include <string_view>

namespace qv::shell {

class InvokeKeys {
 public:
  // A fresh key for the page that starts loading: 32 random bytes as 64 hexadecimal digits. The
  // page being replaced keeps its own key until the new page commits.
  const std::string& begin_page();
  // The page that started loading replaced the old one; the old key is no longer taken.
  void commit_page();
  // Whether a call carrying `key` comes from the bridge of the window's page (constant time in
  // the key's content).
  bool accepts(std::string_view key) const;

 private:
  std::string current_;
  std::string next_;
};

}  // namespace qv::shell
