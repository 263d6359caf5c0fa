#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "qv/platform/json/parse.hpp"
#include "qv/platform/json/record.hpp"
#include "qv/platform/json/write.hpp"

namespace json = qv::json;

namespace sample {

enum class Level { error, warning };

struct Game {
  std::string id;
  std::vector<std::string> builds;
};

// An untagged form: a boolean or a text.
struct Match {
  std::variant<bool, std::string> v;
};

json::Status read_json(json::Reader& r, Match& out) {
  return json::read_untagged(r, "OptionMatch", [&](const json::JsonValue& held) {
    if (const bool* b = held.as_bool()) {
      out.v = *b;
      return true;
    }
    std::string s;
    if (json::try_read(held, s)) {
      out.v = s;
      return true;
    }
    return false;
  });
}

// A value parsed from its text: "owner/slug".
struct Ref {
  std::string owner;
  std::string slug;
};

json::Status read_ref(json::Reader& r, Ref& out) {
  return json::read_parsed(r, out, [](std::string_view s) -> std::expected<Ref, std::string> {
    auto slash = s.find('/');
    if (slash == std::string_view::npos) return std::unexpected("invalid mod reference `" + std::string(s) + "`");
    return Ref{std::string(s.substr(0, slash)), std::string(s.substr(slash + 1))};
  });
}

struct Sample {
  std::uint32_t schema_version = 0;
  Ref id;
  std::string name;
  std::optional<std::string> url;
  std::vector<std::string> tags;
  Level level = Level::error;
  Game game;
  std::optional<Match> equals;
  json::Object extra;
};

struct Bootstrap {
  std::string executable;
  std::vector<std::string> args;
};

struct Pair {
  std::string first;
  std::optional<std::string> second;
};

struct Toggle {
  std::string id;
  bool on = false;
};

struct Choice {
  std::string id;
  std::vector<std::string> values;
};

using Option = std::variant<Toggle, Choice>;

}  // namespace sample

template <>
struct json::Vocabulary<sample::Level> {
  static constexpr std::array<std::string_view, 2> names{"error", "warning"};
};

template <>
struct json::Record<sample::Game> {
  static constexpr std::string_view name = "Game";
  static constexpr auto fields = std::tuple{
      json::field("id", &sample::Game::id),
      json::field("builds", &sample::Game::builds),
  };
};

template <>
struct json::Record<sample::Sample> {
  static constexpr std::string_view name = "Sample";
  static constexpr auto fields = std::tuple{
      json::field("schemaVersion", &sample::Sample::schema_version),
      json::field("id", &sample::Sample::id, json::required, sample::read_ref),
      json::field("name", &sample::Sample::name),
      json::field("url", &sample::Sample::url),
      json::field("tags", &sample::Sample::tags, json::or_default),
      json::field("level", &sample::Sample::level, json::or_default),
      json::field("game", &sample::Sample::game),
      json::field("equals", &sample::Sample::equals),
  };
  static constexpr auto extra = &sample::Sample::extra;
  static constexpr bool array_form = false;
};

template <>
struct json::Record<sample::Bootstrap> {
  static constexpr std::string_view name = "Bootstrap";
  static constexpr auto fields = std::tuple{
      json::field("executable", &sample::Bootstrap::executable),
      json::field("args", &sample::Bootstrap::args, json::or_default),
  };
  static constexpr json::Unknown unknown = json::Unknown::refuse;
};

template <>
struct json::Record<sample::Pair> {
  static constexpr std::string_view name = "Pair";
  static constexpr auto fields = std::tuple{
      json::field("first", &sample::Pair::first),
      json::field("second", &sample::Pair::second, json::optional_key),
  };
};

template <>
struct json::Record<sample::Toggle> {
  static constexpr std::string_view name = "Toggle";
  static constexpr auto fields = std::tuple{
      json::field("id", &sample::Toggle::id),
      json::field("on", &sample::Toggle::on, json::or_default),
  };
};

template <>
struct json::Record<sample::Choice> {
  static constexpr std::string_view name = "Choice";
  static constexpr auto fields = std::tuple{
      json::field("id", &sample::Choice::id),
      json::field("values", &sample::Choice::values),
  };
};

