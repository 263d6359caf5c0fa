#include "version_text.hpp"

#include <gtest/gtest.h>

#include "qv/core/updates/update_gate.hpp"
#include "qv/platform/json/parse.hpp"

namespace qv::core {
namespace {

json::JsonValue js(std::string_view text) { return *json::parse(text); }

TEST(UpdateGate, ReadsTheNoticeOfARelease) {
  struct Case {
    std::string release;
    UpdateNotice notice;
  };
  const Case cases[] = {
      {R"({"minSupportedVersion":"1.x","minSupported":" v1.4.0 "})", {ver("1.4.0"), false, false}},
      {R"({"min_supported_version":"2.0.0","minSupported":"1.0.0"})", {ver("2.0.0"), false, false}},
      {R"({"minSupportedVersion":"1.2.3-rc.1+b","min_supported_version":"2.0.0"})", {ver("1.2.3-rc.1+b"), false, false}},
      {R"({"min_supported_version":2})", {}},
      {R"({"minSupported":"1.4"})", {}},
      {R"({"minSupported":"vv1.4.0"})", {}},
      {R"({"minSupported":"V1.4.0"})", {}},
      {R"({"MinSupported":"1.4.0"})", {}},
      {R"({"critical":"true","forced":1})", {}},
      {R"({"critical":true,"forced":true})", {std::nullopt, true, true}},
      {R"(["minSupported","1.0.0"])", {}},
      {R"("1.0.0")", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_update_notice(js(c.release)), c.notice) << c.release;
}

TEST(UpdateGate, EffectiveMinimum) {
  EXPECT_EQ(effective_min_supported(ver("1.5.0"), {std::nullopt, false, true}), ver("1.5.0"));
  EXPECT_EQ(effective_min_supported(ver("1.5.0"), {std::nullopt, true, false}), std::nullopt);
  EXPECT_EQ(effective_min_supported(ver("1.5.0"), {ver("1.2.0"), false, true}), ver("1.2.0"));
}

TEST(UpdateGate, MergesEachKindOfUpdate) {
  const UpdateNotice none{};
  auto min = [](std::string_view v) { return UpdateNotice{ver(v), false, false}; };
  struct Case {
    std::optional<std::string> stored;
    GateUpdate update;
    std::optional<std::string> after;
    bool changed;
  };
  const platform::Version release = ver("1.5.0");
  const Case cases[] = {
      {"1.4.0", gate_update::Raise{release, min("1.3.9")}, "1.4.0", false},
      {"1.4.0", gate_update::Raise{release, min("1.4.0-beta.1")}, "1.4.0", false},
      {"1.4.0", gate_update::Raise{release, min("1.4.0")}, "1.4.0", false},
      {"1.4.0", gate_update::Raise{release, min("1.4.1")}, "1.4.1", true},
      {"1.4.0", gate_update::Raise{release, none}, "1.4.0", false},
      {std::nullopt, gate_update::Raise{release, {std::nullopt, false, true}}, "1.5.0", true},
      {"1.4.0", gate_update::Replace{release, min("1.3.0")}, "1.3.0", true},
      {"1.4.0", gate_update::Replace{release, none}, std::nullopt, true},
      {std::nullopt, gate_update::Replace{release, none}, std::nullopt, false},
      {"1.4.0", gate_update::Replace{release, min("1.4.0")}, "1.4.0", false},
      {"1.4.0+a", gate_update::Replace{release, min("1.4.0+b")}, "1.4.0+b", true},
      {"1.4.0", gate_update::Clear{}, std::nullopt, true},
      {std::nullopt, gate_update::Clear{}, std::nullopt, false},
      {"1.4.0", gate_update::Keep{}, "1.4.0", false},
      {std::nullopt, gate_update::Keep{}, std::nullopt, false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    UpdateGateState state;
    if (c.stored) state.min_supported = ver(*c.stored);
    EXPECT_EQ(state.raise_min_supported(c.update), c.changed) << "case " << i;
    std::optional<platform::Version> after;
    if (c.after) after = ver(*c.after);
    EXPECT_EQ(state.min_supported, after) << "case " << i;
  }
}

TEST(UpdateGate, ChoosesTheUpdateOfACheck) {
  const json::JsonValue release = js(R"({"minSupported":"1.2.0"})");
  EXPECT_TRUE(std::holds_alternative<gate_update::Clear>(choose_gate_update(release, std::nullopt, 0)));
  EXPECT_TRUE(std::holds_alternative<gate_update::Keep>(choose_gate_update(release, std::nullopt, 1)));
  EXPECT_TRUE(std::holds_alternative<gate_update::Keep>(choose_gate_update(release, "1.x", 0)));
  auto raise = choose_gate_update(release, " vv1.5.0 ", 2);
  ASSERT_TRUE(std::holds_alternative<gate_update::Raise>(raise));
  EXPECT_EQ(std::get<gate_update::Raise>(raise).release, ver("1.5.0"));
  EXPECT_EQ(std::get<gate_update::Raise>(raise).notice.min_supported, ver("1.2.0"));
  EXPECT_TRUE(std::holds_alternative<gate_update::Replace>(choose_gate_update(release, "1.5.0", 1)));
}

}  // namespace
}  // namespace qv::core
