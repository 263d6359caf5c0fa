#include "qv/backend/shared/tray_labels.hpp"

#include <gtest/gtest.h>

#include "repeat_text.hpp"

#include <string>

#include "qv/platform/json/record.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::backend {
namespace {

TEST(TrayLabels, NormalisingOneText) {
  const std::string seventy = test::repeat("é", 70);
  const std::string two_hundred = test::repeat("x", 200);
  struct Case {
    std::string text;
    std::size_t max;
    std::string expected;  // empty: refused
  } cases[] = {
      {"  Open\n the   window\t", 64, "Open the window"},
      {seventy, 64, test::repeat("é", 63) + "\u2026"},
      {test::repeat("é", 64), 64, test::repeat("é", 64)},
      {two_hundred, 200, two_hundred},
      {two_hundred + "y", 200, test::repeat("x", 199) + "\u2026"},
      {" \t ", 64, ""},
      {"\u3000\u2028", 64, ""},  // ideographic space and line separator are white space too
  };
  for (const auto& c : cases) {
    auto out = normalize_tray_text(c.text, c.max, "open");
    if (c.expected.empty()) {
      ASSERT_FALSE(out) << c.text;
      EXPECT_EQ(out.error(), (AppError{ErrorCode::Validation, "The tray text `open` is empty.", std::nullopt}));
    } else {
      ASSERT_TRUE(out) << c.text;
      EXPECT_EQ(*out, c.expected);
      EXPECT_LE(platform::count_scalars(*out), c.max);
    }
  }
}

TEST(TrayLabels, ValidationNamesTheFirstEmptyTextInItsOrder) {
  auto labels = default_tray_labels();
  labels.restoring = " ";
  labels.quit = "\t";
  auto out = validate_tray_labels(labels);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message, "The tray text `quit` is empty.");

  labels = default_tray_labels();
  labels.open = " \t";
  EXPECT_EQ(validate_tray_labels(labels).error().message, "The tray text `open` is empty.");
}

TEST(TrayLabels, ValidationClipsEachTextToItsOwnLimit) {
  auto labels = default_tray_labels();
  labels.play_modded = test::repeat("a", 70);
  labels.playing = test::repeat("b", 200);
  labels.sign_in_to_play = "Sign in\n\nto  play";
  auto out = validate_tray_labels(labels);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->play_modded, test::repeat("a", 63) + "\u2026");
  EXPECT_EQ(out->playing, test::repeat("b", 200));
  EXPECT_EQ(out->sign_in_to_play, "Sign in to play");
  EXPECT_EQ(out->open, "Open Quorvel");
  EXPECT_EQ(validate_tray_labels(default_tray_labels()), default_tray_labels());
}

TEST(TrayLabels, ReadFromThePageWithEveryKeyRequired) {
  const std::string full =
      R"({"open":"Öffnen","playModded":"Mit Mods","playClean":"Ohne Mods","restoreVanilla":"Zurücksetzen",)"
      R"("quit":"Beenden","playing":"Startet…","signInToPlay":"Anmelden","restoring":"Setzt zurück…"})";
  auto read = json::from_text<TrayLabels>(full);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->quit, "Beenden");
  EXPECT_EQ(read->sign_in_to_play, "Anmelden");

  auto missing = json::from_text<TrayLabels>(R"({"open":"a"})");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message.find("missing field `playModded`"), std::string::npos);
}

}  // namespace
}  // namespace qv::backend
