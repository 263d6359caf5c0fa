#include "qv/backend/library_status_step.hpp"

#include <gtest/gtest.h>

namespace qv::backend {
namespace {

platform::Version step_version(std::string_view s) { return platform::Version::parse(s).value(); }

TEST(LibraryStatusStep, StepsKeyByReferenceAndKeepEveryVariantsMembers) {
  const manifest::RefParts ref{"ab", "cd"};
  struct Case {
    core::LibraryStatus status;
    LibraryStatus expected;
  };
  const Case cases[] = {
      {core::library_status::NotInstalled{}, NotInstalled{}},
      {core::library_status::Installed{step_version("1.0.0"), true}, Installed{"1.0.0", true}},
      {core::library_status::UpdateAvailable{step_version("1.0.0"), step_version("2.0.0-rc.1"), false},
       UpdateAvailable{"1.0.0", "2.0.0-rc.1", false}},
      {core::library_status::Pinned{step_version("0.3.1"), true}, Pinned{"0.3.1", true}},
  };
  for (const auto& c : cases) {
    auto step = library_status_to_json(ref, c.status);
    ASSERT_TRUE(step.has_value());
    EXPECT_EQ(step->first, "ab/cd");
    EXPECT_EQ(step->second, c.expected);
  }
}

}  // namespace
}  // namespace qv::backend
