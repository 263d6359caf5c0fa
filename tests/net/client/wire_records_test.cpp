// The web API's records read under one set of rules: a table of bodies per record family, each
// with what it reads as or the failure text it gives.
#include "qv/net/catalogue/collection_records.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qv/core_types/web/update_records.hpp"
#include "qv/net/catalogue/collection_calls.hpp"
#include "qv/net/catalogue/mod_records.hpp"
#include "qv/net/catalogue/resolution_records.hpp"
#include "qv/net/catalogue/version_records.hpp"
#include "qv/net/client/field_readers.hpp"
#include "qv/net/client/problem_details.hpp"
#include "qv/net/sign_in/account_records.hpp"
#include "qv/net/uploads/upload_records.hpp"

namespace qv::net {
namespace {

// The failure text without its position, or "" when the text reads.
template <class T>
std::string failure(std::string_view text) {
  auto r = json::from_text<T>(text);
  return r ? std::string() : r.error().message;
}

struct Case {
  std::string_view body;
  std::string_view error;  // "" when the body reads
};

template <class T>
void check_table(const std::vector<Case>& cases) {
  for (const auto& c : cases) EXPECT_EQ(failure<T>(c.body), c.error) << c.body;
}

// The same with a reader function of the library.
template <class Read>
void check_reader(Read read, const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    auto r = read(c.body);
    EXPECT_EQ(r ? std::string() : r.error().message, c.error) << c.body;
  }
}

// A record with one field read by each shared reader, to try the readers on their own.
struct Probe {
  std::optional<std::string> text;
  std::optional<json::JsonValue> value;
  std::optional<std::uint32_t> u32;
  std::optional<std::int64_t> i64;
  std::vector<std::string> list;
  std::optional<std::vector<FieldError>> errors;
};

}  // namespace
}  // namespace qv::net

template <>
struct qv::json::Record<qv::net::Probe> {
  using R = qv::net::Probe;
  static constexpr std::string_view name = "Probe";
  static constexpr auto fields = std::tuple{
      json::field("text", &R::text, json::or_default, qv::net::read_optional_string),
      json::field("value", &R::value, json::or_default, qv::net::read_optional_json_value),
      json::field("u32", &R::u32, json::or_default, qv::net::read_optional_u32),
      json::field("i64", &R::i64, json::or_default, qv::net::read_optional_i64),
      json::field("list", &R::list, json::or_default, qv::net::read_string_list),
      json::field("errors", &R::errors, json::or_default, qv::net::read_field_error_list),
  };
};

