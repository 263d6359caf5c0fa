#include "qv/platform/http/secret_redaction.hpp"

namespace qv::platform {

void redact_secret(std::string& text, std::string_view secret) {
  if (secret.empty()) return;
  for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + kRedactedText.size())) {
    text.replace(at, secret.size(), kRedactedText);
  }
}

}  // namespace qv::platform
