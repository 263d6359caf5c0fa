#include "qv/shell_core/app_request.hpp"

#include <array>

#include "qv/platform/http/url.hpp"
#include "qv/platform/log.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::shell_core {

namespace {

constexpr std::string_view kAppRequestLog = "qv_app::assets";

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (ascii_lower(text[i]) != ascii_lower(prefix[i])) return false;
  }
  return true;
}

// An HTML document: after white space, one of the tags browsers sniff for, ended by a blank or ">".
bool looks_like_html(std::string_view content) {
  while (!content.empty() && (content[0] == ' ' || content[0] == '\t' || content[0] == '\n' || content[0] == '\r' ||
                              content[0] == '\f')) {
    content.remove_prefix(1);
  }
  static constexpr std::array<std::string_view, 17> kTags{"<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME",
                                                          "<H1", "<DIV", "<FONT", "<TABLE", "<A", "<STYLE", "<TITLE",
                                                          "<B", "<BODY", "<BR", "<P", "<!--"};
  for (auto tag : kTags) {
    if (starts_with_ignoring_case(content, tag) && content.size() > tag.size() &&
        (content[tag.size()] == ' ' || content[tag.size()] == '>')) {
      return true;
    }
  }
  return false;
}

std::optional<std::string_view> sniff(std::string_view c) {
  if (c.starts_with("\x89PNG\r\n\x1a\n")) return "image/png";
  if (c.starts_with("wOFF") || c.starts_with("wOF2")) return "application/font-woff";
  if (c.starts_with("\xFF\xD8\xFF")) return "image/jpeg";
  if (c.starts_with("GIF87a") || c.starts_with("GIF89a")) return "image/gif";
  if (c.size() >= 12 && c.starts_with("RIFF") && c.substr(8, 4) == "WEBP") return "image/webp";
  if (c.starts_with("%PDF-")) return "application/pdf";
  if (looks_like_html(c)) return "text/html";
  return std::nullopt;
}

}  // namespace

const std::string* AppResponse::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (n == name) return &v;
  }
  return nullptr;
}

std::string content_type_for(std::string_view name, std::string_view content) {
  auto dot = name.rfind('.');
  std::string ext;
  for (char c : dot == std::string_view::npos ? name : name.substr(dot + 1)) ext += ascii_lower(c);
  if (ext == "css" || ext == "less" || ext == "sass" || ext == "styl") return "text/css";
  if (ext == "csv") return "text/csv";
  if (ext == "html") return "text/html";
  if (ext == "js" || ext == "mjs") return "text/javascript";
  if (ext == "json") return "application/json";
  if (ext == "jsonld") return "application/ld+json";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "txt") return "text/plain";
  if (auto sniffed = sniff(content)) return std::string(*sniffed);
  if (ext == "bin") return "application/octet-stream";
  if (ext == "ico") return "image/vnd.microsoft.icon";
  if (ext == "mp4") return "video/mp4";
  if (ext == "rtf") return "application/rtf";
  return "text/html";
}

std::string asset_key_from(std::string_view name) {
  std::string key;
  std::size_t start = 0;
  while (start <= name.size()) {
    auto end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    auto segment = name.substr(start, end - start);
    if (!segment.empty() && segment != ".") {
      key += '/';
      key += segment;
    }
    start = end + 1;
  }
  return key.empty() ? "/" : key;
}

AppResponse serve_app_request(const AssetProvider& assets, const PagePolicy& policy, std::string_view url,
                              std::string_view origin) {
  auto cut = url.find_first_of("?#");
  if (cut != std::string_view::npos) url = url.substr(0, cut);
  std::string_view path;
  if (url.starts_with(origin) && url.substr(origin.size()).starts_with('/')) path = url.substr(origin.size());
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string decoded = platform::utf8_lossy(platform::percent_decode(path));
  std::string name = decoded.empty() ? "index.html" : decoded.substr(1);

  std::string key = asset_key_from(name);
  const std::array<std::string, 4> tries{key, asset_key_from(name + ".html"), asset_key_from(name + "/index.html"),
                                         "/index.html"};
  std::optional<std::vector<std::uint8_t>> content;
  std::string found;
  for (const auto& candidate : tries) {
    content = assets.load(candidate);
    if (content) {
      found = candidate;
      break;
    }
    platform::log_debug(kAppRequestLog, "asset not in the table", {{"key", candidate}});
  }

  AppResponse response;
  if (!content) {
    response.status = 500;
    response.body = "asset not found: " + name;
    platform::log_error(kAppRequestLog, response.body);
    response.headers = {{"Content-Type", "text/plain"}};
    return response;
  }
  response.body.assign(content->begin(), content->end());
  std::optional<std::string> csp;
  if (found.ends_with(".html")) {
    response.body = platform::utf8_lossy(response.body);
    if (policy.policy) {
      CspDirectives page_policy = *policy.policy;
      auto hashes = assets.policy_hashes(found);
      complete_policy(page_policy, response.body, hashes, policy.modification);
      csp = page_policy.to_header();
    }
  }
  response.headers.emplace_back("Access-Control-Allow-Origin", std::string(origin));
  response.headers.emplace_back("Content-Type", content_type_for(name, response.body));
  if (csp) response.headers.emplace_back("Content-Security-Policy", *csp);
  if (policy.headers) response.headers.insert(response.headers.end(), policy.headers->begin(), policy.headers->end());
  return response;
}

}  // namespace qv::shell_core
