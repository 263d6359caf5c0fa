#include "qv/commands/library_status_step.hpp"

#include <gtest/gtest.h>

namespace qv::commands {
namespace {

platform::Version v(std::string_view s) { return platform::Version::parse(s).value(); }

TEST(LibraryStatusStep, StepsKeyByReferenceAndKeepEveryVariantsMembers) {
  const manifest::RefParts ref{"ab", "cd"};
  struct Case {
    core::LibraryStatus status;
    backend::LibraryStatus expected;
  };
  const Case cases[] = {
      {core::library_status::NotInstalled{}, backend::NotInstalled{}},
      {core::library_status::Installed{v("1.0.0"), true}, backend::Installed{"1.0.0", true}},
      {core::library_status::UpdateAvailable{v("1.0.0"), v("2.0.0-rc.1"), false},
       backend::UpdateAvailable{"1.0.0", "2.0.0-rc.1", false}},
      {core::library_status::Pinned{v("0.3.1"), true}, backend::Pinned{"0.3.1", true}},
  };
  for (const auto& c : cases) {
    auto step = library_status_to_json(ref, c.status);
    ASSERT_TRUE(step.has_value());
    EXPECT_EQ(step->first, "ab/cd");
    EXPECT_EQ(step->second, c.expected);
  }
}

}  // namespace
}  // namespace qv::commands
