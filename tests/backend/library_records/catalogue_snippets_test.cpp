#include "library_fixtures.hpp"

#include <gtest/gtest.h>

#include <string>

#include "qv/backend/library_records/catalogue_snippets.hpp"
#include "qv/manifest/versions/mod_ref.hpp"

namespace qv::backend {
namespace {

TEST(CatalogueSnippets, RatingAndObjectReference) {
  auto rating = json::from_text<Rating>(R"({"avg":4,"count":12})");
  ASSERT_TRUE(rating) << rating.error().to_string();
  EXPECT_EQ(rating->avg, 4.0);
  std::string out;
  write_rating(*rating, out);
  EXPECT_EQ(out, R"({"avg":4.0,"count":12})");
  rating = json::from_text<Rating>(R"({"count":0})");
  ASSERT_TRUE(rating);
  out.clear();
  write_rating(*rating, out);
  EXPECT_EQ(out, R"({"avg":null,"count":0})");
  EXPECT_FALSE(json::from_text<Rating>(R"({"avg":4.5})"));
  EXPECT_FALSE(json::from_text<Rating>(R"({"count":4294967296})"));

  auto ref = json::from_text<manifest::RefParts>(R"({"owner":"ab","slug":"cd","id":7})");
  ASSERT_TRUE(ref);
  EXPECT_EQ(ref->to_string(), "ab/cd");
  auto missing = json::from_text<manifest::RefParts>(R"({"owner":"ab"})");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message.substr(0, 21), "missing field `slug`");
}

}  // namespace
}  // namespace qv::backend