namespace {

// A record whose "parts" element of the array form is read by a step of its own: there it is one
// text split at commas, while the object form gives a list.
struct Parts {
  std::string id;
  std::vector<std::string> parts;
};

json::Status read_parts(json::Reader& r, std::vector<std::string>& out) { return json::read(r, out); }

json::Status next_parts(json::Reader& element, std::vector<std::string>& out) {
  auto text = element.read_string();
  if (!text) return std::unexpected(text.error());
  out.clear();
  std::string_view rest = *text;
  for (std::size_t comma; (comma = rest.find(',')) != std::string_view::npos; rest.remove_prefix(comma + 1)) {
    out.emplace_back(rest.substr(0, comma));
  }
  out.emplace_back(rest);
  return {};
}

}  // namespace

template <>
struct json::Record<Parts> {
  static constexpr std::string_view name = "Parts";
  static constexpr auto fields = std::tuple{
      json::field("id", &Parts::id),
      json::field("parts", &Parts::parts, json::required, read_parts, next_parts),
  };
};

namespace {

constexpr std::array<std::string_view, 2> option_kinds{"toggle", "choice"};
constexpr json::TaggedShape option_shape{"internally tagged enum Option", "type", option_kinds};

struct Options {
  std::vector<sample::Option> list;
};

json::Status read_options(json::Reader& r, std::vector<sample::Option>& out) {
  return r.read_sequence("a sequence", [&](json::Reader& e) -> json::Status {
    sample::Option o;
    if (auto st = json::read_tagged(e, option_shape, o); !st) return st;
    out.push_back(std::move(o));
    return {};
  });
}

}  // namespace

template <>
struct json::Record<Options> {
  static constexpr std::string_view name = "Options";
  static constexpr auto fields = std::tuple{json::field("options", &Options::list, json::required, read_options)};
};

