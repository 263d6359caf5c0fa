#pragma once
// Small records that arrive inside larger answers of the web service: a creator project's rating
// summary and a mod reference given as an object (manifest::RefParts read by its record form,
// {"owner": …, "slug": …} with the texts taken unchanged; elsewhere it travels as "owner/slug").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qv/manifest/versions/mod_ref_record.hpp"
#include "qv/platform/json/record.hpp"

namespace qv::backend {

struct Rating {
  std::optional<double> avg;  // integers read as whole numbers
  std::uint32_t count = 0;
  friend bool operator==(const Rating&, const Rating&) = default;
};

// {"avg":…,"count":…}; "avg" null when none or not a finite number.
void write_rating(const Rating& rating, std::string& out);

}  // namespace qv::backend

// Declared count first, as the creator studio's project records declare it (so the array form is
// [count, avg]), although the rating is written with "avg" first.
template <>
struct qv::json::Record<qv::backend::Rating> {
  using R = qv::backend::Rating;
  static constexpr std::string_view name = "Rating";
  static constexpr auto fields = std::tuple{json::field("count", &R::count), json::field("avg", &R::avg)};
};