namespace qv::net {
namespace {

TEST(WireRecords, FieldErrorsAndSharedReaders) {
  check_table<FieldError>({
      {R"({"path":"handle","message":"is taken","code":"x"})", ""},
      {R"({"path":"a","path":"b","message":"m"})", "duplicate field `path`"},
      {R"({"path":null,"message":"m"})", "invalid type: null, expected a string"},
      {R"({"message":"m"})", "missing field `path`"},
      {R"({})", "missing field `path`"},
      {R"({"Path":"a","message":"m"})", "missing field `path`"},
      // The body itself: one value, whole, with UTF-8 in its strings.
      {"", "EOF while parsing a value"},
      {" \t\r\n", "EOF while parsing a value"},
      {R"({"path":"a","message":"m")", "EOF while parsing an object"},
      {"{\"path\":\"\xff\",\"message\":\"m\"}", "invalid unicode code point"},
  });
  // A defaulted boolean takes no null and no number.
  check_table<MeUser>({
      {R"({"id":"u","email":"e","emailVerified":null})", "invalid type: null, expected a boolean"},
      {R"({"id":"u","email":"e","emailVerified":0})", "invalid type: integer `0`, expected a boolean"},
  });
  // The duplicate is placed where reading stopped.
  auto dup = json::from_text<FieldError>(R"({"path":"a","path":"b","message":"m"})");
  ASSERT_FALSE(dup);
  EXPECT_THAT(dup.error().to_string(), ::testing::StartsWith("duplicate field `path` at line 1 column "));

  check_table<Probe>({
      {R"({"errors":null})", ""},
      {R"({"errors":[]})", ""},
      {R"({"errors":[null]})", "invalid type: null, expected struct FieldError"},
      {R"({"errors":[["handle","is taken"]]})", "invalid type: sequence, expected struct FieldError"},
      {R"({"errors":"x"})", "invalid type: string \"x\", expected a sequence"},
      {R"({"text":5})", "invalid type: integer `5`, expected a string"},
      {R"({"u32":4294967295})", ""},
      {R"({"u32":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"u32":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"u32":1.0})", "invalid type: floating point `1.0`, expected u32"},
      {R"({"i64":-9223372036854775808})", ""},
      {R"({"i64":9223372036854775807})", ""},
      {R"({"i64":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"list":["a",1]})", "invalid type: integer `1`, expected a string"},
      {R"({"list":null})", "invalid type: null, expected a sequence"},
      {R"({} x)", "trailing characters"},
  });
  auto probe = json::from_text<Probe>(R"({"value":[1,"a"],"errors":[{"path":"p","message":"m"}]})");
  ASSERT_TRUE(probe);
  EXPECT_EQ(*probe->value, json::JsonValue(json::array(1, "a")));
  EXPECT_EQ(probe->errors->size(), 1u);
  EXPECT_FALSE(json::from_text<Probe>(R"({"value":null})")->value.has_value());

  // Nesting: 127 levels in all read, the 128th fails.
  auto nested = [](int arrays) {
    return "{\"value\":" + std::string(static_cast<std::size_t>(arrays), '[') +
           std::string(static_cast<std::size_t>(arrays), ']') + "}";
  };
  EXPECT_EQ(failure<Probe>(nested(126)), "");
  EXPECT_EQ(failure<Probe>(nested(127)), "recursion limit exceeded");
}

TEST(WireRecords, ModRecords) {
  check_table<ModDetail>({
      {R"({"ref":"a/b","name":"N","kind":"mod"})", ""},
      {R"({"ref":"a/b","name":"N","kind":"mod","summary":null})", "invalid type: null, expected a string"},
      {R"({"summary":""})", "missing field `ref`"},
      {R"({"ref":"a/b","name":"N","name":"N","kind":"mod"})", "duplicate field `name`"},
      {R"([1])", "invalid type: sequence, expected struct ModDetail"},
      {R"(["a/b","N","","mod"])", "invalid type: sequence, expected struct ModDetail"},
      {R"("x")", "invalid type: string \"x\", expected struct ModDetail"},
      {R"({"ref":"a/b","name":"N","kind":"mod","media":null})", "invalid type: null, expected a sequence"},
      {R"({"ref":{"owner":"o"},"name":"N","kind":"k"})", "data did not match any variant of untagged enum ModRefWire"},
      {R"({"ref":["o","s"],"name":"N","kind":"k"})", "data did not match any variant of untagged enum ModRefWire"},
      {R"({"ref":{"owner":"o","owner":"o","slug":"s"},"name":"N","kind":"k"})",
       "data did not match any variant of untagged enum ModRefWire"},
      {R"({"ref":5,"name":"N","kind":"k"})", "data did not match any variant of untagged enum ModRefWire"},
      {R"({"ref":null,"name":"N","kind":"k"})", "data did not match any variant of untagged enum ModRefWire"},
      {R"({"ref":"a/b","name":"N","kind":"k","author":{"displayName":"D"}})", "missing field `handle`"},
      {R"({"ref":"a/b","name":"N","kind":"k","builds":[{"version":"1","votesUp":4294967296}]})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"ref":"a/b","name":"N","kind":"k","builds":[{"version":"1","votesDown":1.5}]})",
       "invalid type: floating point `1.5`, expected u32"},
  });
  auto bare = json::from_text<ModDetail>(R"({"ref":"a/b","name":"N","kind":"mod"})");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->summary, "");
  EXPECT_FALSE(bare->thumbnail || bare->author || bare->description_html || bare->latest_version);
  EXPECT_TRUE(bare->media.empty() && bare->builds.empty() && bare->categories.empty());