namespace {

const std::string minimal = R"({"schemaVersion":1,"id":"a/b","name":"n","game":{"id":"gta6","builds":[]}})";

// Reads with both readers; the text reader's error has a position, the value reader's none.
template <class T>
std::pair<std::string, std::string> both_errors(const std::string& text) {
  std::string from_text = "(read)";
  std::string from_value = "(read)";
  if (auto t = json::from_text<T>(text); !t) from_text = t.error().to_string();
  auto v = json::parse(text);
  if (!v) return {from_text, "(parse) " + v.error().to_string()};
  if (auto r = json::from_value<T>(*v); !r) from_value = r.error().to_string();
  return {from_text, from_value};
}

TEST(JsonRecord, ReadsDeclaredKeysDefaultsAndExtras) {
  const std::string text =
      R"({"x-b":[1,{"z":1,"a":2.0}],"schemaVersion":3,"id":"o/s","n\u0061me":"N","url":null,"Name":1,)"
      R"("level":{"warning":null},"game":["gta6",["1.0"]],"equals":"hd","x-a":true,"x-b":null})";
  for (int pass = 0; pass < 2; ++pass) {
    auto s = pass == 0 ? json::from_text<sample::Sample>(text) : json::from_value<sample::Sample>(*json::parse(text));
    ASSERT_TRUE(s.has_value()) << s.error().to_string();
    EXPECT_EQ(s->schema_version, 3u);
    EXPECT_EQ(s->id.owner, "o");
    EXPECT_EQ(s->name, "N");
    EXPECT_FALSE(s->url.has_value());
    EXPECT_TRUE(s->tags.empty());
    EXPECT_EQ(s->level, sample::Level::warning);
    EXPECT_EQ(s->game.id, "gta6");
    ASSERT_EQ(s->game.builds.size(), 1u);
    ASSERT_TRUE(s->equals.has_value());
    EXPECT_EQ(std::get<std::string>(s->equals->v), "hd");
    // Undeclared keys are kept in key order, a later one replacing an earlier one; "Name" is not
    // "name".
    EXPECT_EQ(json::to_compact(s->extra), R"({"Name":1,"x-a":true,"x-b":null})");
  }
}

TEST(JsonRecord, AnElementStepReadsOnlyTheArrayForm) {
  for (int pass = 0; pass < 2; ++pass) {
    auto read = [&](const std::string& text) {
      return pass == 0 ? json::from_text<Parts>(text) : json::from_value<Parts>(*json::parse(text));
    };
    auto object = read(R"({"id":"a","parts":["x,y","z"]})");
    ASSERT_TRUE(object) << object.error().to_string();
    EXPECT_EQ(object->parts, (std::vector<std::string>{"x,y", "z"}));
    auto array = read(R"(["a","x,y,z"])");
    ASSERT_TRUE(array) << array.error().to_string();
    EXPECT_EQ(array->parts, (std::vector<std::string>{"x", "y", "z"}));
    // The element step is handed the element only: a short array is the record reader's refusal,
    // and the object form's list is no text for the step.
    auto short_array = read(R"(["a"])");
    ASSERT_FALSE(short_array);
    EXPECT_TRUE(short_array.error().message.starts_with("invalid length 1, expected struct Parts with 2 elements"))
        << short_array.error().message;
    auto list_in_array = read(R"(["a",["x"]])");
    ASSERT_FALSE(list_in_array);
    EXPECT_TRUE(list_in_array.error().message.starts_with("invalid type: sequence, expected a string"))
        << list_in_array.error().message;
  }
}

TEST(JsonRecord, ErrorsOfBothReaders) {
  struct Case {
    std::string text;
    std::string text_error;
    std::string value_error;
  };
  const std::string g = R"("game":{"id":"g","builds":[]})";
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0", "(parse) EOF while parsing a value at line 1 column 0"},
      {"{}", "missing field `schemaVersion` at line 1 column 2", "missing field `schemaVersion`"},
      {R"({"schemaVersion":1.0})", "invalid type: floating point `1.0`, expected u32 at line 1 column 20",
       "invalid type: floating point `1.0`, expected u32"},
      {R"({"schemaVersion":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 27",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"schemaVersion":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 19",
       "invalid value: integer `-1`, expected u32"},
      {R"({"schemaVersion":"1"})", "invalid type: string \"1\", expected u32 at line 1 column 20",
       "invalid type: string \"1\", expected u32"},
      {R"({"schemaVersion":[1]})", "invalid type: sequence, expected u32 at line 1 column 17",
       "invalid type: sequence, expected u32"},
      {R"({"name":"a","name":"a"})", "duplicate field `name` at line 1 column 18", "missing field `schemaVersion`"},
      {R"({"url":null, "url":"x"})", "duplicate field `url` at line 1 column 18", "missing field `schemaVersion`"},
      {R"({"name":null})", "invalid type: null, expected a string at line 1 column 12",
       "invalid type: null, expected a string"},
      {R"({"tags":null})", "invalid type: null, expected a sequence at line 1 column 12",
       "invalid type: null, expected a sequence"},
      {R"({"tags":["a",7]})", "invalid type: integer `7`, expected a string at line 1 column 14",
       "invalid type: integer `7`, expected a string"},
      {R"({"id":"nope"})", "invalid mod reference `nope` at line 1 column 12", "invalid mod reference `nope`"},
      // The text reader meets keys in text order, the value reader in key order.
      {R"({"url":5,"name":true})", "invalid type: integer `5`, expected a string at line 1 column 8",
       "invalid type: boolean `true`, expected a string"},
      {R"({"level":null})", "expected value at line 1 column 10", "invalid type: null, expected string or map"},
      {R"({"level":"Warning"})", "unknown variant `Warning`, expected `error` or `warning` at line 1 column 18",
       "unknown variant `Warning`, expected `error` or `warning`"},
      {R"({"level":{}})", "expected value at line 1 column 11",
       "invalid value: map, expected map with a single key"},
      {R"({"level":{"error":null,"warning":null}})", "expected value at line 1 column 22",
       "invalid value: map, expected map with a single key"},
      {R"({"level":{"error":1}})", "invalid type: integer `1`, expected unit at line 1 column 19",
       "invalid type: integer `1`, expected unit"},
      {R"({"level":{"bad":null}})", "unknown variant `bad`, expected `error` or `warning` at line 1 column 15",
       "unknown variant `bad`, expected `error` or `warning`"},
      {R"({"game":["g"]})", "invalid length 1, expected struct Game with 2 elements at line 1 column 13",
       "invalid length 1, expected struct Game with 2 elements"},
      {R"({"game":["g",[],1]})", "trailing characters at line 1 column 17",
       "invalid length 3, expected fewer elements in array"},
      {R"({"game":"g"})", "invalid type: string \"g\", expected struct Game at line 1 column 11",
       "invalid type: string \"g\", expected struct Game"},
      {R"({"game":{"id":"g"}})", "missing field `builds` at line 1 column 18", "missing field `builds`"},
      {R"({"equals":1})", "data did not match any variant of untagged enum OptionMatch at line 1 column 12",
       "data did not match any variant of untagged enum OptionMatch"},
      {R"({"equals":["a"], "name":"x"})",
       "data did not match any variant of untagged enum OptionMatch at line 1 column 15",
       "data did not match any variant of untagged enum OptionMatch"},
      {R"([1])", "invalid type: sequence, expected struct Sample at line 1 column 1",
       "invalid type: sequence, expected struct Sample"},
      {R"(7)", "invalid type: integer `7`, expected struct Sample at line 1 column 1",
       "invalid type: integer `7`, expected struct Sample"},
      {R"({"schemaVersion":1} x)", "missing field `id` at line 1 column 19", "(parse) trailing characters at line 1 column 21"},
      {minimal + " x", "trailing characters at line 1 column 76", "(parse) trailing characters at line 1 column 76"},
      {R"({"schemaVersion":1,"id":"a/b","name":"n",)" + g + R"(,"level":"warning"})", "(read)", "(read)"},
  };
  for (const auto& c : cases) {
    auto [t, v] = both_errors<sample::Sample>(c.text);
    EXPECT_EQ(t, c.text_error) << c.text;
    EXPECT_EQ(v, c.value_error) << c.text;
  }
}

