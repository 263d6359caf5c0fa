#include "qv/game/larp_schema.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "detail/larp_schema_text.hpp"
#include "qv/platform/json/record.hpp"
#include "qv/platform/panic.hpp"
#include "qv/platform/unicode.hpp"

template <>
struct qv::json::Vocabulary<qv::game::LarpConfigFile> {
    static constexpr std::array<std::string_view, 3> names{"options", "settings", "controls"};
};

template <>
struct qv::json::Record<qv::game::Field> {
    using F = qv::game::Field;
    static constexpr std::string_view name = "Field";
    static constexpr auto fields = std::tuple{
        json::field("file", &F::file, json::required),       json::field("section", &F::section, json::required),
        json::field("key", &F::key, json::required),         json::field("value", &F::value, json::required),
        json::field("choices", &F::choices, json::required), json::field("restart", &F::restart, json::required),
        json::field("min", &F::min),                         json::field("max", &F::max),
    };
};

namespace qv::game {

std::string_view larp_config_file_text(LarpConfigFile file) {
    return json::name_of(file);
}

std::string larp_setting_name(std::string_view section, std::string_view key) {
    return section.empty() ? std::string(key) : fmt::format("{}.{}", section, key);
}

std::string larp_setting_name(const Field& field) { return larp_setting_name(field.section, field.key); }

std::vector<Field> load_larp_schema() {
    auto fields = json::from_text<std::vector<Field>>(detail::larp_schema_text());
    // The text is part of the program: one that does not read is a defect of the build.
    if (!fields) platform::panic(fmt::format("embedded LARP configuration schema: {}", fields.error().to_string()));
    return std::move(*fields);
}

std::vector<Field> larp_fields_for_variant(bool larp_nerr) {
    std::vector<Field> schema = load_larp_schema();
    if (!larp_nerr) return schema;
    static constexpr std::string_view kDropped[] = {"language", "hud_scale", "nvapi_cvv", "resolution", "hud_placement"};
    std::vector<Field> out;
    for (auto& field : schema) {
        if (field.file == LarpConfigFile::Options) continue;
        if (field.file == LarpConfigFile::Settings &&
            (field.section == "layer" || std::find(std::begin(kDropped), std::end(kDropped), field.key) != std::end(kDropped))) {
            continue;
        }
        if (field.file == LarpConfigFile::Settings) {
            if (field.key == "gamma") {
                field.choices = {"default"};
                for (int i = 0; i <= 30; ++i) field.choices.push_back(std::to_string(i));
            } else if (field.key == "upscaler") {
                field.choices = {"default", "off", "dlss", "dlss-rr", "fsr"};
            } else if (field.key == "frame_rate") {
                field.choices = {"default", "30", "40", "60"};
            } else if (field.key == "upscaler_mode") {
                field.choices = {"default", "quality", "balanced", "performance", "ultra performance"};
            } else if (field.key == "frame_generator") {
                field.choices = {"default", "dlss", "fsr", "skodar"};
            } else if (field.key == "frame_generation") {
                field.choices = {"default", "off", "2x", "3x", "4x", "5x", "6x"};
            }
        }
        out.push_back(std::move(field));
    }
    for (const char* key : {"dlss_mfg_unlock", "mfg_unlocker"}) {
        out.push_back(Field{LarpConfigFile::Settings, "picture", key, "default", {"default", "off", "on"}, true,
                            std::nullopt, std::nullopt});
    }
    return out;
}

std::expected<void, IoError> check_larp_value(const Field& field, std::string_view value) {
    auto refuse = [](std::string text) { return std::unexpected(IoError::invalid_input(std::move(text))); };
    if (value.empty() || value.size() > 512) {
        return refuse(fmt::format("Invalid value for {}", field.key));
    }
    for (std::size_t pos = 0; pos < value.size();) {
        const char32_t c = platform::decode_utf8(value, pos);
        if (c <= 31 || (c >= 127 && c <= 159) || c == U'#' || c == U';') {
            return refuse(fmt::format("Invalid value for {}", field.key));
        }
    }
    if (!field.choices.empty() && std::find(field.choices.begin(), field.choices.end(), value) == field.choices.end()) {
        return refuse(fmt::format("Unsupported value for {}", field.key));
    }
    if (field.key == "stream_budget" && value != "default") {
        std::uint64_t mb = 0;
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), mb);
        const bool digits = std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (!digits || ec != std::errc() || end != value.data() + value.size() || mb < 1 || mb > 9'999'999) {
            return refuse("Streaming budget must be default or a positive MB value.");
        }
    }
    if (field.key == "sensitivity" || (field.min && value != "default")) {
        std::string_view number = value;
        if (number.starts_with('+')) number.remove_prefix(1);
        double parsed = 0;
        const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), parsed);
        if (number.empty() || number.front() == '+' || end != number.data() + number.size() ||
            (ec != std::errc() && ec != std::errc::result_out_of_range)) {
            return refuse("Expected a number");
        }
        const double lo = field.min.value_or(0.01);
        const double hi = field.max.value_or(100.0);
        if (ec == std::errc::result_out_of_range || !std::isfinite(parsed) || parsed < lo || parsed > hi) {
            return refuse("Number outside the supported range");
        }
    }
    if (field.file == LarpConfigFile::Controls && field.choices.empty() && field.key != "sensitivity") {
        const bool ok = value.size() <= 32 && std::all_of(value.begin(), value.end(), [](char c) {
                            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                   c == '+' || c == '-' || c == '_';
                        });
        if (!ok) return refuse("Unsupported control key name");
    }
    return {};
}

}  // namespace qv::game