  auto full = json::from_text<ModDetail>(
      R"({"ref":{"owner":"o","slug":"s","version":"1"},"name":"N","kind":"mod","thumbnail":null,"author":{"handle":"h"},)"
      R"("media":[null,3,{"url":"u"}],"latestVersion":{"id":"v9"},"builds":[{"version":"1.2"}]})");
  ASSERT_TRUE(full) << full.error().to_string();
  EXPECT_EQ(mod_ref_wire_text(full->ref), "o/s");
  EXPECT_EQ(full->media.size(), 3u);
  EXPECT_TRUE(full->media[0].is_null());
  EXPECT_EQ(full->author->handle, "h");
  EXPECT_FALSE(full->author->display_name || full->author->verified);
  EXPECT_EQ(full->builds[0].source, "");
  EXPECT_FALSE(full->builds[0].votes_up);
  // A text reference is held as it is, a version after the slug included.
  EXPECT_EQ(mod_ref_wire_text(json::from_text<ModDetail>(R"({"ref":"o/s@1.0.0","name":"N","kind":"k"})")->ref),
            "o/s@1.0.0");

  check_table<core::CompatStatus>({
      {R"("compatible")", ""},
      {R"({"unknown":null})", ""},
      {R"("Compatible")",
       "unknown variant `Compatible`, expected one of `compatible`, `needs_update`, `incompatible`, `unknown`"},
      {R"("needs-update")",
       "unknown variant `needs-update`, expected one of `compatible`, `needs_update`, `incompatible`, `unknown`"},
  });
}

constexpr std::string_view kSha = "0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789abcdef";

std::string item(std::string_view replace_key = "", std::string_view value = "") {
  std::vector<std::pair<std::string, std::string>> fields{
      {"ref", R"("owner/slug")"},     {"name", R"("Name")"},  {"versionId", R"("v1")"},
      {"version", R"("1.2.3-beta.1")"}, {"reason", R"("requested")"}, {"sizeBytes", "18446744073709551615"},
      {"fileId", R"("f1")"},          {"sha256", "\"" + std::string(kSha) + "\""},
      {"compat", R"("needs_update")"}, {"hasCode", "true"}};
  std::string out = "{";
  for (const auto& [k, v] : fields) {
    if (k == replace_key && value == "-") continue;  // left out
    if (out.size() > 1) out += ",";
    out += "\"" + k + "\":" + (k == replace_key ? std::string(value) : v);
  }
  return out + "}";
}

std::string graph_with(const std::string& one_item) { return R"({"plan":[)" + one_item + "]}"; }

TEST(WireRecords, ResolutionRecords) {
  const std::string reasons = "expected one of `requested`, `dependency`, `update`";
  check_reader(read_resolved_graph, {
      {R"({"plan":[]})", ""},
      {R"({})", "missing field `plan`"},
      {R"({"plan":[],"conflicts":null})", "invalid type: null, expected a sequence"},
      {graph_with(item()), ""},
      {graph_with(item("hasCode", "-")), "missing field `hasCode`"},
      {graph_with(R"({"versionId":"v"})"), "missing field `ref`"},
      {graph_with(item("reason", R"("Requested")")), "unknown variant `Requested`, " + reasons},
      {graph_with(item("reason", "null")), "expected value"},
      {graph_with(item("reason", R"({"update":null})")), ""},
      {graph_with(item("compat", R"("needs-update")")),
       "unknown variant `needs-update`, expected one of `compatible`, `needs_update`, `incompatible`, `unknown`"},
      {graph_with(item("sha256", "\"" + std::string(kSha.substr(1)) + "\"")),
       "a SHA-256 hash has 64 hex characters, got 63"},
      {graph_with(item("sha256", "\"g" + std::string(kSha.substr(1)) + "\"")), "a SHA-256 hash must be hexadecimal"},
      {graph_with(item("sizeBytes", "-1")), "invalid value: integer `-1`, expected u64"},
      {graph_with(item("sizeBytes", "1.0")), "invalid type: floating point `1.0`, expected u64"},
      {graph_with(item("ref", R"("abc")")), "`abc` must have the form `owner/slug`"},
      {R"({"plan":[],"conflicts":[{"a":"x","b":"y"}]})", "missing field `reason`"},
      {R"({"plan":[],"conflicts":[{"a":"","b":"","reason":""}],"unsatisfiable":[{"ref":"","range":"","reason":""}]})", ""},
  });
  EXPECT_FALSE(read_resolved_graph(graph_with(item("version", R"("1.2")"))));

  auto graph = read_resolved_graph(graph_with(item("reason", R"({"update":null})")));
  ASSERT_TRUE(graph) << graph.error().to_string();
  const auto& planned = graph->plan.at(0);
  EXPECT_EQ(planned.reason, core::InstallReason::Update);
  EXPECT_EQ(planned.compat, core::CompatStatus::NeedsUpdate);
  EXPECT_EQ(planned.size_bytes, 18446744073709551615ull);
  EXPECT_EQ(planned.sha256[0], 0x01);
  EXPECT_EQ(planned.sha256[13], 0xAB);  // upper-case hexadecimal reads
  EXPECT_EQ(planned.version.to_string(), "1.2.3-beta.1");
  EXPECT_TRUE(planned.has_code);

  auto loader = read_loader_plan(R"({"plan":[{"ref":"x"},{"ref":"a/b","reason":"requested"}]})");
  ASSERT_TRUE(loader);
  EXPECT_EQ(loader->at(0).reason, "");
  EXPECT_TRUE(read_loader_plan("{}")->empty());

  // Both replies may come as an array of their values in field order, missing values at the end
  // counting as absent; the graph needs at least its plan and takes no fourth value.
  check_reader(read_resolved_graph, {
      {"[]", "invalid length 0, expected struct ResolvedGraph with 3 elements"},
      {"[[]]", ""},
      {R"([[],[{"a":"x","b":"y","reason":"r"}],[]])", ""},
  });
  EXPECT_FALSE(read_resolved_graph("[[],[],[],[]]"));
  EXPECT_EQ(read_resolved_graph(R"([[],[{"a":"x","b":"y","reason":"r"}]])")->conflicts.size(), 1u);
  EXPECT_TRUE(read_loader_plan("[]")->empty());
  EXPECT_EQ(read_loader_plan(R"([[{"ref":"a/b"}]])")->size(), 1u);
  EXPECT_FALSE(read_loader_plan("[[],[]]"));
  EXPECT_FALSE(read_loader_plan(R"({"plan":[],"plan":[]})"));
  EXPECT_FALSE(read_loader_plan(R"({"plan":[{"reason":"requested"}]})"));
}

TEST(WireRecords, UpdateCheckReplySharesTheStoredCandidateRecord) {
  const std::string candidate =
      R"({"ref":"owner/slug","from":"1.0.0","to":"2.0.0-rc.1","versionId":"v","compatible":true,"sizeBytes":1,)"
      R"("publishedAt":"2024-05-01T08:00:00+02:00","policy":"auto"})";
  auto reply = core_types::update_check_reply_from_text(R"({"updates":[)" + candidate + "]}");
  ASSERT_TRUE(reply) << reply.error().to_string();
  ASSERT_EQ(reply->size(), 1u);
  EXPECT_EQ(platform::format_rfc3339_auto(reply->at(0).published_at), "2024-05-01T06:00:00Z");
  EXPECT_TRUE(reply->at(0).requires_deps.empty());
  EXPECT_FALSE(reply->at(0).changelog_excerpt);

  struct Bad {
    std::string body;
    std::string error;
  };
  // The update check's answer also comes as a one-element array.
  auto positional = core_types::update_check_reply_from_text(R"([[)" + candidate + "]]");
  ASSERT_TRUE(positional) << positional.error().message;
  EXPECT_EQ(positional->size(), 1u);
  // A required mod named by its reference alone is met by every version.
  const std::string with_deps = candidate.substr(0, candidate.size() - 1) + R"(,"requiresDeps":[{"ref":"ab/cd"}]})";
  auto deps = core_types::update_check_reply_from_text(R"({"updates":[)" + with_deps + "]}");
  ASSERT_TRUE(deps) << deps.error().message;
  ASSERT_EQ(deps->at(0).requires_deps.size(), 1u);
  EXPECT_EQ(deps->at(0).requires_deps[0].mod_ref.to_string(), "ab/cd");
  EXPECT_EQ(deps->at(0).requires_deps[0].range.text, "*");
  // Texts that do not parse fail the whole reply: a range given as null, a date without a time, a
  // version of two numbers.
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {R"({"ref":"ab/cd"})", R"({"ref":"ab/cd","range":null})"},
           {"2024-05-01T08:00:00+02:00", "2024-05-01"},
           {R"("from":"1.0.0")", R"("from":"1.0")"},
       }) {
    std::string bad = with_deps;
    bad.replace(bad.find(from), from.size(), to);
    EXPECT_FALSE(core_types::update_check_reply_from_text(R"({"updates":[)" + bad + "]}")) << bad;
  }
  for (const auto& c : std::vector<Bad>{
           {R"({})", "missing field `updates`"},
           {R"({"updates":[],"updates":[]})", "duplicate field `updates`"},
           {R"({"updates":null})", "invalid type: null, expected a sequence"},
           {R"({"updates":[{}]})", "missing field `ref`"},
           {R"({"updates":[{"ref":"owner/slug","from":"1.0.0","to":"2.0.0","versionId":"v","compatible":"true"}]})",
            "invalid type: string \"true\", expected a boolean"},
           {R"({"updates":[{"ref":"owner/slug","from":"1.0.0","to":"2.0.0","versionId":"v","compatible":true}]})",
            "missing field `sizeBytes`"},
           {R"({"updates":[{"ref":"owner/slug","from":"1.0.0","to":"2.0.0","versionId":"v","compatible":true,"sizeBytes":1,)"
            R"("publishedAt":"2024-05-01T00:00:00Z","requiresDeps":null}]})",
            "invalid type: null, expected a sequence"},
       }) {
    auto r = core_types::update_check_reply_from_text(c.body);
    ASSERT_FALSE(r) << c.body;
    EXPECT_EQ(r.error().message, c.error) << c.body;
  }
}

