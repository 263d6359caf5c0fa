#pragma once
// Mod references ("owner/slug") from the page's texts. The strict reader, for the real operations,
// trims and applies the manifest's id rules with their messages; the light splitter, for the demo
// and the studio's package checks, takes the text as it is.
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qv/backend/shared/app_error.hpp"
#include "qv/manifest/versions/mod_ref.hpp"

namespace qv::backend {

// Trimmed, then RefParts::from_text; fails with "\"{text}\" isn't a mod reference (owner/slug):
// {reason}", the text as the caller passed it.
std::expected<manifest::RefParts, AppError> parse_mod_ref(std::string_view text);

// A walk over texts to read as mod references; the texts must outlive it. The first text that
// fails is kept in `failure` and ends the walk.
struct ParsedModRefWalk {
  explicit ParsedModRefWalk(std::span<const std::string> texts) : texts(texts) {}
  std::span<const std::string> texts;
  std::size_t position = 0;
  std::optional<AppError> failure;
};

// The next text read by parse_mod_ref; none at the end or at the first failure.
std::optional<manifest::RefParts> next_parsed_mod_ref(ParsedModRefWalk& walk);

// Each text in order; the first failure is the answer and the texts after it are not read.
std::expected<std::vector<manifest::RefParts>, AppError> parse_mod_refs(std::span<const std::string> texts);

// Owner and slug as views into `text` (not trimmed; split at the first "/"), or "Invalid mod
// reference \"{text}\".".
std::expected<std::pair<std::string_view, std::string_view>, AppError> split_mod_ref(std::string_view text);

}  // namespace qv::backend
