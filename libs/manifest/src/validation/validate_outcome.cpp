#include "qv/manifest/validation/validate_outcome.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "qv/manifest/manifest_reader.hpp"
#include "qv/manifest/validation/validate_manifest.hpp"
#include "qv/manifest/writers/manifest_value_writer.hpp"
#include "qv/platform/json/parse.hpp"

namespace qv::manifest {

std::expected<Manifest, IssueList> ManifestOutcome::into_result() && {
  if (valid && manifest) return std::move(*manifest);
  return std::unexpected(std::move(issues));
}

ManifestOutcome finish_manifest_outcome(std::optional<Manifest> manifest, IssueList issues) {
  std::stable_sort(issues.begin(), issues.end(), [](const ManifestIssue& a, const ManifestIssue& b) {
    return a.is_error() && !b.is_error();
  });
  const bool valid = std::none_of(issues.begin(), issues.end(), [](const ManifestIssue& i) { return i.is_error(); });
  ManifestOutcome outcome;
  outcome.issues = std::move(issues);
  outcome.valid = valid;
  if (valid) outcome.manifest = std::move(manifest);
  return outcome;
}

ManifestOutcome parse_manifest_json(std::string_view bytes) {
  if (bytes.size() > MAX_MANIFEST_BYTES) {
    return finish_manifest_outcome(
        std::nullopt, {ManifestIssue::error("json.too_large", "",
                                            fmt::format("quorvel.json is {} bytes, the limit is {}", bytes.size(),
                                                        MAX_MANIFEST_BYTES))});
  }
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  // Nesting follows the manifest's reading rules, which set one limit for a stored manifest and
  // for "quorvel.json" alike: 127 levels, the manifest object the first. The parse's own steps
  // refuse only nesting deeper than 128 levels; a 128th level is "recursion limit exceeded" here
  // too, so that a file accepted here always reads back from the library.
  auto value = json::parse(bytes);
  if (!value) {
    return finish_manifest_outcome(
        std::nullopt, {ManifestIssue::error("json.syntax", "",
                                            fmt::format("quorvel.json is not valid JSON: {}", value.error().to_string()))});
  }
  return check_and_decode_manifest(*value);
}

ManifestOutcome check_and_decode_manifest(const json::JsonValue& value) {
  ValidationState state;
  validate_manifest_value(state, value);
  const bool has_error =
      std::any_of(state.issues.begin(), state.issues.end(), [](const ManifestIssue& i) { return i.is_error(); });
  if (has_error) return finish_manifest_outcome(std::nullopt, std::move(state.issues));
  auto manifest = Manifest::deserialize(value);
  if (!manifest) {
    push_error(state.issues, "internal.decode", "",
               fmt::format("the manifest could not be decoded: {}", manifest.error()));
    return finish_manifest_outcome(std::nullopt, std::move(state.issues));
  }
  return finish_manifest_outcome(std::move(*manifest), std::move(state.issues));
}

ManifestOutcome Manifest::to_json_value() const {
  auto value = manifest_to_json_value(*this);
  if (!value) {
    return finish_manifest_outcome(
        std::nullopt,
        {ManifestIssue::error("internal.decode", "", fmt::format("the manifest could not be encoded: {}", value.error()))});
  }
  return check_and_decode_manifest(*value);
}

}  // namespace qv::manifest