TEST(JsonRecord, RefusedKeysAndNameLists) {
  auto [t, v] = both_errors<sample::Bootstrap>(R"({"executable":"x","extra":1})");
  EXPECT_EQ(t, "unknown field `extra`, expected `executable` or `args` at line 1 column 25");
  EXPECT_EQ(v, "unknown field `extra`, expected `executable` or `args`");
  std::array<std::string_view, 1> one{"a"};
  std::array<std::string_view, 3> three{"toggle", "choice", "multi"};
  EXPECT_EQ(json::name_list(one), "`a`");
  EXPECT_EQ(json::name_list(three), "one of `toggle`, `choice`, `multi`");
  // The array form: defaults may be left off at the end.
  auto b = json::from_text<sample::Bootstrap>(R"(["run.exe"])");
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(b->executable, "run.exe");
  EXPECT_EQ(both_errors<sample::Bootstrap>("[]").first, "invalid length 0, expected struct Bootstrap with 2 elements at line 1 column 2");
  // An optional key may be absent from the object but not from the array form.
  auto pair = json::from_text<sample::Pair>(R"({"first":"a"})");
  ASSERT_TRUE(pair.has_value());
  EXPECT_FALSE(pair->second.has_value());
  auto [t1, v1] = both_errors<sample::Pair>(R"(["a"])");
  EXPECT_EQ(t1, "invalid length 1, expected struct Pair with 2 elements at line 1 column 5");
  EXPECT_EQ(v1, "invalid length 1, expected struct Pair with 2 elements");
  EXPECT_EQ(both_errors<sample::Pair>(R"(["a",null])").first, "(read)");
}