TEST(WireRecords, CollectionVersionAndUploadRecords) {
  check_table<CollectionWire>({
      {R"({"id":"c1","name":"N"})", ""},
      {R"({"id":"c1","name":"N","items":null})", "invalid type: null, expected a sequence"},
      {R"({"name":"N"})", "missing field `id`"},
      {R"({"id":"c1","name":"N","name":"M"})", "duplicate field `name`"},
      {R"({"id":"c","name":"N","items":[{},{"ref":null,"mod":null,"version":null,"versionId":null,"options":null}]})", ""},
      {R"({"id":"c","name":"N","items":[{"ref":5}]})", "data did not match any variant of untagged enum ModRefWire"},
      // The values in field order: the id and the name are needed, the rest may be left off.
      {R"(["c1","N"])", ""},
      {R"(["c1","N",null,[],null])", ""},
      {R"(["c1"])", "invalid length 1, expected struct CollectionWire with 5 elements"},
  });
  // The publish's answer: its id only, whatever stands beside it; in its array form the id alone.
  check_table<Created>({
      {R"({"id":"c9","url":5,"items":{"x":[1]}})", ""},
      {R"(["c9"])", ""},
      {R"([])", "invalid length 0, expected struct Created with 1 element"},
      {R"({"url":"u"})", "missing field `id`"},
  });
  auto collection = json::from_text<CollectionWire>(
      R"({"id":"c","name":"N","items":[{"ref":{"owner":"o","slug":"s"}},{"ref":"o/t","mod":{"ref":"x","name":"y"},)"
      R"("version":"1.0","options":[1,2]}]})");
  ASSERT_TRUE(collection);
  EXPECT_EQ(mod_ref_wire_text(*collection->items[0].ref), "o/s");
  EXPECT_TRUE(collection->items[1].mod->is_object());
  EXPECT_TRUE(collection->items[1].options->is_array());

  check_table<VersionDetailWire>({
      {R"({})", ""},
      {R"({"files":null})", "invalid type: null, expected a sequence"},
      {R"({"files":[{}],"dependencies":[{"ref":"a/b"}]})", ""},
      {R"({"dependencies":[{"range":"*"}]})", "missing field `ref`"},
      // Only an object is a version's detail: its fields in order as an array are not taken.
      {R"([[],[],[]])", "invalid type: sequence, expected struct VersionDetailWire"},
      {R"([])", "invalid type: sequence, expected struct VersionDetailWire"},
      {R"("v1")", "invalid type: string \"v1\", expected struct VersionDetailWire"},
  });
  check_table<VersionSummary>({
      {R"({"id":"v","version":"1.0.0","publishedAt":"t"})", ""},
      {R"({"id":"v","version":"1.0.0"})", "missing field `publishedAt`"},
      {R"({"publishedAt":"t"})", "missing field `id`"},
      {R"({"id":"v","version":"1","publishedAt":"t","sizeBytes":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"id":"v","version":"1","publishedAt":"t","sizeBytes":10.0})", "invalid type: floating point `10.0`, expected u64"},
      {R"({"id":"v","version":"1","publishedAt":"t","hasCode":null})", "invalid type: null, expected a boolean"},
      {R"({"id":"v","version":"1","publishedAt":"t","channel":null})", ""},
      // Keys are matched whole and exactly; unknown ones are skipped with their value.
      {R"({"\u0069d":"v1","version":"1.0.0","publishedAt":"t","compat":{"x":[1]},"x":1,"x":2})", ""},
      {R"({"ID":"v1","version":"1","publishedAt":"t"})", "missing field `id`"},
      {R"({" id":"v1","version":"1","publishedAt":"t"})", "missing field `id`"},
      {R"({"i\u0000d":"v1","version":"1","publishedAt":"t"})", "missing field `id`"},
      {R"({"id":"v1","version":"1","published_at":"t"})", "missing field `publishedAt`"},
      {R"({"id":"v1","channel":"c","status":"s","publishedAt":"t","changelogExcerpt":"c","gameBuilds":"",)"
       R"("sizeBytes":1,"hasCode":false,"downloads":1,"yankReason":null})",
       "missing field `version`"},
      {R"({"id":"v1","version":"1","publishedAt":"t","id":"v2"})", "duplicate field `id`"},
      {R"({"id":"v1","version":"1","publishedAt":"t","hasCode":true,"hasCode":true})", "duplicate field `hasCode`"},
      {R"({"id":"v1","version":"1","publishedAt":"t","gameBuilds":null})", "invalid type: null, expected a string"},
      {R"({"id":"v1","version":"1","publishedAt":"t","downloads":1.5})", "invalid type: floating point `1.5`, expected u64"},
      {R"({"id":"v3","version":"3.0.0","publishedAt":"t","downloads":18446744073709551615})", ""},
      // The array form: the members in order, at least up to "publishedAt".
      {R"(["v2","2.0.0",null,"yanked","2025-02-01T00:00:00Z"])", ""},
  });
  auto bare = read_version_list(R"([["v2","2.0.0",null,"yanked","t"],{"id":"v3","version":"3.0.0","publishedAt":"t",)"
                                R"("gameBuilds":"1.0.2","sizeBytes":7,"hasCode":true,"downloads":18446744073709551615,)"
                                R"("yankReason":null,"channel":"beta"}])");
  ASSERT_TRUE(bare) << bare.error().message;
  ASSERT_EQ(bare->size(), 2u);
  EXPECT_EQ((*bare)[0].status, "yanked");
  EXPECT_EQ((*bare)[1].downloads, 18446744073709551615u);
  EXPECT_EQ((*bare)[1].channel, "beta");
  EXPECT_TRUE(read_version_list("[]")->empty());
  for (std::string_view neither : {R"({"versions":[]})", R"("v1")", R"([["v1","1",null,null]])"}) {
    auto refused = read_version_list(neither);
    ASSERT_FALSE(refused) << neither;
    EXPECT_EQ(refused.error().message, "data did not match any variant of untagged enum Resp") << neither;
  }
  const std::string entry = R"({"id":"v","version":"1.0.0","publishedAt":"t"})";
  EXPECT_EQ(read_version_list("[" + entry + "]")->size(), 1u);
  EXPECT_EQ(read_version_list(R"({"items":[)" + entry + "]}")->size(), 1u);
  auto broken = read_version_list("[" + entry + R"(,{"id":"w","publishedAt":"t"}])");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message, "data did not match any variant of untagged enum Resp");

  check_table<UploadStartResponse>({
      {R"({"uploadId":"u","partSize":1000,"partCount":3})", ""},
      {R"({"uploadId":"u","partSize":1000,"partCount":3,"receivedParts":[{"n":1,"etag":"t"}],"note":1})", ""},
      {R"({"uploadId":"u","partSize":1000,"partCount":3,"receivedParts":null})", "invalid type: null, expected a sequence"},
      {R"({"uploadId":"u","partCount":3})", "missing field `partSize`"},
      {R"({})", "missing field `uploadId`"},
      {R"({"uploadId":"u","partSize":1000,"partCount":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"uploadId":"u","partSize":-1,"partCount":3})", "invalid value: integer `-1`, expected u64"},
      {R"({"uploadId":"u","partSize":"1000","partCount":3})", "invalid type: string \"1000\", expected u64"},
  });
  check_table<UploadPart>({
      {R"({"n":0,"etag":"t","x":1})", ""},
      {R"({"etag":"t"})", "missing field `n`"},
      {R"({})", "missing field `n`"},
      {R"({"n":2.0,"etag":"t"})", "invalid type: floating point `2.0`, expected u32"},
      {R"({"n":"3","etag":"t"})", "invalid type: string \"3\", expected u32"},
      {R"({"n":4294967296,"etag":"t"})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"n":-1,"etag":"t"})", "invalid value: integer `-1`, expected u32"},
      // Only an object is an acknowledged part: its fields in order as an array are not taken.
      {R"([3,"t"])", "invalid type: sequence, expected struct UploadPart"},
      {R"(null)", "invalid type: null, expected struct UploadPart"},
  });
  check_table<UploadStartResponse>({
      {R"({"uploadId":"u","partSize":1000,"partCount":3,"receivedParts":[[1,"t"]]})",
       "invalid type: sequence, expected struct UploadPart"},
  });
  std::string written;
  write_upload_part({3, "\"t\""}, written);
  EXPECT_EQ(written, R"({"n":3,"etag":"\"t\""})");
}

