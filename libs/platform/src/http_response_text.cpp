#include <memory>
#include <string>

#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include "qv/platform/http/http_client.hpp"

namespace qv::platform::http {
namespace {

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

// The "charset" parameter of a Content-Type value, without quotes; empty when none.
std::string charset_of(std::string_view content_type) {
  auto lower = lower_ascii(content_type);
  auto pos = lower.find("charset=");
  if (pos == std::string::npos) return {};
  std::string_view v = std::string_view(content_type).substr(pos + 8);
  auto end = v.find(';');
  v = v.substr(0, end);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
  return std::string(v);
}

std::string decode_with(const char* label, std::string_view bytes) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* conv = ucnv_open(label, &status);
  if (U_FAILURE(status) || conv == nullptr) return {};
  std::unique_ptr<UConverter, decltype(&ucnv_close)> guard(conv, &ucnv_close);
  // Malformed input becomes U+FFFD.
  ucnv_setToUCallBack(conv, UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &status);
  status = U_ZERO_ERROR;
  icu::UnicodeString u(bytes.data(), static_cast<int32_t>(bytes.size()), conv, status);
  if (U_FAILURE(status)) return {};
  std::string out;
  u.toUTF8String(out);
  return out;
}

bool known_label(const std::string& label) {
  if (label.empty()) return false;
  UErrorCode status = U_ZERO_ERROR;
  UConverter* conv = ucnv_open(label.c_str(), &status);
  if (conv) ucnv_close(conv);
  return U_SUCCESS(status) && conv != nullptr;
}

}  // namespace

std::string Response::text() const {
  std::string_view bytes = body;
  if (bytes.starts_with("\xEF\xBB\xBF")) return decode_with("UTF-8", bytes.substr(3));
  if (bytes.starts_with("\xFF\xFE")) return decode_with("UTF-16LE", bytes.substr(2));
  if (bytes.starts_with("\xFE\xFF")) return decode_with("UTF-16BE", bytes.substr(2));
  auto label = charset_of(header("content-type").value_or(""));
  if (!known_label(label)) label = "UTF-8";
  return decode_with(label.c_str(), bytes);
}

}  // namespace qv::platform::http
