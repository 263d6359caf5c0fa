#include <fmt/format.h>
#include <gtest/gtest.h>

#include "qv/manifest/versions/version_range.hpp"
#include "qv/net/client/request_bodies.hpp"

namespace qv::net {
namespace {

manifest::RefParts ref(std::string_view text) { return *manifest::RefParts::from_text(text); }
platform::Version version(std::string_view text) { return *platform::Version::parse(text); }

TEST(RequestBodies, ResolveAndUpdateCheckBodiesAreExact) {
  core::ResolveRequest resolve;
  resolve.requirements.push_back({ref("owner/slug"), manifest::any_version_requirement()});
  resolve.installed.push_back(core::InstalledVersion{ref("owner/slug"), version("1.0.0")});
  EXPECT_EQ(resolve_request_body(resolve),
            R"({"gameBuild":null,"channel":"release","requirements":[{"ref":"owner/slug","range":"*"}],)"
            R"("installed":[{"ref":"owner/slug","version":"1.0.0"}]})");

  resolve.installed.clear();
  resolve.game_build = *manifest::parse_build_version("1.0.2372.0");
  resolve.channel = core::RequestChannel::Beta;
  EXPECT_EQ(resolve_request_body(resolve),
            R"({"gameBuild":"1.0.2372.0","channel":"beta","requirements":[{"ref":"owner/slug","range":"*"}],"installed":[]})");

  core::UpdateCheckRequest check;
  check.mods.push_back({ref("owner/slug"), version("1.0.0+build.7"), core::UpdateCheckPolicy::Pinned});
  EXPECT_EQ(update_check_request_body(check),
            R"({"gameBuild":null,"channel":"release","mods":[{"ref":"owner/slug","version":"1.0.0+build.7","policy":"pinned"}]})");
  check.mods.clear();
  EXPECT_EQ(update_check_request_body(check), R"({"gameBuild":null,"channel":"release","mods":[]})");

  EXPECT_EQ(loader_resolve_body("scripthook", std::nullopt),
            R"({"channel":"release","gameBuild":null,"installed":[],"requirements":[{"range":"*","ref":"loader:scripthook"}]})");
}

TEST(RequestBodies, EachUpdateCheckPolicyHasItsText) {
  const std::pair<core::UpdateCheckPolicy, std::string_view> cases[] = {
      {core::UpdateCheckPolicy::Auto, "auto"},
      {core::UpdateCheckPolicy::Notify, "notify"},
      {core::UpdateCheckPolicy::Pinned, "pinned"},
      {core::UpdateCheckPolicy::Never, "never"},
  };
  for (const auto& [policy, text] : cases) {
    core::UpdateCheckRequest check;
    check.mods.push_back({ref("ab/cd"), version("2.0.0-rc.1"), policy});
    EXPECT_EQ(update_check_request_body(check),
              fmt::format(R"({{"gameBuild":null,"channel":"release","mods":[{{"ref":"ab/cd","version":"2.0.0-rc.1","policy":"{}"}}]}})",
                          text));
  }
}

TEST(RequestBodies, TextMembersAreEscaped) {
  std::string out;
  ObjectWriter w(out);
  write_json_text_field(w, "bodyMd", "say \"hi\"\nnow/é");
  write_json_text_field(w, "handle", "");
  w.finish();
  EXPECT_EQ(out, R"({"bodyMd":"say \"hi\"\nnow/é","handle":""})");

  // Control characters: the five short escapes, the rest as \u with lower-case digits.
  const std::pair<std::string_view, std::string_view> controls[] = {
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string_view("\0\x1f\x7f", 3), "\"\\u0000\\u001f\x7f\""},
      {"a\\b", R"("a\\b")"},
  };
  for (const auto& [text, written] : controls) {
    std::string member;
    ObjectWriter one(member);
    write_json_text_field(one, "k", text);
    one.finish();
    EXPECT_EQ(member, fmt::format("{{\"k\":{}}}", written));
  }
}

}  // namespace
}  // namespace qv::net
