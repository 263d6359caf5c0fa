#include "qv/backend/studio/studio_records.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <sstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qv/backend/studio/studio_record_writers.hpp"
#include "qv/backend/studio/studio_upload_state.hpp"
#include "qv/net/uploads/upload_manager.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/json/write.hpp"
#include "../../support/test_data_dir.hpp"

namespace qv::backend {
namespace {

std::string fixture(std::string_view name) {
  std::ifstream in(qv::testing::test_data_dir() / "studio" / name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  EXPECT_FALSE(text.str().empty()) << name;
  return text.str();
}

json::JsonValue value_of(std::string_view text) {
  auto parsed = json::parse(text);
  EXPECT_TRUE(parsed) << text;
  return parsed ? *parsed : json::JsonValue();
}

// The fixture's object with one key changed (`replacement` JSON text) or, for "", removed.
std::string with(std::string_view fixture_name, std::string_view key, std::string_view replacement) {
  auto v = value_of(fixture(fixture_name));
  if (replacement.empty()) {
    v.as_object()->erase(key);
  } else {
    v.as_object()->insert_or_assign(std::string(key), value_of(replacement));
  }
  return json::to_compact(v);
}

template <class T>
std::string error_of(std::string_view text) {
  auto read = json::from_text<T>(text);
  return read ? "read" : read.error().message;
}

TEST(StudioProjectRecord, RequiredKeysDefaultsAndRefusals) {
  auto project = json::from_text<CreatorProject>(fixture("project_required_only.json"));
  ASSERT_TRUE(project) << project.error().to_string();
  EXPECT_TRUE(project->categories.empty());
  EXPECT_TRUE(project->tags.empty());
  EXPECT_EQ(project->license, "");
  EXPECT_EQ(project->description_md, "");
  EXPECT_FALSE(project->license_text);
  EXPECT_FALSE(project->thumbnail_url);
  EXPECT_FALSE(project->latest_version);
  EXPECT_FALSE(project->nsfw);
  EXPECT_TRUE(project->links.is_null());
  EXPECT_EQ(project->downloads, 0U);
  EXPECT_EQ(project->rating, (Rating{std::nullopt, 3}));

  struct Case {
    std::string key;
    std::string value;  // "" removes the key
    std::string outcome;
  };
  const std::vector<Case> cases{
      {"kind", "", "missing field `kind`"},
      {"kind", "null", "read"},
      {"ref", "\"ann/neon\"", "invalid type: string \"ann/neon\", expected struct RefParts"},
      {"thumbnailUrl", "null", "read"},
      {"latestVersion", "null", "read"},
      {"latestVersion", "{}", "missing field `id`"},
      {"nsfw", "null", "invalid type: null, expected a boolean"},
      {"categories", "null", "invalid type: null, expected a sequence"},
      {"license", "null", "invalid type: null, expected a string"},
      {"downloads", "null", "invalid type: null, expected u64"},
      {"downloads", "-1", "invalid value: integer `-1`, expected u64"},
      {"downloads", "1.5", "invalid type: floating point `1.5`, expected u64"},
      {"status", "\"Published\"",
       "unknown variant `Published`, expected one of `draft`, `in_review`, `published`, `unlisted`, `archived`, `removed`"},
      {"rating", R"({"count":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {"rating", R"({"count":4294967295,"avg":null})", "read"},
  };
  for (const auto& c : cases) {
    const std::string text = with("project_required_only.json", c.key, c.value);
    const std::string outcome = error_of<CreatorProject>(text);
    EXPECT_TRUE(outcome.starts_with(c.outcome)) << c.key << "=" << c.value << ": " << outcome;
  }
  for (const auto* status : {"draft", "in_review", "published", "unlisted", "archived", "removed"}) {
    EXPECT_EQ(error_of<CreatorProject>(with("project_required_only.json", "status", fmt::format("\"{}\"", status))), "read");
  }
  auto without_id_and_status = value_of(fixture("project_required_only.json"));
  without_id_and_status.as_object()->erase("id");
  without_id_and_status.as_object()->erase("status");
  EXPECT_EQ(error_of<CreatorProject>(json::to_compact(without_id_and_status)), "missing field `id`");
  EXPECT_TRUE(error_of<CreatorProject>(R"({"id":"a","id":"b"})").starts_with("duplicate field `id`"));

  // The list reply: "items" required, one bad item fails the whole list.
  EXPECT_EQ(json::from_text<CreatorProjectList>(R"({"items":[],"next":null})")->items.size(), 0U);
  EXPECT_EQ(error_of<CreatorProjectList>(R"({"total":0})"), "missing field `items`");
  // The reply is the list replies' one wrapper, also in its messages.
  EXPECT_TRUE(error_of<CreatorProjectList>("[]").starts_with("invalid length 0, expected struct Items with 1 element"));
  EXPECT_EQ(error_of<CreatorProjectList>(fmt::format(R"({{"items":[{},{}]}})", fixture("project_required_only.json"), "{}")),
            "missing field `id`");
}

// The outcome of `read` on `text`, the error with its position.
std::string outcome_of(std::string_view text, json::FunctionRef<json::Status(json::Reader&)> read,
                       json::Quoting quoting = json::Quoting::values) {
  auto st = json::read_text(text, read, quoting);
  return st ? "read" : st.error().to_string();
}

TEST(StudioProjectRecord, PublicationStatusReadsAsAValueLessEnumeration) {
  // Both forms, and every refusal at the same place and in the same words as any other value-less
  // enumeration of the records.
  const std::vector<std::string_view> texts{
      "\"unlisted\"", " {\"removed\" : null} ", "\"Published\"", "{\"draft\":1}", "{\"draft\":null,\"x\":null}",
      "{}",            "3",                      "null",           "[\"draft\"]",  "\"in_review\" x",
  };
  for (const auto quoting : {json::Quoting::values, json::Quoting::redacted}) {
    for (const auto text : texts) {
      PublicationStatus status;
      const std::string read = outcome_of(
          text,
          [&](json::Reader& r) -> json::Status {
            auto s = PublicationStatus::deserialize(r);
            if (!s) return std::unexpected(s.error());
            status = *s;
            return {};
          },
          quoting);
      const std::string generic = outcome_of(
          text,
          [](json::Reader& r) -> json::Status {
            auto i = r.read_variant(PublicationStatus::names);
            if (!i) return std::unexpected(i.error());
            return {};
          },
          quoting);
      EXPECT_EQ(read, generic) << text;
    }
  }
  auto from_value = json::read_value(value_of("\"archived\""), [](json::Reader& r) -> json::Status {
    auto s = PublicationStatus::deserialize(r);
    if (!s) return std::unexpected(s.error());
    EXPECT_EQ(*s, PublicationStatus::archived);
    return {};
  });
  EXPECT_TRUE(from_value);
  EXPECT_EQ(PublicationStatus::variant_from_name("in_review").value(), PublicationStatus::in_review);
  EXPECT_EQ(PublicationStatus::variant_from_name("removed").value().text(), "removed");
  EXPECT_EQ(PublicationStatus::variant_from_name("Draft").error().to_string(),
            "unknown variant `Draft`, expected one of `draft`, `in_review`, `published`, `unlisted`, `archived`, `removed`");
  EXPECT_EQ(outcome_of("\n \"gone\"", [](json::Reader& r) -> json::Status {
              auto s = PublicationStatus::deserialize(r);
              if (!s) return std::unexpected(s.error());
              return {};
            }),
            "unknown variant `gone`, expected one of `draft`, `in_review`, `published`, `unlisted`, `archived`, `removed` "
            "at line 2 column 7");
}

TEST(StudioProjectRecord, LatestVersionAndTheProjectListReaders) {
  const auto latest = [](std::string_view text) {
    std::optional<StudioLatestVersion> out;
    std::string result = outcome_of(text, [&](json::Reader& r) -> json::Status {
      auto read = StudioLatestVersion::deserialize_optional(r);
      if (!read) return std::unexpected(read.error());
      out = std::move(*read);
      return {};
    });
    return std::pair{result, out};
  };
  auto [null_read, none] = latest("null");
  EXPECT_EQ(null_read, "read");
  EXPECT_FALSE(none);
  auto [extra, version] = latest(R"({"id":"v1","version":"1.0.0","status":"yanked","notes":[1,{"a":null}]})");
  EXPECT_EQ(extra, "read");
  ASSERT_TRUE(version);
  EXPECT_EQ(version->id, "v1");
  EXPECT_EQ(version->version, "1.0.0");
  EXPECT_EQ(version->status, VersionState::yanked);
  EXPECT_EQ(latest("{}").first, "missing field `id` at line 1 column 2");
  EXPECT_EQ(latest(R"({"id":"v1","version":"1"})").first, "missing field `status` at line 1 column 25");
  EXPECT_EQ(latest(R"("v1")").first, "invalid type: string \"v1\", expected struct StudioLatestVersion at line 1 column 4");

  const auto list = [](std::string_view text) {
    std::size_t count = 0;
    std::string result = outcome_of(text, [&](json::Reader& r) -> json::Status {
      auto read = CreatorProject::deserialize_list(r);
      if (!read) return std::unexpected(read.error());
      count = read->size();
      return {};
    });
    return result == "read" ? std::to_string(count) : result;
  };
  const std::string one = fixture("project_required_only.json");
  EXPECT_EQ(list("[]"), "0");
  EXPECT_EQ(list(fmt::format("[{},{}]", one, one)), "2");
  EXPECT_TRUE(list(fmt::format("[{},{{\"id\":1}}]", one)).starts_with("invalid type: integer `1`, expected a string"));
  EXPECT_TRUE(list("{}").starts_with("invalid type: map, expected a sequence"));
  EXPECT_TRUE(list("null").starts_with("invalid type: null, expected a sequence"));
  // The list reply reads its items with it: an "items" that is not an array fails the reply.
  EXPECT_TRUE(error_of<CreatorProjectList>(R"({"items":{}})").starts_with("invalid type: map, expected a sequence"));
  auto listed = json::from_text<CreatorProjectList>(fmt::format(R"({{"next":1,"items":[{}]}})", one));
  ASSERT_TRUE(listed) << listed.error().to_string();
  ASSERT_EQ(listed->items.size(), 1U);
  EXPECT_EQ(listed->items[0].status, PublicationStatus::published);
}

TEST(StudioProjectRecord, PageFormsInTheirOrder) {
  auto required_only = json::from_text<CreatorProject>(fixture("project_required_only.json"));
  ASSERT_TRUE(required_only);
  const auto item = CreatorProject::from_wire(*required_only);
  EXPECT_EQ(studio_project_list_to_json(std::vector<StudioProjectListItem>{item}),
            R"([{"id":"p1","ref":"ann/neon","name":"Neon","summary":"Neon lights","status":"published","thumbnailUrl":null,)"
            R"("latestVersion":null,"downloads":0,"rating":{"avg":null,"count":3},"updatedAt":"2026-02-03T04:05:06.123Z"}])");

  auto full = json::from_text<CreatorProject>(fixture("project_full.json"));
  ASSERT_TRUE(full) << full.error().to_string();
  auto project = studio_project_from_web(*full, {}, {});
  ASSERT_TRUE(project) << project.error().message;
  EXPECT_EQ(project->kind, ModKind::Plugin);
  EXPECT_EQ(project->links.discord, std::optional<std::string>("https://discord.example/neon"));
  EXPECT_FALSE(project->links.homepage);
  std::string links;
  write_studio_links(project->links, links);
  EXPECT_EQ(links, R"({"discord":"https://discord.example/neon"})");
  std::string item_text;
  manifest::JsonTextObject object(item_text);
  write_studio_project_list_item_fields(object, *project);
  object.close();
  EXPECT_EQ(item_text,
            R"({"id":"p2","ref":"ann/neon","name":"Neon \"lights\"","summary":"s","status":"in_review",)"
            R"("thumbnailUrl":"https://cdn.example/t.png","latestVersion":{"id":"v9","version":"2.0.0","status":"in_review"},)"
            R"("downloads":18446744073709551615,"rating":{"avg":4.25,"count":4294967295},"updatedAt":"u"})");

  // A kind the page's records cannot take: the service's data has the wrong shape.
  for (const auto& value : std::vector<std::string>{"\"Plugin\"", "\"Asset-pack\"", "null", R"({"plugin":1})"}) {
    auto odd = json::from_text<CreatorProject>(with("project_full.json", "kind", value));
    ASSERT_TRUE(odd) << value;
    auto refused = studio_project_from_web(*odd, {}, {});
    ASSERT_FALSE(refused) << value;
    EXPECT_EQ(refused.error().code, ErrorCode::Internal);
    EXPECT_TRUE(refused.error().message.starts_with("unexpected data shape: ")) << refused.error().message;
  }
  // Links that do not read leave the project with no links, and the page still opens; a list of
  // links is no object of them.
  for (const auto& value : std::vector<std::string>{R"(["a","b","c","d","e","f"])", R"(["https://a.example"])",
                                                    R"({"homepage":1})", "7", "\"x\""}) {
    auto odd = json::from_text<CreatorProject>(with("project_full.json", "links", value));
    ASSERT_TRUE(odd) << value;
    auto page = studio_project_from_web(*odd, {}, {});
    ASSERT_TRUE(page) << value << ": " << page.error().message;
    std::string written;
    write_studio_links(page->links, written);
    EXPECT_EQ(written, "{}") << value;
  }
  for (const auto& [name, kind] : std::vector<std::pair<std::string, ModKind>>{{"asset-pack", ModKind::AssetPack}, {"launcher", ModKind::Launcher}}) {
    auto project = json::from_text<CreatorProject>(with("project_full.json", "kind", "\"" + name + "\""));
    EXPECT_EQ(studio_project_from_web(*project, {}, {})->kind, kind);
  }
  // The kind's own reader: the one-member object form holding null reads; a name in another letter
  // case is refused with the error that lists the eight names.
  auto object_form = ModKind::from_value(json::JsonValue(json::Object{{"bundle", json::JsonValue()}}));
  ASSERT_TRUE(object_form) << object_form.error().to_string();
  EXPECT_EQ(*object_form, ModKind::Bundle);
  auto wrong_case = ModKind::from_value(json::JsonValue("Launcher"));
  ASSERT_FALSE(wrong_case);
  EXPECT_NE(wrong_case.error().to_string().find("`asset-pack`"), std::string::npos) << wrong_case.error().to_string();
  EXPECT_NE(wrong_case.error().to_string().find("`launcher`"), std::string::npos) << wrong_case.error().to_string();
  EXPECT_FALSE(ModKind::from_value(json::JsonValue(json::Object{{"bundle", json::JsonValue(1)}})));
  // The links' reader (a patch's links) takes the positional form too; the page takes an object
  // only. Null links are no links.
  auto positional = json::from_text<std::optional<StudioLinks>>(R"(["https://h", null, "https://i"])");
  ASSERT_TRUE(positional && *positional);
  EXPECT_EQ((*positional)->issues, std::optional<std::string>("https://i"));
  auto none = json::from_text<CreatorProject>(with("project_full.json", "links", "null"));
  EXPECT_FALSE(studio_project_from_web(*none, {}, {})->links.discord);
  // A sixth positional link is refused; a sixth key of an object is skipped.
  EXPECT_FALSE(json::from_text<std::optional<StudioLinks>>(R"(["a","b","c","d","e","f"])"));
  auto extra = json::from_text<std::optional<StudioLinks>>(R"({"discord":"https://d","wiki":"https://w"})");
  ASSERT_TRUE(extra && *extra);
  std::string only_discord;
  write_studio_links(**extra, only_discord);
  EXPECT_EQ(only_discord, R"({"discord":"https://d"})");
  // A listing status: one of three names, or the one-member object form; null is unset.
  const struct {
    const char* text;
    std::optional<std::optional<ListingStatus>> read;
  } statuses[] = {
      {R"("unlisted")", std::optional<ListingStatus>(ListingStatus::unlisted)},
      {R"({"archived":null})", std::optional<ListingStatus>(ListingStatus::archived)},
      {"null", std::optional<ListingStatus>()},
      {R"("draft")", std::nullopt},
      {R"("Published")", std::nullopt},
      {R"({"archived":1})", std::nullopt},
  };
  for (const auto& c : statuses) {
    auto read = json::from_text<std::optional<ListingStatus>>(c.text);
    EXPECT_EQ(read.has_value(), c.read.has_value()) << c.text;
    if (read && c.read) {
      EXPECT_EQ(*read, *c.read) << c.text;
    }
  }

  json::Object body;
  StudioLinks::to_value(body, std::nullopt);
  EXPECT_EQ(json::to_compact(json::JsonValue(body)), R"({"links":null})");
  StudioLinks::to_value(body, StudioLinks{});
  EXPECT_EQ(json::to_compact(json::JsonValue(body)), R"({"links":{}})");
  StudioLinks::to_value(body, *extra);
  EXPECT_EQ(json::to_compact(json::JsonValue(body)), R"({"links":{"discord":"https://d"}})");
}

TEST(StudioVersionRecords, DraftsAndTheirView) {
  const std::string minimal = R"({"id":"v1","channel":"release","status":"draft","createdAt":"c","hasCode":true,"changelogExcerpt":{}})";
  auto draft = json::from_text<VersionDraft>(minimal);
  ASSERT_TRUE(draft) << draft.error().to_string();
  EXPECT_FALSE(draft->version);
  EXPECT_EQ(draft->changelog_md, "");
  EXPECT_FALSE(draft->size_bytes);
  EXPECT_FALSE(draft->builds);
  EXPECT_TRUE(draft->files.empty());

  struct Case {
    std::string member;  // added to the minimal object
    std::string outcome;
  };
  const std::vector<Case> cases{
      {R"("changelogMd":null)", "invalid type: null, expected a string"},
      {R"("files":null)", "invalid type: null, expected a sequence"},
      {R"("version":null,"sizeBytes":null,"builds":null)", "read"},
      {R"("sizeBytes":-1)", "invalid value: integer `-1`, expected u64"},
      {R"("sizeBytes":1.5)", "invalid type: floating point `1.5`, expected u64"},
      {R"("sizeBytes":18446744073709551615)", "read"},
      {R"("files":[{"id":"f","role":"primary"}])", "missing field `filename`"},
      {R"("builds":["1.0",null])", "invalid type: null, expected a string"},
  };
  for (const auto& c : cases) {
    const std::string text = minimal.substr(0, minimal.size() - 1) + "," + c.member + "}";
    EXPECT_TRUE(error_of<VersionDraft>(text).starts_with(c.outcome)) << c.member << ": " << error_of<VersionDraft>(text);
  }
  EXPECT_EQ(error_of<VersionDraft>(R"({"channel":"beta","createdAt":"c"})"), "missing field `id`");
  for (const auto* status : {"in-review", "Published"}) {
    EXPECT_TRUE(error_of<VersionDraft>(fmt::format(R"({{"id":"v","channel":"beta","status":"{}","createdAt":"c"}})", status))
                    .starts_with("unknown variant"));
  }
  EXPECT_EQ(error_of<VersionDraft>(R"(["v","1.0.0","alpha","yanked","log","c"])"), "read");
  EXPECT_TRUE(error_of<VersionDraft>(R"(["v","1.0.0","alpha","yanked","log"])").starts_with("invalid length 5"));

  auto view = [&](std::string members) {
    return version_draft_view(*json::from_text<VersionDraft>(fmt::format(R"({{"id":"v","channel":"release","createdAt":"c",{}}})", members)));
  };
  EXPECT_EQ(view(R"("status":"draft","builds":["1.0.120","1.0.121"],"gameBuilds":">=2")").game_builds, "1.0.120, 1.0.121");
  // The service's texts are joined as they are: an empty first text still gets its separator.
  EXPECT_EQ(view(R"("status":"draft","builds":["","1.0.121"])").game_builds, ", 1.0.121");
  EXPECT_EQ(view(R"("status":"draft","builds":[],"gameBuilds":"  *  ")").game_builds, "");
  EXPECT_EQ(view(R"("status":"draft","gameBuilds":" >=1.0.120 <1.1 ")").game_builds, ">=1.0.120 <1.1");
  EXPECT_EQ(view(R"("status":"published")").published_at, std::optional<std::string>("c"));
  EXPECT_EQ(view(R"("status":"yanked","yankReason":"broken")").yank_reason, std::optional<std::string>("broken"));
  EXPECT_FALSE(view(R"("status":"rejected","yankReason":"broken")").yank_reason);
  EXPECT_FALSE(view(R"("status":"draft")").published_at);
  EXPECT_EQ(view(R"("status":"draft","publishedAt":"")").published_at, std::optional<std::string>(""));

  std::string text;
  StudioVersion::serialize(view(R"("status":"draft")"), text);
  EXPECT_EQ(text, R"({"id":"v","version":null,"channel":"release","status":"draft","changelog":"","gameBuilds":"",)"
                  R"("sizeBytes":0,"downloads":0,"createdAt":"c","publishedAt":null,"yankReason":null})");
  text.clear();
  StudioVersion::serialize(view(R"("status":"draft","files":[{"id":"f","role":"other","filename":"a.qorv"}])"), text);
  EXPECT_TRUE(text.ends_with(R"("files":[{"id":"f","role":"other","filename":"a.qorv","sizeBytes":0,"scanStatus":"","state":""}]})")) << text;

  auto builds = json::from_text<VersionBuilds>(R"({"builds":[{"version":"1.0.120","source":"x"}]})");
  ASSERT_TRUE(builds);
  EXPECT_EQ(builds->builds[0].version, "1.0.120");
  EXPECT_EQ(error_of<VersionBuilds>(R"({"builds":[{}]})"), "missing field `version`");
  EXPECT_TRUE(json::from_text<VersionBuilds>("{}")->builds.empty());

  for (const auto& [text, ok] : std::vector<std::pair<std::string, bool>>{
           {R"("yanked")", true}, {R"({"yanked":null})", true}, {R"({"draft":null,"yanked":null})", false}}) {
    EXPECT_EQ(VersionState::from_value(value_of(text)).has_value(), ok) << text;
  }
}

TEST(StudioMediaAndMembers, ReadConvertAndWrite) {
  auto members = json::from_text<std::vector<Member>>(R"([{"userId":"u1","role":"maintainer","avatar":"x"}])");
  ASSERT_TRUE(members);
  std::string text;
  write_studio_member(studio_member_from_web((*members)[0]), text);
  EXPECT_EQ(text, R"({"userId":"u1","handle":"","displayName":null,"avatarUrl":null,"role":"maintainer","pending":false})");
  for (const auto& [member, error] : std::vector<std::pair<std::string, std::string>>{
           {R"({"userId":"u","role":"Owner"})", "unknown variant `Owner`, expected one of `owner`, `maintainer`, `uploader`"},
           {R"({"userId":"u","role":"admin"})", "unknown variant `admin`"},
           {R"({"role":"owner"})", "missing field `userId`"},
           {R"({"handle":"h"})", "missing field `userId`"},
           {R"(["u",null,null,"owner"])", "read"},
           {R"(["u",null,"owner"])", "invalid length 3, expected struct Member with 4 elements"},
       }) {
    const std::string outcome = error_of<std::vector<Member>>("[" + member + "]");
    EXPECT_TRUE(outcome.starts_with(error)) << member << ": " << outcome;
  }

  auto media = json::from_text<std::vector<ProjectMediaItem>>(
      R"([{"id":"1","url":"u1","width":0,"height":720},{"id":"2","url":"u2","kind":"video"},)"
      R"({"id":"3","url":"u3","kind":"Video","thumbnail":true,"caption":"c"},{"id":"4","url":"u4","thumbnail":true}])");
  ASSERT_TRUE(media) << media.error().to_string();
  const auto items = studio_media_from_web(*media);
  text.clear();
  write_studio_media_list(items, text);
  EXPECT_EQ(text, R"([{"id":"1","url":"u1","width":null,"height":720,"caption":null,"featured":false},)"
                  R"({"id":"3","url":"u3","width":null,"height":null,"caption":"c","featured":true},)"
                  R"({"id":"4","url":"u4","width":null,"height":null,"caption":null,"featured":true}])");
  for (const auto* bad : {R"({"id":"1","url":"u","kind":null})", R"({"id":"1","url":"u","thumbnail":null})",
                          R"({"id":"1","url":"u","width":-1})", R"({"id":"1","url":"u","width":4294967296})", R"({"url":"u"})"}) {
    EXPECT_NE(error_of<std::vector<ProjectMediaItem>>(std::string("[") + bad + "]"), "read") << bad;
  }
  // The array form: "id", "kind" and "url" at least; what follows may be left off its end.
  auto arrays = json::from_text<std::vector<ProjectMediaItem>>(R"([["1","","u1"],["2","image","u2",640,null,"c",true]])");
  ASSERT_TRUE(arrays) << arrays.error().to_string();
  text.clear();
  write_studio_media_list(studio_media_from_web(*arrays), text);
  EXPECT_EQ(text,
            R"([{"id":"1","url":"u1","width":null,"height":null,"caption":null,"featured":false},)"
            R"({"id":"2","url":"u2","width":640,"height":null,"caption":"c","featured":true}])");
  for (const auto* bad : {R"(["1"])", R"(["1","u1"])"}) {
    EXPECT_NE(error_of<std::vector<ProjectMediaItem>>(std::string("[") + bad + "]"), "read") << bad;
  }
  text.clear();
  write_studio_media_list({}, text);
  EXPECT_EQ(text, "[]");
}

TEST(StudioPipelineRecords, VersionStatusReadAndWritten) {
  auto empty = reshape_version_status(value_of("{}"));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), (AppError{ErrorCode::Internal, "unexpected data shape: missing field `id`", std::nullopt}));

  auto bare = reshape_version_status(value_of(R"({"id":"v","status":"processing","steps":[],"validation":[]})"));
  ASSERT_TRUE(bare);
  EXPECT_EQ(version_status_to_json(*bare),
            R"({"id":"v","version":null,"status":"processing","steps":[],"validation":[],"scan":null,"review":null})");

  auto full = reshape_version_status(value_of(fixture("version_status_full.json")));
  ASSERT_TRUE(full) << full.error().message;
  const std::string text = version_status_to_json(*full);
  EXPECT_EQ(text, R"({"id":"v1","version":"1.0.0","status":"changes_requested","steps":[)"
                  R"({"key":"scan","state":"done","message":"Clean","at":"2026-01-01 10:00"},)"
                  R"({"key":"upload","state":"done","message":null,"at":null},)"
                  R"({"key":"review","state":"failed","message":null,"at":null}],)"
                  R"("validation":[{"severity":"warning","path":"/summary","message":"Short"}],)"
                  R"("scan":{"verdict":"clean","engines":[{"engine":"av","verdict":"clean","signature":null}]},)"
                  R"("review":{"decision":"changes","note":"Fix the readme","reasonCodes":["docs"]}})");
  // The event's value carries the same members and nulls.
  EXPECT_EQ(version_status_to_value(*full), value_of(text));
  EXPECT_EQ(version_status_to_value(*bare), value_of(version_status_to_json(*bare)));

  struct Case {
    std::string key;
    std::string value;
    std::string message;  // after "unexpected data shape: "; "" reads
  };
  const std::vector<Case> cases{
      {"scan", "null", ""},
      {"review", R"({"note":"n","reasonCodes":[]})", ""},
      {"validation", "", "missing field `validation`"},
      {"steps", "null", "invalid type: null, expected a sequence"},
      {"validation", "null", "invalid type: null, expected a sequence"},
      {"scan", R"({"verdict":"clean","engines":null})", "invalid type: null, expected a sequence"},
      {"review", R"({"reasonCodes":null})", "invalid type: null, expected a sequence"},
      {"review", R"({"note":"n"})", "missing field `reasonCodes`"},
      {"steps", R"([{"key":"upload"}])", "missing field `state`"},
      {"steps", R"([{"key":"upload","state":"stuck"}])", "unknown variant `stuck`"},
      {"steps", R"([{"key":"deploy","state":"done"}])", "unknown variant `deploy`"},
      {"steps", R"([{"key":{"scan":null},"state":{"done":null}}])", ""},
      {"review", R"({"decision":null,"reasonCodes":[]})", ""},
      {"review", R"({"decision":"approved","reasonCodes":[]})", "unknown variant `approved`"},
      {"validation", R"([{"severity":"info","path":"","message":""}])", "unknown variant `info`"},
  };
  for (const auto& c : cases) {
    auto read = reshape_version_status(value_of(with("version_status_full.json", c.key, c.value)));
    if (c.message.empty()) {
      EXPECT_TRUE(read) << c.key << ": " << read.error().message;
    } else {
      ASSERT_FALSE(read) << c.key << "=" << c.value;
      EXPECT_TRUE(read.error().message.starts_with("unexpected data shape: " + c.message)) << read.error().message;
    }
  }
  auto no_decision = reshape_version_status(value_of(with("version_status_full.json", "review", R"({"note":"n","reasonCodes":[]})")));
  EXPECT_NE(version_status_to_json(*no_decision).find(R"("review":{"decision":null,"note":"n","reasonCodes":[]})"), std::string::npos);
}

TEST(StudioUploadRecords, FilesKeyOnlyWhenThereAreFiles) {
  const std::string six = R"("uploadId":"u","versionId":"v","sentBytes":0,"totalBytes":10,"state":"uploading")";
  for (const auto& members : {six, six + R"(,"files":[])", six + R"(,"error":null,"extra":1)"}) {
    auto state = reshape<UploadState>(value_of("{" + members + "}"));
    ASSERT_TRUE(state) << members;
    EXPECT_EQ(upload_state_to_json(*state),
              R"({"uploadId":"u","versionId":"v","sentBytes":0,"totalBytes":10,"state":"uploading","error":null})");
    EXPECT_FALSE(upload_state_to_value(*state).as_object()->contains("files"));
  }
  struct Case {
    std::string text;
    std::string message;
  };
  const std::vector<Case> cases{
      {"{" + six + R"(,"files":null})", "unexpected data shape: invalid type: null, expected a sequence"},
      {R"({"uploadId":"u","versionId":"v","sentBytes":0,"totalBytes":1})", "unexpected data shape: missing field `state`"},
      {R"({"versionId":"v","sentBytes":0,"totalBytes":1})", "unexpected data shape: missing field `uploadId`"},
      {R"({"uploadId":"u","versionId":"v","sentBytes":-1,"totalBytes":1,"state":"done"})", "unexpected data shape: invalid value"},
      {R"({"uploadId":"u","versionId":"v","sentBytes":0,"totalBytes":1,"state":"Uploading"})", "unexpected data shape: unknown variant"},
      {R"({"uploadId":"u","versionId":"v","sentBytes":0,"totalBytes":1,"state":"cancelled"})", "unexpected data shape: unknown variant"},
      // A phase is a text, never the one-member object form.
      {R"({"uploadId":"u","versionId":"v","sentBytes":0,"totalBytes":1,"state":{"done":null}})",
       "unexpected data shape: invalid type: map, expected a string"},
      {R"({"uploadId":"u","versionId":"v","sentBytes":0,"totalBytes":1,"state":null})",
       "unexpected data shape: invalid type: null, expected a string"},
  };
  for (const auto& c : cases) {
    auto read = reshape<UploadState>(value_of(c.text));
    ASSERT_FALSE(read) << c.text;
    EXPECT_TRUE(read.error().message.starts_with(c.message)) << read.error().message;
  }

  auto two = reshape<UploadState>(value_of(
      "{" + six + R"(,"files":[{"uploadId":"a","role":"primary","filename":"p.qorv","sentBytes":1,"totalBytes":2,"state":"done"},)" +
      R"({"uploadId":"b","role":"manual","filename":"r.pdf","sentBytes":0,"totalBytes":3,"state":"failed","error":"no"}]})"));
  ASSERT_TRUE(two) << two.error().message;
  const std::string text = upload_state_to_json(*two);
  EXPECT_TRUE(text.ends_with(R"("error":null,"files":[)"
                             R"({"uploadId":"a","role":"primary","filename":"p.qorv","sentBytes":1,"totalBytes":2,"state":"done","error":null},)"
                             R"({"uploadId":"b","role":"manual","filename":"r.pdf","sentBytes":0,"totalBytes":3,"state":"failed","error":"no"}]})"))
      << text;
  EXPECT_EQ(upload_state_to_value(*two), value_of(text));
}

TEST(StudioUploadRecords, MadeFromTheUploadManagersView) {
  net::UploadProgress progress;
  progress.upload_id = "up1";
  progress.version_id = "v1";
  progress.sent_bytes = 5;
  progress.total_bytes = 9;
  progress.phase = net::UploadPhase::Completing;
  auto state = to_upload_state(progress);
  ASSERT_TRUE(state) << state.error().message;
  EXPECT_EQ(upload_state_to_json(*state),
            R"({"uploadId":"up1","versionId":"v1","sentBytes":5,"totalBytes":9,"state":"completing","error":null})");
  progress.phase = net::UploadPhase::Failed;
  progress.error = "Upload cancelled";
  EXPECT_EQ(to_upload_state(progress)->error, std::optional<std::string>("Upload cancelled"));
  EXPECT_TRUE(to_upload_state(progress)->files.empty());
}

TEST(StudioAnalyticsRecords, PassThroughInDeclaredOrder) {
  auto full = reshape<StudioAnalytics>(value_of(fixture("analytics_full.json")));
  ASSERT_TRUE(full) << full.error().message;
  EXPECT_EQ(studio_analytics_to_json(*full),
            R"({"from":"2026-01-01","to":"2026-01-07","totals":{"downloads":10,"uniqueInstalls":7,"followers":2},)"
            R"("series":[{"date":"not a date","downloads":1,"uniqueInstalls":1}],)"
            R"("byVersion":[{"version":"1.0.0","downloads":18446744073709551615}],"ratingDistribution":[0,1,2],)"
            R"("topCountries":[{"code":"XX","name":"Unknown","downloads":3}]})");

  auto bare = reshape<StudioAnalytics>(value_of(with("analytics_full.json", "ratingDistribution", "null")));
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->rating_distribution);
  auto without = value_of(fixture("analytics_full.json"));
  without.as_object()->erase("topCountries");
  without.as_object()->erase("ratingDistribution");
  // Absent lists are left out of the page's answer; nothing is written as null.
  const std::string bare_text = studio_analytics_to_json(*reshape<StudioAnalytics>(without));
  EXPECT_TRUE(bare_text.ends_with(R"("byVersion":[{"version":"1.0.0","downloads":18446744073709551615}]})"))
      << bare_text;
  EXPECT_EQ(bare_text.find("null"), std::string::npos) << bare_text;
  auto empty_list = reshape<StudioAnalytics>(value_of(with("analytics_full.json", "ratingDistribution", "[]")));
  EXPECT_NE(studio_analytics_to_json(*empty_list).find(R"("ratingDistribution":[])"), std::string::npos);

  for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
           {"series", "null"}, {"byVersion", "null"}, {"totals", ""}, {"ratingDistribution", "[12.0]"},
           {"ratingDistribution", "[-1]"}, {"ratingDistribution", "[\"1\"]"}}) {
    auto read = reshape<StudioAnalytics>(value_of(with("analytics_full.json", key, value)));
    ASSERT_FALSE(read) << key << "=" << value;
    if (key == "totals") {
      EXPECT_EQ(read.error().message, "unexpected data shape: missing field `totals`");
    }
  }
}

}  // namespace
}  // namespace qv::backend
