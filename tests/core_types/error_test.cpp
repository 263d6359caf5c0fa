#include "qv/core_types/common/error.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qv::core_types {
namespace {

struct KindCase {
  CoreError error;
  std::string code;
  std::string message;
  std::optional<std::string> details;
};

TEST(CoreError, EachKindHasItsTextCodeAndDetails) {
  const std::vector<KindCase> cases = {
      {CoreError::not_signed_in(), "NOT_SIGNED_IN", "You need to sign in to do this.", std::nullopt},
      {CoreError::offline("no route"), "OFFLINE", "You appear to be offline: no route", std::nullopt},
      {CoreError::not_found("Profile", "p1"), "NOT_FOUND", "Profile `p1` was not found.", std::nullopt},
      {CoreError::validation("bad"), "VALIDATION", "bad", std::nullopt},
      {CoreError::conflict("taken"), "CONFLICT", "taken", std::nullopt},
      {CoreError::game_not_found("gone"), "GAME_NOT_FOUND", "The game could not be found: gone",
       std::nullopt},
      {CoreError::game_running(), "GAME_RUNNING",
       "The game is running. Close it before changing deployed mods.", std::nullopt},
      {CoreError::deploy_failed("x"), "DEPLOY_FAILED", "Deploy failed: x", std::nullopt},
      {CoreError::deploy_drift(3), "DEPLOY_DRIFT", "3 deployed file(s) were changed outside Quorvel.",
       R"({"count":3})"},
      {CoreError::download_failed("y"), "DOWNLOAD_FAILED", "Download failed: y", std::nullopt},
      {CoreError::hash_mismatch("pkg.qorv", "100", "101"), "HASH_MISMATCH",
       "`pkg.qorv` is corrupted: expected 100, got 101.",
       R"({"actual":"101","expected":"100","file":"pkg.qorv"})"},
      {CoreError::archive_invalid("nope"), "ARCHIVE_INVALID", "Invalid package: nope", std::nullopt},
      {CoreError::dependency_unsatisfied("needs a/b", {}), "DEPENDENCY_UNSATISFIED", "needs a/b",
       R"({"explanation":[]})"},
      {CoreError::permission_denied("/x: denied"), "PERMISSION_DENIED", "Permission denied: /x: denied",
       std::nullopt},
      {CoreError::platform(422, "bad input"), "VALIDATION",
       "The platform returned an error (422): bad input", R"({"code":null,"status":422})"},
      {CoreError::cancelled(), "INTERNAL", "The operation was cancelled.", R"({"cancelled":true})"},
      {CoreError::internal("boom"), "INTERNAL", "Internal error: boom", std::nullopt},
  };
  ASSERT_EQ(cases.size(), std::variant_size_v<CoreError::Kind>);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.message);
    EXPECT_EQ(c.error.kind().index(), i) << "kinds keep their order";
    const auto payload = c.error.to_payload();
    EXPECT_EQ(error_code_text(payload.code), c.code);
    EXPECT_EQ(fmt::format("{}", c.error), c.message);
    EXPECT_EQ(payload.message, c.message);
    EXPECT_EQ(payload.details, c.details);
  }
}

TEST(CoreError, PlatformCodeFollowsStatus) {
  const std::vector<std::pair<std::uint16_t, std::string>> cases = {
      {400, "VALIDATION"}, {422, "VALIDATION"}, {401, "NOT_SIGNED_IN"}, {403, "PERMISSION_DENIED"},
      {404, "NOT_FOUND"},  {409, "CONFLICT"},   {418, "API_ERROR"},     {500, "API_ERROR"},
  };
  for (const auto& [status, code] : cases) {
    EXPECT_EQ(error_code_text(CoreError::platform(status, "m").code()), code) << status;
  }
  EXPECT_EQ(CoreError::platform(409, "m", "slug.taken").to_payload().details,
            R"({"code":"slug.taken","status":409})");
}

TEST(CoreError, ValidationDetailsListIssues) {
  const auto error = CoreError::validation(
      "The package is invalid",
      {{"path.reserved", "/install/0", "say \"no\"", IssueSeverity::Warning}});
  EXPECT_EQ(error.to_payload().details,
            R"({"issues":[{"code":"path.reserved","message":"say \"no\"","path":"/install/0","severity":"warning"}]})");
}

TEST(CoreError, FromIoAtPathMapsByFailure) {
  const auto missing = CoreError::from_io_at_path("/a/b", std::make_error_code(std::errc::no_such_file_or_directory));
  EXPECT_EQ(missing, CoreError::not_found("file", "/a/b"));

  const auto denied = CoreError::from_io_at_path("/a/b", std::make_error_code(std::errc::permission_denied));
  EXPECT_EQ(denied.code(), ErrorCode::PermissionDenied);
  EXPECT_EQ(denied.message(), "Permission denied: /a/b: " +
                                  std::make_error_code(std::errc::permission_denied).message());

  const auto full = CoreError::from_io_at_path("/a/b", std::make_error_code(std::errc::no_space_on_device));
  EXPECT_EQ(full.code(), ErrorCode::Internal);
  EXPECT_TRUE(full.message().starts_with("Internal error: /a/b: "));
}

}  // namespace
}  // namespace qv::core_types
