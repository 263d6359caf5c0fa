#include <gtest/gtest.h>

#include <string>

#include "library_fixtures.hpp"
#include "qv/backend/library_records/library_status.hpp"

namespace qv::backend {
namespace {

using test::parsed;

std::string written(const LibraryStatus& status) {
  std::string out;
  write_library_status(status, out);
  return out;
}

TEST(LibraryStatusRecord, TheTagChoosesTheVariantAndOtherMembersAreDropped) {
  struct Case {
    std::string text;
    LibraryStatus expected;
    std::string written;
  };
  const Case cases[] = {
      {R"({"status":"notInstalled","version":"1.0.0"})", NotInstalled{}, R"({"status":"notInstalled"})"},
      {R"({"version":"1.0.0","enabled":false,"status":"installed"})", Installed{"1.0.0", false},
       R"({"status":"installed","version":"1.0.0","enabled":false})"},
      {R"({"status":"pinned","version":"1.0.0","enabled":true,"latest":"2.0.0"})", Pinned{"1.0.0", true},
       R"({"status":"pinned","version":"1.0.0","enabled":true})"},
      {R"({"enabled":true,"latest":"2.0.0","status":"updateAvailable","version":"1.0.0"})",
       UpdateAvailable{"1.0.0", "2.0.0", true},
       R"({"status":"updateAvailable","version":"1.0.0","latest":"2.0.0","enabled":true})"},
  };
  for (const auto& c : cases) {
    auto status = library_status_from_json(parsed(c.text));
    ASSERT_TRUE(status) << c.text << ": " << status.error().message;
    EXPECT_EQ(*status, c.expected) << c.text;
    EXPECT_EQ(written(*status), c.written);
  }
}

TEST(LibraryStatusRecord, RefusesWhatDoesNotRead) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {R"({"status":"installed","version":"1.0.0"})", "missing field `enabled`"},
      {R"({"status":"installed","enabled":true})", "missing field `version`"},
      {R"({"status":"updateAvailable","version":"1.0.0","enabled":true})", "missing field `latest`"},
      {R"({"status":"installed","version":"1.0.0","enabled":"true"})", "invalid type: string \"true\", expected a boolean"},
      {R"({"version":"1.0.0","enabled":true})", "missing field `status`"},
      {R"({"status":"Installed","version":"1.0.0","enabled":true})",
       "unknown variant `Installed`, expected one of `notInstalled`, `installed`, `updateAvailable`, `pinned`"},
      {R"({"status":1})", "invalid type: integer `1`"},
      {R"("installed")", "invalid type: string \"installed\""},
      {R"(["installed","1.0.0",true])", "invalid type: sequence, expected internally tagged enum LibraryStatus"},
  };
  for (const auto& c : cases) {
    auto status = library_status_from_json(parsed(c.text));
    ASSERT_FALSE(status) << c.text;
    EXPECT_EQ(status.error().message.substr(0, c.error.size()), c.error) << status.error().message;
  }
}

TEST(LibraryStatusRecord, AMemberOrTheTagGivenTwiceInTheTextIsRefused) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {R"({"status":"installed","version":"1.0.0","version":"1.1.0","enabled":true})", "duplicate field `version`"},
      {R"({"status":"pinned","version":"1.0.0","enabled":true,"enabled":false})", "duplicate field `enabled`"},
      {R"({"status":"installed","status":"pinned","version":"1.0.0","enabled":true})", "duplicate field `status`"},
  };
  for (const auto& c : cases) {
    LibraryStatus status;
    auto read = json::read_text(c.text, [&](json::Reader& r) { return read_library_status(r, status); });
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(read.error().message.substr(0, c.error.size()), c.error) << read.error().message;
  }
  LibraryStatus status;
  ASSERT_TRUE(json::read_text(R"({"status":"pinned","version":"1.0.0","enabled":true,"latest":"2.0.0"})",
                              [&](json::Reader& r) { return read_library_status(r, status); }));
  EXPECT_EQ(status, LibraryStatus(Pinned{"1.0.0", true}));
}

}  // namespace
}  // namespace qv::backend
