#pragma once
// SPDX licence expressions ("MIT", "Apache-2.0 OR MIT", "GPL-3.0-or-later WITH GCC-exception-3.1")
// against a pinned copy of the SPDX License List, and the manifest's `license` check.
//
// Strict mode takes the expression grammar as SPDX writes it: current ids, upper-case AND, OR and
// WITH, "+" right after a non-GNU licence. Lenient mode also takes imprecise and deprecated forms:
// deprecated ids ("GPL-3.0"), a "+" after a GNU licence ("GPL-2.0+"), ids in another letter case,
// a few common short names ("GPLv3"), lower-case operators and "/" for OR.
#include <optional>
#include <string>
#include <string_view>

#include "qv/manifest/validation/validate_issue.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::manifest {

enum class SpdxMode : std::uint8_t { strict, lenient };

// Nothing when the expression parses; else the reason ("unknown term", "unclosed parens",
// "expected one of `AND`, `OR` here", ...).
std::optional<std::string> spdx_expression_error(std::string_view expression, SpdxMode mode);

// Where users find the ids, written without a scheme.
inline constexpr std::string_view spdx_list_address = "spdx.org/licenses/";

// The manifest's `license` member (required string): "LicenseRef-Custom" passes; over 128 characters,
// or no parse in either mode, is "license.invalid"; a lenient-only parse is "license.deprecated".
void check_license(IssueList& issues, const json::Object& root);

}  // namespace qv::manifest
