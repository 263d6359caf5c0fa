// libFuzzer target for the JSON text parser and the text record reader: any input must give a
// value or an error, never a crash, a hang or a sanitizer report; what parses must write and
// read back equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "qv/platform/json/canonical.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/json/record.hpp"
#include "qv/platform/json/write.hpp"

namespace json = qv::json;

namespace fuzz {

enum class Level { error, warning, info };

struct Inner {
  std::string id;
  std::vector<std::string> builds;
  std::optional<bool> flag;
};

struct Toggle {
  std::string id;
  bool on = false;
};

struct Choice {
  std::string id;
  std::vector<Inner> choices;
};

struct Match {
  std::variant<bool, std::string, std::vector<std::string>> v;
};

json::Status read_json(json::Reader& r, Match& out) {
  return json::read_untagged(r, "Match", [&](const json::JsonValue& held) {
    if (const bool* b = held.as_bool()) {
      out.v = *b;
      return true;
    }
    std::string s;
    if (json::try_read(held, s)) {
      out.v = s;
      return true;
    }
    std::vector<std::string> list;
    if (json::try_read(held, list)) {
      out.v = list;
      return true;
    }
    return false;
  });
}

struct Top {
  std::uint32_t version = 0;
  std::string name;
  std::optional<std::string> url;
  std::vector<Level> levels;
  Inner inner;
  std::map<std::string, std::string> env;
  std::vector<std::variant<Toggle, Choice>> options;
  std::optional<Match> equals;
  std::int64_t offset = 0;
  double ratio = 0;
  std::uint64_t size = 0;
  json::JsonValue any;
  json::Object extra;
};

constexpr std::array<std::string_view, 2> option_kinds{"toggle", "choice"};
constexpr json::TaggedShape option_shape{"internally tagged enum Option", "type", option_kinds};

json::Status read_options(json::Reader& r, std::vector<std::variant<Toggle, Choice>>& out) {
  return r.read_sequence("a sequence", [&](json::Reader& e) -> json::Status {
    std::variant<Toggle, Choice> o;
    if (auto st = json::read_tagged(e, option_shape, o); !st) return st;
    out.push_back(std::move(o));
    return {};
  });
}

}  // namespace fuzz

template <>
struct json::Vocabulary<fuzz::Level> {
  static constexpr std::array<std::string_view, 3> names{"error", "warning", "info"};
};

template <>
struct json::Record<fuzz::Inner> {
  static constexpr std::string_view name = "Inner";
  static constexpr auto fields = std::tuple{
      json::field("id", &fuzz::Inner::id),
      json::field("builds", &fuzz::Inner::builds, json::or_default),
      json::field("flag", &fuzz::Inner::flag),
  };
  static constexpr json::Unknown unknown = json::Unknown::refuse;
};

template <>
struct json::Record<fuzz::Toggle> {
  static constexpr std::string_view name = "Toggle";
  static constexpr auto fields = std::tuple{
      json::field("id", &fuzz::Toggle::id),
      json::field("on", &fuzz::Toggle::on, json::or_default),
  };
};

template <>
struct json::Record<fuzz::Choice> {
  static constexpr std::string_view name = "Choice";
  static constexpr auto fields = std::tuple{
      json::field("id", &fuzz::Choice::id),
      json::field("choices", &fuzz::Choice::choices),
  };
};

template <>
struct json::Record<fuzz::Top> {
  static constexpr std::string_view name = "Top";
  static constexpr auto fields = std::tuple{
      json::field("version", &fuzz::Top::version),
      json::field("name", &fuzz::Top::name),
      json::field("url", &fuzz::Top::url),
      json::field("levels", &fuzz::Top::levels, json::or_default),
      json::field("inner", &fuzz::Top::inner, json::or_default),
      json::field("env", &fuzz::Top::env, json::or_default),
      json::field("options", &fuzz::Top::options, json::or_default, fuzz::read_options),
      json::field("equals", &fuzz::Top::equals),
      json::field("offset", &fuzz::Top::offset, json::or_default),
      json::field("ratio", &fuzz::Top::ratio, json::or_default),
      json::field("size", &fuzz::Top::size, json::or_default),
      json::field("any", &fuzz::Top::any, json::or_default),
  };
  static constexpr auto extra = &fuzz::Top::extra;
};

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  auto parsed = json::parse(text);
  if (parsed) {
    auto again = json::parse(json::to_compact(*parsed));
    if (!again || !(*again == *parsed)) std::abort();
    auto pretty = json::parse(json::to_pretty(*parsed));
    if (!pretty || !(*pretty == *parsed)) std::abort();
    auto canonical = json::parse(json::to_canonical_json(*parsed));
    if (!canonical || !(*canonical == *parsed)) std::abort();
    (void)json::from_value<fuzz::Top>(*parsed);
    (void)json::from_value<fuzz::Inner>(*parsed);
  } else if (parsed.error().message.empty() || !parsed.error().has_position()) {
    std::abort();
  }

  auto top = json::from_text<fuzz::Top>(text);
  if (!top && top.error().message.empty()) std::abort();
  // Whatever the record reader accepts is valid JSON.
  if (top && !parsed) std::abort();
  (void)json::from_text<std::vector<fuzz::Inner>>(text);
  (void)json::from_text<fuzz::Match>(text);
  return 0;
}
