#include "qv/game/larp_schema.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace qv::game {
namespace {

const Field& field(const std::vector<Field>& fields, std::string_view key, LarpConfigFile file) {
    auto it = std::find_if(fields.begin(), fields.end(), [&](const Field& f) { return f.key == key && f.file == file; });
    EXPECT_NE(it, fields.end()) << key;
    return *it;
}

std::string check(const Field& f, std::string_view value) {
    auto r = check_larp_value(f, value);
    return r ? "ok" : r.error().text();
}

TEST(LarpSchema, RecordsAndVariant) {
    const auto schema = load_larp_schema();
    ASSERT_EQ(schema.size(), 135u);
    EXPECT_EQ(schema.front(), (Field{LarpConfigFile::Options, "", "frame_rate", "60", {"30", "40", "60"}, true,
                                     std::nullopt, std::nullopt}));
    EXPECT_EQ(schema[22].key, "gamma");
    EXPECT_EQ(schema[22].min, 0.0);
    EXPECT_EQ(schema[22].max, 30.0);
    EXPECT_EQ(std::count_if(schema.begin(), schema.end(), [](const Field& f) { return f.min.has_value(); }), 1);
    EXPECT_EQ(schema[67].key, "lens_flares_screen_res_div_exponent");
    EXPECT_EQ(schema[67].choices, (std::vector<std::string>{"default", "0", "1", "2", "3", "4"}));
    EXPECT_EQ(larp_setting_name(schema[24]), "untested.desired_fps");
    EXPECT_EQ(larp_setting_name(schema.back()), "dpad_right");
    EXPECT_EQ(larp_fields_for_variant(false), schema);

    const auto nerr = larp_fields_for_variant(true);
    ASSERT_EQ(nerr.size(), 129u);
    EXPECT_EQ(std::count_if(nerr.begin(), nerr.end(), [](const Field& f) { return f.file == LarpConfigFile::Settings; }),
              100);
    EXPECT_EQ(std::count_if(nerr.begin(), nerr.end(), [](const Field& f) { return f.file == LarpConfigFile::Controls; }),
              29);
    EXPECT_EQ(nerr[nerr.size() - 2].key, "dlss_mfg_unlock");
    EXPECT_EQ(nerr.back().key, "mfg_unlocker");
    EXPECT_EQ(field(nerr, "gamma", LarpConfigFile::Settings).choices.size(), 32u);
    EXPECT_EQ(field(nerr, "gamma", LarpConfigFile::Settings).max, 30.0);
}

TEST(LarpSchema, ValueChecks) {
    const auto schema = load_larp_schema();
    const auto nerr = larp_fields_for_variant(true);
    const auto& budget = field(schema, "stream_budget", LarpConfigFile::Options);
    const auto& gamma = field(schema, "gamma", LarpConfigFile::Settings);
    const auto& sensitivity = field(schema, "sensitivity", LarpConfigFile::Controls);
    const auto& sprint = field(schema, "sprint", LarpConfigFile::Controls);
    const auto& generation = field(schema, "frame_generation", LarpConfigFile::Settings);
    const auto& language = field(schema, "language", LarpConfigFile::Settings);
    const auto& cache_dir = field(schema, "pipeline_cache_dir", LarpConfigFile::Settings);
    const std::string budget_text = "Streaming budget must be default or a positive MB value.";

    const struct {
        const Field* f;
        std::string value;
        std::string expected;
    } cases[] = {
        {&budget, "", "Invalid value for stream_budget"},
        {&budget, std::string(513, '1'), "Invalid value for stream_budget"},
        {&budget, std::string(512, '1'), budget_text},
        {&budget, "default", "ok"},
        {&budget, "1", "ok"},
        {&budget, "9999999", "ok"},
        {&budget, "0", budget_text},
        {&budget, "10000000", budget_text},
        {&budget, "-5", budget_text},
        {&gamma, "default", "ok"},
        {&gamma, "30", "ok"},
        {&gamma, "31", "Number outside the supported range"},
        {&gamma, "abc", "Expected a number"},
        {&sensitivity, "default", "Expected a number"},
        {&sensitivity, "0.009", "Number outside the supported range"},
        {&sensitivity, "100.5", "Number outside the supported range"},
        {&sensitivity, "0.01", "ok"},
        {&sensitivity, "100", "ok"},
        {&sprint, "SHIFT+F1", "ok"},
        {&sprint, "LEFT SHIFT", "Unsupported control key name"},
        {&sprint, std::string(33, 'A'), "Unsupported control key name"},
        {&language, "en;", "Invalid value for language"},
        {&language, "#en", "Invalid value for language"},
        {&language, "en\x7f", "Invalid value for language"},
        {&language, "xx", "Unsupported value for language"},
        {&generation, "6x", "Unsupported value for frame_generation"},
        {&field(nerr, "frame_generation", LarpConfigFile::Settings), "6x", "ok"},
        // White space at either end is no reason of its own: each rule judges the value as typed.
        {&cache_dir, "D:/Shader Cache", "ok"},
        {&cache_dir, " ", "ok"},
        {&cache_dir, " D:/cache", "ok"},
        {&cache_dir, "D:/cache\xC2\xA0", "ok"},
        {&sensitivity, "1.5 ", "Expected a number"},
        {&gamma, " 5", "Expected a number"},
        {&sprint, " W", "Unsupported control key name"},
        {&budget, "5 ", budget_text},
        {&language, "en ", "Unsupported value for language"},
    };
    for (const auto& c : cases) EXPECT_EQ(check(*c.f, c.value), c.expected) << c.f->key << " = " << c.value.substr(0, 40);
}

}  // namespace
}  // namespace qv::game
