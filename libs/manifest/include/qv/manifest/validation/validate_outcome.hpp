#pragma once
// The ways a manifest enters the system: raw "quorvel.json" bytes, a parsed JSON value, or a stored
// manifest checked again. Every problem becomes an issue; a manifest is handed out only when no
// issue is an error.
#include <cstddef>
#include <expected>
#include <optional>
#include <string_view>

#include "qv/manifest/manifest.hpp"
#include "qv/manifest/validation/validate_issue.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::manifest {

inline constexpr std::size_t MAX_MANIFEST_BYTES = 1'048'576;

struct ManifestOutcome {
  IssueList issues;                  // errors first, each group in the order found
  std::optional<Manifest> manifest;  // present exactly when valid
  bool valid = false;                // no issue is an error

  // The manifest (warnings dropped), or the whole issue list. The wizard's install calls it
  // `accept_manifest_result`.
  std::expected<Manifest, IssueList> into_result() &&;
};

// Bytes of "quorvel.json": at most MAX_MANIFEST_BYTES ("json.too_large"), one leading UTF-8
// byte-order mark dropped, one JSON value ("json.syntax"), then check_and_decode_manifest.
ManifestOutcome parse_manifest_json(std::string_view bytes);

// Runs the validator over the value and decodes it only when no issue is an error.
ManifestOutcome check_and_decode_manifest(const json::JsonValue& value);

// Sorts the issues stably by severity (errors first) and keeps the manifest only without errors.
ManifestOutcome finish_manifest_outcome(std::optional<Manifest> manifest, IssueList issues);

}  // namespace qv::manifest
