#include "qv/backend/library_records/library_status_step.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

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

TEST(LibraryStatusStep, EntriesGatherInByteOrderWithTheLaterOfEqualTexts) {
  for (const std::size_t extra : {std::size_t{0}, std::size_t{30}}) {
    std::vector<LibraryStatusEntry> entries{{"ab/x", Installed{"1.0.0", true}},
                                            {"Zz/top", NotInstalled{}},
                                            {"ab-c/y", Installed{"2.0.0", false}},
                                            {"ab/x", Pinned{"3.0.0", false}}};
    for (std::size_t i = 0; i < extra; ++i) entries.emplace_back("m" + std::to_string(extra - i), NotInstalled{});
    auto answer = gather_status_entries(entries);
    ASSERT_EQ(answer.size(), 3 + extra);
    std::vector<std::string> keys;
    for (const auto& [key, status] : answer) keys.push_back(key);
    EXPECT_EQ(keys[0], "Zz/top") << extra;
    EXPECT_EQ(keys[1], "ab-c/y") << extra;  // '-' (0x2D) before '/' (0x2F)
    EXPECT_EQ(keys[2], "ab/x") << extra;
    EXPECT_EQ(answer.at("ab-c/y"), (LibraryStatus{Installed{"2.0.0", false}}));
    // A text given twice is one member: the later entry.
    EXPECT_EQ(answer.at("ab/x"), (LibraryStatus{Pinned{"3.0.0", false}})) << extra;
  }
}

TEST(LibraryStatusStep, TheSortKeepsEqualTextsInTheirOrderAtEveryLength) {
  for (const std::size_t count : {std::size_t{5}, std::size_t{20}, std::size_t{21}, std::size_t{64}}) {
    std::vector<LibraryStatusEntry> entries;
    for (std::size_t i = 0; i < count; ++i) {
      // Three texts, each given many times; the version tells the entries apart.
      entries.emplace_back(std::string(i % 3 == 0 ? "b/b" : i % 3 == 1 ? "a-b/c" : "a/z"),
                           Installed{std::to_string(i) + ".0.0", false});
    }
    insertion_sort_entries_by_ref(entries);
    for (std::size_t i = 1; i < entries.size(); ++i) {
      const auto& [before, earlier] = entries[i - 1];
      const auto& [after, later] = entries[i];
      ASSERT_LE(before, after) << count;
      if (before == after) {
        EXPECT_LT(std::stoi(std::get<Installed>(earlier).version), std::stoi(std::get<Installed>(later).version)) << count;
      }
    }
    EXPECT_EQ(entries.front().first, "a-b/c") << count;
  }
}

}  // namespace
}  // namespace qv::backend