TEST(JsonRecord, RedactedReadersNeverQuoteAString) {
  // Every place where a refused string would be quoted: wrong type, unknown name (as a string and
  // as the key of a one-key object), a parser's error, the tag of a tagged form.
  const std::string secret = "s3cr3t-t0ken";
  struct Case {
    std::string text;
    std::string error;  // the value reader's text (no position)
  };
  const Case cases[] = {
      {R"({"schemaVersion":"SECRET"})", "invalid type: string, expected u32"},
      {R"({"game":"SECRET"})", "invalid type: string, expected struct Game"},
      {R"({"tags":"SECRET"})", "invalid type: string, expected a sequence"},
      {R"({"level":"SECRET"})", "unknown variant, expected `error` or `warning`"},
      {R"({"level":{"SECRET":null}})", "unknown variant, expected `error` or `warning`"},
      {R"({"level":{"error":"SECRET"}})", "invalid type: string, expected unit"},
      {R"({"id":"SECRET"})", "invalid value: string, expected a string"},
      {R"({"options":[{"type":"SECRET"}]})", "unknown variant, expected `toggle` or `choice`"},
      {R"({"options":[{"type":"toggle","id":"a","on":"SECRET"}]})", "invalid type: string, expected a boolean"},
  };
  auto with_secret = [&](std::string text) {
    for (auto at = text.find("SECRET"); at != std::string::npos; at = text.find("SECRET")) text.replace(at, 6, secret);
    return text;
  };
  for (const auto& c : cases) {
    const std::string text = with_secret(c.text);
    const bool options = text.find("options") != std::string::npos;
    auto from_text = options ? json::from_text<Options>(text, json::Quoting::redacted).error()
                             : json::from_text<sample::Sample>(text, json::Quoting::redacted).error();
    auto value = json::parse(text);
    ASSERT_TRUE(value) << text;
    auto from_value = options ? json::from_value<Options>(*value, json::Quoting::redacted).error()
                              : json::from_value<sample::Sample>(*value, json::Quoting::redacted).error();
    EXPECT_EQ(from_value.to_string(), c.error) << text;
    EXPECT_EQ(from_text.message, c.error) << text;
    EXPECT_EQ(from_text.to_string().find(secret), std::string::npos) << text;
    // The same text read normally quotes the value, which is what the redaction is for.
    auto plain = options ? json::from_value<Options>(*value).error() : json::from_value<sample::Sample>(*value).error();
    EXPECT_NE(plain.message.find(secret), std::string::npos) << text;
  }
  EXPECT_EQ(json::found_text(json::JsonValue("x"), json::Quoting::redacted), "string");
}

TEST(JsonRecord, FoundWordings) {
  EXPECT_EQ(json::found_text(json::JsonValue()), "null");
  EXPECT_EQ(json::found_text(json::JsonValue(false)), "boolean `false`");
  EXPECT_EQ(json::found_text(json::JsonValue(-3)), "integer `-3`");
  EXPECT_EQ(json::found_text(json::JsonValue(1e21)), "floating point `1e21`");
  EXPECT_EQ(json::found_text(json::JsonValue("a\"\\\n\x01")), "string \"a\\\"\\\\\\n\\u{1}\"");
  EXPECT_EQ(json::found_text(json::JsonValue(json::Array{})), "sequence");
  EXPECT_EQ(json::found_text(json::JsonValue(json::Object{})), "map");
}

