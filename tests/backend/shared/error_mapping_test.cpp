// Core and archive failures as the page receives them, and the conversions of file-system and JSON
// failures.
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "qv/backend/shared/app_error.hpp"
#include "qv/backend/shared/app_error_conversions.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/json/write.hpp"

namespace qv::backend {
namespace {

std::string page_json(core_types::CoreError e) { return json::to_compact(app_error_to_json(AppError::from_core_error(std::move(e)))); }

TEST(CoreErrorMapping, EachKindAsThePageReceivesIt) {
  using core_types::CoreError;
  using core_types::IssueSeverity;
  const std::vector<std::pair<CoreError, std::string>> cases = {
      {CoreError::not_signed_in(), R"({"code":"NOT_SIGNED_IN","message":"You need to sign in to do this."})"},
      {CoreError::offline("no route"), R"({"code":"OFFLINE","message":"You appear to be offline: no route"})"},
      {CoreError::not_found("Game install", "g1"), R"({"code":"NOT_FOUND","message":"Game install `g1` was not found."})"},
      {CoreError::validation("bad"), R"({"code":"VALIDATION","message":"bad"})"},
      {CoreError::validation("bad", {{"a.b", "/x", "first", IssueSeverity::Warning}, {"c.d", "/y", "second", IssueSeverity::Error}}),
       R"({"code":"VALIDATION","details":{"issues":[)"
       R"({"code":"a.b","message":"first","path":"/x","severity":"warning"},)"
       R"({"code":"c.d","message":"second","path":"/y","severity":"error"}]},"message":"bad"})"},
      {CoreError::conflict("taken"), R"({"code":"CONFLICT","message":"taken"})"},
      {CoreError::game_not_found("gone"), R"({"code":"GAME_NOT_FOUND","message":"The game could not be found: gone"})"},
      {CoreError::game_running(),
       R"({"code":"GAME_RUNNING","message":"GTA VI is running. Close the game first, then try again."})"},
      {CoreError::deploy_failed("x"), R"({"code":"DEPLOY_FAILED","message":"Deploy failed: x"})"},
      {CoreError::deploy_drift(3),
       R"({"code":"DEPLOY_DRIFT","details":{"count":3},"message":"3 deployed file(s) were changed outside Quorvel."})"},
      {CoreError::download_failed("y"), R"({"code":"DOWNLOAD_FAILED","message":"Download failed: y"})"},
      // The core's text, the file and both digests also in the details (the page words it from these).
      {CoreError::hash_mismatch("p.qorv", "aa", "bb"),
       R"({"code":"HASH_MISMATCH","details":{"actual":"bb","expected":"aa","file":"p.qorv"},)"
       R"("message":"`p.qorv` is corrupted: expected aa, got bb."})"},
      {CoreError::archive_invalid("z"), R"({"code":"ARCHIVE_INVALID","message":"Invalid package: z"})"},
      {CoreError::dependency_unsatisfied("needs a/b", {"a/b 2.0 is missing"}),
       R"({"code":"DEPENDENCY_UNSATISFIED","details":{"explanation":["a/b 2.0 is missing"]},"message":"needs a/b"})"},
      {CoreError::permission_denied("no"), R"({"code":"PERMISSION_DENIED","message":"Permission denied: no"})"},
      {CoreError::platform(401, "who"),
       R"({"code":"NOT_SIGNED_IN","details":{"code":null,"status":401},"message":"The platform returned an error (401): who"})"},
      {CoreError::platform(422, "bad", "slug.taken"),
       R"({"code":"VALIDATION","details":{"code":"slug.taken","status":422},"message":"The platform returned an error (422): bad"})"},
      {CoreError::platform(418, "teapot"),
       R"({"code":"API_ERROR","details":{"code":null,"status":418},"message":"The platform returned an error (418): teapot"})"},
      {CoreError::cancelled(), R"({"code":"INTERNAL","details":{"cancelled":true},"message":"The operation was cancelled."})"},
      {CoreError::internal("boom"), R"({"code":"INTERNAL","message":"Internal error: boom"})"},
  };
  for (const auto& [error, expected] : cases) EXPECT_EQ(page_json(error), expected);
}

TEST(CoreErrorMapping, EveryArchiveErrorIsArchiveInvalidWithItsText) {
  namespace ae = archive::archive_error;
  const std::vector<archive::ArchiveError> errors = {
      archive::ArchiveError::io("/p.zip", std::make_error_code(std::errc::no_such_file_or_directory)),
      archive::ArchiveError::invalid_zip("bad central directory"),
      ae::Encrypted{"a.txt"},
      ae::TooManyEntries{200001, 200000},
      ae::ManifestMissing{},
      ae::HashMismatch{"sha256", "aa", "bb"},
      ae::Cancelled{},
  };
  for (const auto& error : errors) {
    const auto app = archive_error_to_app_error(error);
    EXPECT_EQ(app, (AppError{ErrorCode::ArchiveInvalid, error.message(), std::nullopt}));
    EXPECT_FALSE(app.message.empty());
  }
}

TEST(IoErrorMapping, CodeFollowsErrnoAndMessageCarriesIt) {
  std::ifstream missing("/nonexistent-qv-folder/file");
  const std::error_code not_found(errno, std::generic_category());
  const auto a = app_error_from_io(not_found);
  EXPECT_EQ(a.code, ErrorCode::NotFound);
  EXPECT_EQ(a.message, "No such file or directory (os error 2)");
  EXPECT_FALSE(a.details);

  const struct {
    int errnum;
    ErrorCode code;
  } cases[] = {{EACCES, ErrorCode::PermissionDenied}, {EPERM, ErrorCode::PermissionDenied},
               {ENOSPC, ErrorCode::Internal},          {ENOTDIR, ErrorCode::Internal}};
  for (const auto& c : cases) {
    const auto e = app_error_from_io(std::error_code(c.errnum, std::system_category()));
    EXPECT_EQ(e.code, c.code) << c.errnum;
    EXPECT_TRUE(e.message.ends_with(" (os error " + std::to_string(c.errnum) + ")")) << e.message;
  }
}

// An error of a category of the program's own, whose kind is one of the system's conditions.
class ReaderErrorCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "reader"; }
  std::string message(int value) const override { return "reader error " + std::to_string(value); }
  std::error_condition default_error_condition(int value) const noexcept override {
    switch (value) {
      case 1: return std::errc::no_such_file_or_directory;
      case 2: return std::errc::permission_denied;
      default: return std::errc::io_error;
    }
  }
};

TEST(IoErrorMapping, AnErrorOfAnotherCategoryIsJudgedByItsKind) {
  static const ReaderErrorCategory category;
  const struct {
    int value;
    ErrorCode code;
  } cases[] = {{1, ErrorCode::NotFound}, {2, ErrorCode::PermissionDenied}, {3, ErrorCode::Internal}};
  for (const auto& c : cases) {
    const auto e = app_error_from_io(std::error_code(c.value, category));
    EXPECT_EQ(e, (AppError{c.code, "reader error " + std::to_string(c.value), std::nullopt})) << c.value;
  }
}

TEST(JsonErrorMapping, PositionNamedWhenKnown) {
  auto cut = json::parse("{\n  \"a\": [1,");
  ASSERT_FALSE(cut);
  const auto e = app_error_from_json(cut.error());
  EXPECT_EQ(e.code, ErrorCode::Validation);
  EXPECT_NE(e.message.find(" at line 2 column "), std::string::npos) << e.message;

  const auto plain = app_error_from_json(json::Error{"missing field `id`", 0, 0});
  EXPECT_EQ(plain.message, "missing field `id`");
}

}  // namespace
}  // namespace qv::backend