// A version list entry's key look-up: each of the eleven names selects its own field, in the
// record's order; every other name, however close, is `other`, and the byte form agrees.
TEST(WireRecords, VersionSummaryKeys) {
  using F = VersionSummaryField;
  const std::vector<std::pair<std::string_view, F>> cases = {
      {"id", F::id},
      {"version", F::version},
      {"channel", F::channel},
      {"status", F::status},
      {"publishedAt", F::publishedAt},
      {"changelogExcerpt", F::changelogExcerpt},
      {"gameBuilds", F::gameBuilds},
      {"sizeBytes", F::sizeBytes},
      {"hasCode", F::hasCode},
      {"downloads", F::downloads},
      {"yankReason", F::yankReason},
      {"Id", F::other},
      {"ID", F::other},
      {" id", F::other},
      {"id ", F::other},
      {"publishedat", F::other},
      {"published_at", F::other},
      {"changelog", F::other},
      {"changelogExcerpts", F::other},
      {"i", F::other},
      {"", F::other},
      {"compat", F::other},
      {std::string_view("id\0", 3), F::other},
  };
  for (const auto& [key, field] : cases) {
    EXPECT_EQ(VersionSummary::field_from_str(key), field) << key;
    const std::vector<std::uint8_t> bytes(key.begin(), key.end());
    EXPECT_EQ(VersionSummary::field_from_bytes(bytes), field) << key;
  }
  const std::vector<std::uint8_t> not_utf8 = {0x69, 0x64, 0xff};
  EXPECT_EQ(VersionSummary::field_from_bytes(not_utf8), F::other);
  EXPECT_EQ(VersionSummary::field_from_bytes(std::vector<std::uint8_t>{0xff}), F::other);
}

