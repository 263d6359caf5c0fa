#include "qv/net/client/secret_redaction.hpp"

namespace qv::net {

void redact_secret(std::string& text, std::string_view secret) {
  if (secret.empty()) return;
  for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + kRedactedText.size())) {
    text.replace(at, secret.size(), kRedactedText);
  }
}

}  // namespace qv::net
