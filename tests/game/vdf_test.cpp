#include "qv/game/vdf.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qv::game {
namespace {

VdfValue parse_ok(std::string_view text) {
    auto r = parse_vdf(text);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().text());
    return r ? *r : VdfValue{};
}

TEST(Vdf, EmptyAndFillerOnlyGiveEmptyRoot) {
    for (const char* text : {"", "  \t\r\n", "// only a comment", "[$WIN32] // x\n[cond]"}) {
        const auto root = parse_ok(text);
        EXPECT_TRUE(root.is_object());
        EXPECT_TRUE(root.entries().empty()) << text;
    }
}

TEST(Vdf, QuotedAndUnquotedTokens) {
    auto root = parse_ok("\"a\" \"b\"");
    ASSERT_EQ(root.entries().size(), 1u);
    EXPECT_EQ(root.entries()[0].key, "a");
    EXPECT_EQ(root.entries()[0].value.text(), "b");

    root = parse_ok("a{b c}");
    ASSERT_EQ(root.entries().size(), 1u);
    const auto& a = root.entries()[0].value;
    ASSERT_TRUE(a.is_object());
    ASSERT_EQ(a.entries().size(), 1u);
    EXPECT_EQ(a.entries()[0].key, "b");
    EXPECT_EQ(a.entries()[0].value.text(), "c");

    root = parse_ok("a//b[c] x");
    EXPECT_EQ(root.entries()[0].key, "a//b[c]");
}

TEST(Vdf, EscapesAndComments) {
    auto root = parse_ok(R"("p" "C:\\Games" "q" "a\qb" "n" "x\ny\tz\"")");
    EXPECT_EQ(root.find("p")->text(), "C:\\Games");
    EXPECT_EQ(root.find("q")->text(), "a\\qb");
    EXPECT_EQ(root.find("n")->text(), "x\ny\tz\"");
    for (const char* text : {"\"a\" \"b\" // note", "\"a\" [$WIN32] \"b\""}) {
        root = parse_ok(text);
        ASSERT_EQ(root.entries().size(), 1u) << text;
        EXPECT_EQ(root.find("A")->text(), "b");
    }
}

TEST(Vdf, DuplicateKeysKeptInOrderAndInvalidUtf8Replaced) {
    const auto root = parse_ok("k 1 K 2 k 3 \"x\" \"\xFF\xFE\"");
    ASSERT_EQ(root.entries().size(), 4u);
    EXPECT_EQ(root.entries()[1].key, "K");
    EXPECT_EQ(root.entries()[2].value.text(), "3");
    EXPECT_EQ(root.find("k")->text(), "1");
    EXPECT_EQ(root.find("x")->text(), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Vdf, ErrorsWithOffsets) {
    struct Case {
        std::string text;
        const char* message;
        std::size_t offset;
    };
    const Case cases[] = {
        {"\"a\" \"b\" \"c\"", "key without value", 11},
        {"\"a\" }", "key without value", 5},
        {"{", "object without key", 1},
        {"}", "unbalanced '}'", 1},
        {"\"a\" {", "unclosed '{'", 5},
        {"\xEF\xBB\xBF\"a\" {", "unclosed '{'", 5},
        {"\"a", "unterminated string", 2},
        {"\"a\\", "unterminated escape", 3},
        {"a", "key without value", 1},
    };
    for (const auto& c : cases) {
        const auto r = parse_vdf(c.text);
        ASSERT_FALSE(r.has_value()) << c.text;
        EXPECT_EQ(r.error().message, c.message) << c.text;
        EXPECT_EQ(r.error().offset, c.offset) << c.text;
    }
    EXPECT_EQ(parse_vdf("\"a\" }").error().text(), "invalid VDF at byte 5: key without value");
}

TEST(Vdf, NestingLimit) {
    std::string ok;
    for (int i = 0; i < 64; ++i) ok += "k{";
    for (int i = 0; i < 64; ++i) ok += "}";
    EXPECT_TRUE(parse_vdf(ok).has_value());

    std::string deep;
    for (int i = 0; i < 65; ++i) deep += "k{";
    const auto r = parse_vdf(deep);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "nesting too deep");
    EXPECT_EQ(r.error().offset, deep.size());
}

}  // namespace
}  // namespace qv::game
