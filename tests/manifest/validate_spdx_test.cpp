#include <gtest/gtest.h>

#include <string>

#include "qv/manifest/validation/validate_spdx.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::manifest {
namespace {

TEST(ValidateSpdx, StrictAndLenientModes) {
  struct Case {
    std::string expression;
    std::string strict;   // empty: parses
    std::string lenient;  // empty: parses
  };
  const Case cases[] = {
      {"MIT", "", ""},
      {"Apache-2.0 OR MIT", "", ""},
      {"(MIT AND BSD-3-Clause) OR GPL-3.0-or-later", "", ""},
      {"GPL-3.0-or-later WITH GCC-exception-3.1", "", ""},
      {"Apache-1.0+", "", ""},
      {"LicenseRef-Mine OR DocumentRef-spdx:LicenseRef-x", "", ""},
      {"GPL-2.0-only WITH AdditionRef-extra", "", ""},
      {"GPL-3.0", "a deprecated license identifier was used", ""},
      {"GPL-2.0+", "a deprecated license identifier was used", ""},
      {"mit", "unknown term", ""},
      {"MIT and Apache-2.0", "unknown term", ""},
      {"MIT/Apache-2.0", "invalid character(s)", ""},
      {"GPLv3", "unknown term", ""},
      {"GPL-3.0-only+", "a GNU license was followed by a `+` even though it ended in `-only` or `-or-later`",
       "a GNU license was followed by a `+` even though it ended in `-only` or `-or-later`"},
      {"MIT +", "`+` must not follow whitespace", "`+` must not follow whitespace"},
      {"", "empty expression", "empty expression"},
      {"   ", "empty expression", "empty expression"},
      {"(MIT", "unclosed parens", "unclosed parens"},
      {"MIT)", "unopened parens", "unopened parens"},
      {"MIT OR", "expected a `<license>` here", "expected a `<license>` here"},
      {"MIT MIT", "expected one of `AND`, `OR` here", "expected one of `AND`, `OR` here"},
      {"OR MIT", "expected one of `<license>`, `(` here", "expected one of `<license>`, `(` here"},
      {"MIT WITH Nope-exception", "unknown exception id", "unknown exception id"},
      {"GCC-exception-3.1", "expected a `WITH` here", "expected a `WITH` here"},
      {"Not-A-Licence", "unknown term", "unknown term"},
      {"MIT & Apache-2.0", "invalid character(s)", "invalid character(s)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(spdx_expression_error(c.expression, SpdxMode::strict).value_or(""), c.strict) << c.expression;
    EXPECT_EQ(spdx_expression_error(c.expression, SpdxMode::lenient).value_or(""), c.lenient) << c.expression;
  }
}

IssueList license_issues(json::JsonValue license) {
  json::Object root;
  if (!license.is_null()) root.insert_or_assign("license", std::move(license));
  IssueList issues;
  check_license(issues, root);
  return issues;
}

TEST(ValidateSpdx, LicenseMember) {
  EXPECT_TRUE(license_issues("LicenseRef-Custom").empty());
  EXPECT_TRUE(license_issues("MIT OR Apache-2.0").empty());
  EXPECT_EQ(license_issues(json::JsonValue()),
            IssueList{ManifestIssue::error("field.required", "/license", "`license` is required")});
  EXPECT_EQ(license_issues(json::JsonValue(3)),
            IssueList{ManifestIssue::error("field.type", "/license", "expected a string, found a number")});
  EXPECT_EQ(license_issues(std::string(129, 'M')),
            IssueList{ManifestIssue::error("license.invalid", "/license",
                                           "license expression is longer than 128 characters")});
  EXPECT_EQ(license_issues("GPL-3.0"),
            IssueList{ManifestIssue::warning("license.deprecated", "/license",
                                             "`GPL-3.0` uses a deprecated or imprecise SPDX form (e.g. write "
                                             "`GPL-3.0-only` or `GPL-3.0-or-later`)")});
  // The exact custom reference only: in lower case it goes through the parse.
  EXPECT_EQ(license_issues("licenseref-custom"),
            IssueList{ManifestIssue::error("license.invalid", "/license",
                                           "`licenseref-custom` is not a valid SPDX license expression (unknown "
                                           "term); use an id from spdx.org/licenses/ or `LicenseRef-Custom` with a "
                                           "LICENSE file")});
}

}  // namespace
}  // namespace qv::manifest