TEST(JsonRecord, InternallyTaggedForms) {
  struct Case {
    std::string text;
    std::string text_error;
    std::string value_error;
  };
  const Case cases[] = {
      {R"({"options":[{"id":"a","type":"toggle","on":true},["choice","c",["x"]]]})", "(read)", "(read)"},
      {R"({"options":[{"id":"a"}]})", "missing field `type` at line 1 column 22", "missing field `type`"},
      {R"({"options":[[]]})", "missing field `type` at line 1 column 14", "missing field `type`"},
      {R"({"options":[{"type":"multi"}]})",
       "unknown variant `multi`, expected `toggle` or `choice` at line 1 column 27",
       "unknown variant `multi`, expected `toggle` or `choice`"},
      {R"({"options":[{"type":1}]})", "invalid type: integer `1`, expected variant identifier at line 1 column 21",
       "invalid type: integer `1`, expected variant identifier"},
      {R"({"options":[{"type":"toggle","type":"toggle"}]})", "duplicate field `type` at line 1 column 35",
       "(parse-kept) missing field `id`"},
      {R"({"options":[1]})", "invalid type: integer `1`, expected internally tagged enum Option at line 1 column 13",
       "invalid type: integer `1`, expected internally tagged enum Option"},
      // Content errors surface where the reader stands after the option.
      {R"({"options":[{"type":"toggle"}, {"type":"toggle"}]})", "missing field `id` at line 1 column 31",
       "missing field `id`"},
      {R"({"options":[{"type":"toggle","id":"a","id":"b"}]})", "duplicate field `id` at line 1 column 48",
       "(read)"},
      {R"({"options":[["choice","c",["x"],1]]})",
       "invalid length 3, expected 2 elements in sequence at line 1 column 35",
       "invalid length 3, expected 2 elements in sequence"},
  };
  for (const auto& c : cases) {
    auto [t, v] = both_errors<Options>(c.text);
    EXPECT_EQ(t, c.text_error) << c.text;
    if (c.value_error.starts_with("(parse-kept)")) continue;  // a parsed value keeps one "type"
    EXPECT_EQ(v, c.value_error) << c.text;
  }
  auto o = json::from_text<Options>(cases[0].text);
  ASSERT_TRUE(o.has_value());
  ASSERT_EQ(o->list.size(), 2u);
  EXPECT_TRUE(std::get<sample::Toggle>(o->list[0]).on);
  EXPECT_EQ(std::get<sample::Choice>(o->list[1]).values, std::vector<std::string>{"x"});
}

TEST(JsonRecord, NestingLimitCountsTheRecordAndSkipsHaveNone) {
  auto nested = [](int depth) { return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']'); };
  auto with_extra = [&](int depth) {
    return R"({"schemaVersion":1,"id":"a/b","name":"n","game":{"id":"g","builds":[]},"x":)" + nested(depth) + "}";
  };
  auto ok = json::from_text<sample::Sample>(with_extra(126));
  EXPECT_TRUE(ok.has_value()) << ok.error().to_string();
  auto deep = json::from_text<sample::Sample>(with_extra(127));
  ASSERT_FALSE(deep.has_value());
  EXPECT_TRUE(deep.error().message == "recursion limit exceeded") << deep.error().to_string();
  // A skipped value keeps its own stack: no limit, but its syntax is checked.
  auto skipped = json::from_text<sample::Game>(R"({"id":"g","builds":[],"x":)" + nested(5000) + "}");
  EXPECT_TRUE(skipped.has_value()) << skipped.error().to_string();
  auto unclosed = json::from_text<sample::Game>(R"({"id":"g","builds":[],"x":)" + std::string(5000, '[') + "}");
  ASSERT_FALSE(unclosed.has_value());
  EXPECT_EQ(unclosed.error().message, "expected value");
  auto bad = json::from_text<sample::Game>(R"({"id":"g","x":[1,{"a" 1}],"builds":[]})");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().to_string(), "expected `:` at line 1 column 23");
}

// A fault inside a skipped value is worded as the same fault in a value that is read.
TEST(JsonRecord, SkippedValuesFailWithTheReadersTexts) {
  const struct {
    std::string value, error;
    bool also_read;  // a list of strings, which the record's "builds" reads
  } cases[] = {
      {R"(["a",])", "trailing comma", true},
      {R"({"a":1,})", "trailing comma", false},
      {R"([["a"],["b",]])", "trailing comma", false},
      {R"(["a" "b"])", "expected `,` or `]`", true},
      {R"({"a":1 "b":2})", "expected `,` or `}`", false},
      {"{1:2}", "key must be a string", false},
      {R"([,"a"])", "expected value", true},
      {"]", "expected value", false},
      {"nul", "expected ident", false},
  };
  for (const auto& c : cases) {
    auto game = json::from_text<sample::Game>(R"({"id":"g","x":)" + c.value + R"(,"builds":[]})");
    ASSERT_FALSE(game.has_value()) << c.value;
    EXPECT_EQ(game.error().message, c.error) << c.value;
    if (!c.also_read) continue;
    auto read = json::from_text<sample::Game>(R"({"id":"g","builds":)" + c.value + "}");
    ASSERT_FALSE(read.has_value()) << c.value;
    EXPECT_EQ(read.error().message, c.error) << c.value;
  }
  // The position is that of the offending character: the "]" after the comma.
  EXPECT_EQ(json::from_text<sample::Game>(R"({"id":"g","x":[1,],"builds":[]})").error().to_string(),
            "trailing comma at line 1 column 18");
}

