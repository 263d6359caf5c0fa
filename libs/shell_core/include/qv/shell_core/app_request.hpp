#pragma once
// The page server of the window: answers every request to the application origin from the
// embedded assets, with fixed fallbacks so that route paths of the interface get the page.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qv/shell_core/asset_table.hpp"
#include "qv/shell_core/content_policy.hpp"

namespace qv::shell_core {

struct AppResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // Content-Type among them
  std::string body;

  const std::string* header(std::string_view name) const;
};

// The content type of a requested name: by its lower-cased extension, then by the content's
// signature, then a few more extensions, else "text/html".
std::string content_type_for(std::string_view name, std::string_view content);

// "/" followed by the name's segments (split at "/" and "\"), empty and "." segments dropped.
std::string asset_key_from(std::string_view name);

// Response headers beside the page server's own, by name and value.
using ExtraHeaders = std::vector<std::pair<std::string, std::string>>;

// What a page's policy header is made from: the production policy (none: pages carry no policy
// header) and whether the server may add sources to it; and the headers every response carries
// besides the server's own (none for this program).
struct PagePolicy {
  std::optional<CspDirectives> policy = production_policy();
  PolicyModification modification = false;
  std::optional<ExtraHeaders> headers;
};

// Answers `url` (of the application origin `origin`): the asset under the path, the path plus
// ".html", plus "/index.html", else the page; pages carry the completed policy.
AppResponse serve_app_request(const AssetProvider& assets, const PagePolicy& policy, std::string_view url,
                              std::string_view origin);

}  // namespace qv::shell_core
