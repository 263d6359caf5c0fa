#pragma once
// The sections of the whole-manifest validator after the identity members, in the order they run.
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "qv/manifest/validation/validate_manifest.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::manifest {

// game, dependencies, conflicts, load order, provides.
void validate_relations(ValidationState& state, const json::Object& root);
// install, options, the rules per kind, launcherConflicts and the `launcher:` dependency rule.
void validate_install_and_options(ValidationState& state, const json::Object& root);
// contentWarnings.
void validate_content_warnings(IssueList& issues, const json::Object& root);
// native.
void validate_native(ValidationState& state, const json::Object& root);

// The entries of a list of vocabulary names (categories, content warnings): each must be a string
// naming a member of the vocabulary; a name listed twice is reported with `duplicate_severity`.
void check_vocabulary_list(IssueList& issues, const json::Array& list, std::string_view pointer,
                           std::string_view what, bool (*is_member)(std::string_view), const std::string& names,
                           IssueSeverity duplicate_severity);

// Whether the manifest being checked declared this package kind.
inline bool kind_is(const ValidationState& state, PackageKind kind) { return state.kind && *state.kind == kind; }

// Option ids and choice values: 1 to 64 bytes of a-z, 0-9, "-", "_", starting with a letter or digit.
bool is_option_id(std::string_view text);

}  // namespace qv::manifest
