// A ports record over a real library with one install "i1" and its active profile "p1", and
// builders of installed versions with the manifest parts the library views read.
#pragma once

#include <functional>

#include "core_ports_fixture.hpp"
#include "qv/core/library/library_service.hpp"
#include "qv/manifest/versions/version_range.hpp"
#include "qv/platform/json/parse.hpp"

namespace qv::core::test {

inline manifest::ModOption toggle_option(std::string id, bool value = false) {
  return manifest::ModOption{std::move(id), "Toggle", std::nullopt, manifest::ModOption::Toggle{value, {}}};
}

inline manifest::ModOption choice_option(std::string id, std::vector<std::string> values, bool multi = false) {
  std::vector<manifest::Choice> choices;
  for (auto& v : values) choices.push_back(manifest::Choice{v, "Label " + v, std::nullopt, std::nullopt, {}});
  if (multi) return manifest::ModOption{std::move(id), "Multi", std::nullopt, manifest::ModOption::Multi{{}, choices}};
  return manifest::ModOption{std::move(id), "Choice", std::nullopt, manifest::ModOption::Choice{values.front(), choices}};
}

// Builds a mods query part by part.
struct Query {
  ModsQuery m;
  Query& text(std::string v) { return m.q = std::move(v), *this; }
  Query& category(std::string v) { return m.category = std::move(v), *this; }
  Query& scope(ModScope v) { return m.scope = v, *this; }
  Query& status(ModStatusFilter v) { return m.status = v, *this; }
  Query& sort(ModSort v) { return m.sort = v, *this; }
  operator ModsQuery() const { return m; }  // NOLINT: used where a query is expected
};

class LibraryServiceTest : public CorePortsTest {
 protected:
  void SetUp() override {
    CorePortsTest::SetUp();
    gsd::model::Gsd view;
    view.game = "gta6";
    use_definition(view);
    ASSERT_TRUE(repo->save_install(install("i1", true)));
    auto p = profile("p1", "i1");
    p.name = "Default";
    p.is_active = true;
    ASSERT_TRUE(repo->save_profile(p));
  }

  using Shape = std::function<void(StoredVersion&)>;

  // Records the mod (when new) and one installed version of it.
  StoredVersion add(std::string_view reference, std::string id, std::string_view text, const Shape& shape = {},
                    const std::string& install_id = "i1") {
    if (!repo->find_mod(install_id, ref(reference)).value()) {
      EXPECT_TRUE(repo->save_mod(mod(install_id, reference)));
    }
    auto v = version(install_id, reference, std::move(id), text);
    if (shape) shape(v);
    EXPECT_TRUE(repo->save_version(v, {}));
    return v;
  }

  void set_entries(std::vector<ProfileEntry> entries, const std::string& profile_id = "p1") {
    auto p = repo->get_profile(profile_id).value().value();
    p.entries = std::move(entries);
    ASSERT_TRUE(repo->save_profile(p));
  }

  StoredProfile stored_profile(const std::string& id) { return repo->get_profile(id).value().value(); }

  void store_setting(const std::string& key, std::string_view json_text) {
    auto value = json::parse(json_text);
    ASSERT_TRUE(value) << json_text;
    ASSERT_TRUE(repo->put_setting(key, *value));
  }

  ProfileEntry entry_of(std::string_view reference, std::string version_id, bool enabled = true) {
    return ProfileEntry{ref(reference), std::move(version_id), {}, enabled, false};
  }

  LibraryService service() { return LibraryService(ports()); }

  // The ports over another repository that stands in front of the test library.
  CorePorts ports_over(LibraryRepo& front) {
    return ports_with(std::shared_ptr<LibraryRepo>(std::shared_ptr<void>(), &front));
  }

  // Marks the mod pinned to its version `text`.
  void pin(std::string_view reference, std::string_view text) {
    auto m = repo->find_mod("i1", ref(reference)).value().value();
    m.update_policy = UpdatePolicy::Pinned;
    m.pinned_version = *platform::Version::parse(text);
    ASSERT_TRUE(repo->save_mod(m));
  }
};

}  // namespace qv::core::test
