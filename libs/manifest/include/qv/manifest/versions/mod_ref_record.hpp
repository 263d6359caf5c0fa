#pragma once
// The record form of a mod reference, for records of the application layer that carry a
// reference as {"owner": "...", "slug": "..."} (or ["owner", "slug"]). This form takes the two
// texts as they are, without the character rules of RefParts::from_text; the manifest itself
// always writes a reference as the text "owner/slug".
#include "qv/manifest/versions/mod_ref.hpp"
#include "qv/platform/json/record.hpp"

template <>
struct qv::json::Record<qv::manifest::RefParts> {
  static constexpr std::string_view name = "RefParts";
  static constexpr auto fields = std::tuple{
      json::field("owner", &qv::manifest::RefParts::owner),
      json::field("slug", &qv::manifest::RefParts::slug),
  };
};