// A map read in slices side by side gives the entries and errors that read_map gives in one go.
TEST(JsonRecord, AMapReadInSlicesIsTheMapReadInOrder) {
  struct Read {
    std::vector<std::pair<std::string, std::uint64_t>> entries;
    std::size_t slices = 0;
    std::string error;
    bool operator==(const Read& o) const { return entries == o.entries && error == o.error; }
  };
  // {"m": {<entries>}, "after": {<more like them>}}, one member a line: slices begun in "after"
  // read well and are none of the map. Some keys come twice.
  std::string text = "{\n  \"m\": {";
  for (int i = 0; i < 30000; ++i) text += fmt::format("{}\n    \"k{}\": {{\"v\": {}}}", i ? "," : "", i % 29000, i);
  text += "\n  },\n  \"after\": {";
  for (int i = 0; i < 30000; ++i) text += fmt::format("{}\n    \"a{}\": {{\"v\": {}}}", i ? "," : "", i, i);
  text += "\n  }\n}";
  auto read = [](std::string_view input, unsigned threads) {
    Read out;
    std::vector<std::vector<std::pair<std::string, std::uint64_t>>> slices;
    auto st = json::read_text(input, [&](json::Reader& r) -> json::Status {
      return r.read_map("a map", [&](std::string key, json::Reader& v) -> json::Status {
        if (key != "m") return v.skip_value();
        auto taken = v.read_map_in_slices(
            "a map", threads,
            [&](std::size_t n) {
              slices.assign(n, {});
              out.slices = std::max(out.slices, n);
            },
            [&](std::size_t slice, std::string k, json::Reader& e) -> json::Status {
              std::uint64_t n = 0;
              auto st = e.read_map("a map", [&](std::string, json::Reader& x) -> json::Status {
                auto got = x.read_u64();
                if (!got) return std::unexpected(got.error());
                n = *got;
                return {};
              });
              if (!st) return st;
              slices[slice].emplace_back(std::move(k), n);
              return {};
            });
        if (!taken) return std::unexpected(taken.error());
        for (std::size_t k = 0; k < *taken; ++k)
          out.entries.insert(out.entries.end(), slices[k].begin(), slices[k].end());
        return {};
      });
    });
    if (!st) out.error = st.error().to_string();
    return out;
  };
  auto edited = [&](double share, std::string_view from, std::string_view to) {
    std::string t = text;
    const std::size_t at = t.find(from, static_cast<std::size_t>(static_cast<double>(t.size()) * share));
    return t.replace(at, from.size(), to);
  };
  std::string compact = text;
  std::erase_if(compact, [](char c) { return c == '\n' || c == ' '; });
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"whole", text},
      {"a wrong value late", edited(0.4, "\"v\": 2", "\"v\": -2")},
      {"a missing comma late", edited(0.45, ",\n    \"k", "\n    \"k")},
      {"a string that does not end", edited(0.3, "\"v\"", "\"v")},
      {"cut short", text.substr(0, text.size() / 3)},
      {"compact", compact},
  };
  for (const auto& [name, input] : cases) {
    const Read one = read(input, 1);
    EXPECT_EQ(one.slices, 1u) << name;
    const Read several = read(input, 8);
    EXPECT_TRUE(several == one) << name << ": " << several.error << " / " << one.error;
  }
  const Read whole = read(text, 8);
  EXPECT_GT(whole.slices, 1u);
  EXPECT_EQ(whole.entries.size(), 30000u);
  EXPECT_TRUE(whole.error.empty());
  EXPECT_EQ(read(compact, 8).slices, 1u);
  EXPECT_FALSE(read(text.substr(0, text.size() / 3), 8).error.empty());
}

}  // namespace