TEST(WireRecords, AccountRecords) {
  check_table<Me>({
      {R"({"user":{"id":"u1","email":"e"}})", ""},
      {R"({"user":{"id":"u1","email":"e"},"profile":null,"session":null})", ""},
      {R"({})", "missing field `user`"},
      {R"({"user":{"id":"u1"}})", "missing field `email`"},
      {R"({"user":{}})", "missing field `id`"},
      {R"({"user":{"id":"u","email":"e"},"profile":{}})", "missing field `handle`"},
      {R"({"user":{"id":"u","email":"e"},"profile":{"handle":"h"}})", "missing field `displayName`"},
      {R"({"user":{"id":"u","email":"e"},"profile":{"handle":"h","displayName":"d","roles":null}})",
       "invalid type: null, expected a sequence"},
      {R"({"user":{"id":"u","email":"e"},"profile":{"handle":"h","displayName":"d","trustLevel":255}})", ""},
      {R"({"user":{"id":"u","email":"e"},"profile":{"handle":"h","displayName":"d","trustLevel":256}})",
       "invalid value: integer `256`, expected u8"},
      {R"({"user":{"id":"u","email":"e"},"profile":{"handle":"h","displayName":"d","trustLevel":1.5}})",
       "invalid type: floating point `1.5`, expected u8"},
      {R"({"user":{"id":"u","email":"e"},"profile":{"handle":"h","displayName":"d","showNsfw":null}})",
       "invalid type: null, expected a boolean"},
      {R"({"user":{"id":"u","email":"e"},"profile":5})", "invalid type: integer `5`, expected struct MyProfile"},
      {R"({"user":{"id":"u","email":"e"},"profile":null,"profile":null})", "duplicate field `profile`"},
      // The array form must give "user" and "profile" (which may be null); "session" may be left out.
      {R"([{"id":"u","email":"e"},null])", ""},
      {R"([{"id":"u","email":"e"}])", "invalid length 1, expected struct Me with 3 elements"},
      // A profile is only ever an object: its fields in order as an array are not taken.
      {R"({"user":{"id":"u","email":"e"},"profile":["h","d"]})", "invalid type: sequence, expected struct MyProfile"},
  });
  auto me = json::from_text<Me>(
      R"({"user":{"id":"u1","email":"e"},"profile":{"handle":"h","displayName":"d","roles":["creator","beta"]},)"
      R"("session":{"any":[1,2]}})");
  ASSERT_TRUE(me);
  EXPECT_FALSE(me->user.email_verified);
  EXPECT_EQ(me->profile->roles, (std::vector<std::string>{"creator", "beta"}));
  EXPECT_EQ(me->profile->trust_level, 0);
  EXPECT_FALSE(me->profile->avatar_url || me->profile->bio);
  EXPECT_TRUE(me->session->is_object());
  EXPECT_TRUE(json::from_text<Me>(R"({"user":{"id":"u","email":"e"},"session":"x"})")->session->is_string());

  auto user = json::from_text<WorkOsUser>(R"({"id":"w","email":"e","emailVerified":true})");
  ASSERT_TRUE(user);
  EXPECT_FALSE(user->email_verified);
  EXPECT_TRUE(json::from_text<WorkOsUser>(R"({"id":"w","email":"e","email_verified":true})")->email_verified);
}

TEST(WireRecords, ProblemDetails) {
  check_table<ProblemDetails>({
      {R"({"title":"T","status":422})", ""},
      {R"({"type":"t","title":"T","status":422,"detail":null,"errors":null})", ""},
      {R"({"status":422})", "missing field `title`"},
      {R"({"title":null,"status":422})", "invalid type: null, expected a string"},
      {R"({"title":"T","status":422,"detail":"a","detail":"b"})", "duplicate field `detail`"},
      {R"({"title":"T","status":65536})", "invalid value: integer `65536`, expected u16"},
      {R"({"title":"T","status":422} x)", "trailing characters"},
      {R"(["t","T"])", "invalid length 2, expected struct ProblemDetails with 8 elements"},
      {R"(["t","T",409])", ""},
  });
}

}  // namespace
}  // namespace qv::net
