#include "qv/backend/shared/app_error.hpp"

#include <gtest/gtest.h>

#include "qv/platform/json/write.hpp"

namespace qv::backend {
namespace {

TEST(AppError, JsonFormLeavesOutMissingDetails) {
  struct Case {
    AppError error;
    std::string json;
  } cases[] = {
      {{ErrorCode::NotFound, "Profile not found.", std::nullopt}, R"({"code":"NOT_FOUND","message":"Profile not found."})"},
      {{ErrorCode::Validation, "bad", json::JsonValue(nullptr)}, R"({"code":"VALIDATION","details":null,"message":"bad"})"},
      {{ErrorCode::DependencyUnsatisfied, "say \"hi\"", json::JsonValue(json::Array{json::JsonValue(1)})},
       R"({"code":"DEPENDENCY_UNSATISFIED","details":[1],"message":"say \"hi\""})"},
      {{ErrorCode::Internal, "", std::nullopt}, R"({"code":"INTERNAL","message":""})"},
  };
  for (const auto& c : cases) EXPECT_EQ(json::to_compact(app_error_to_json(c.error)), c.json);
}

TEST(AppError, DebugText) {
  EXPECT_EQ(app_error_debug_text({ErrorCode::NotFound, "Profile not found.", std::nullopt}),
            "AppError { code: NotFound, message: \"Profile not found.\", details: None }");
  EXPECT_EQ(app_error_debug_text({ErrorCode::DependencyUnsatisfied, "a\"b\\c\n", json::JsonValue(nullptr)}),
            "AppError { code: DependencyUnsatisfied, message: \"a\\\"b\\\\c\\n\", details: Some(null) }");
  EXPECT_EQ(error_code_debug_text(ErrorCode::ApiError), "ApiError");
}

}  // namespace
}  // namespace qv::backend
