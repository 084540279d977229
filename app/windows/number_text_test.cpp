// The written forms of numbers: typing into the field, display dashes, the
// stored standard form and the clean-up before dialling.

#include "app/windows/number_text.h"

#include <gtest/gtest.h>

namespace {

// '+35312345678' breaks after four characters because its first two digits are not on the
// two-digit list. '0123' shows that a single character after the prefix still gets a dash.
TEST(NumberTextTest, DisplayDashes) {
  const struct {
    const char* typed;
    const char* shown;
  } cases[] = {
      {"0123456789", "012-345-6789"},   {"+41791234567", "+41-791-234567"}, {"0123456", "012-3456"},
      {"+12125550101", "+1-212-5550101"}, {"+35312345678", "+353-123-45678"}, {"01234", "012-34"},
      {"012", "012"},                   {"012-34-56789", "012-345-6789"},   {"123-ABC", "123-ABC"},
      {"alice", "alice"},               {"+4179", "+41-79"},                {"0123", "012-3"},
  };
  for (const auto& c : cases) EXPECT_EQ(DisplayNumber(c.typed), c.shown) << c.typed;
}

// The changed column is what FormatNumberText returns, so text already in its standard form and a
// name must both report 0.
TEST(NumberTextTest, StandardFormOfStoredNumbers) {
  const struct {
    const char* text;
    const char* formatted;
    int changed;
  } cases[] = {
      {"2715550101", "271-555-0101", 1},
      {"271-555-0101", "271-555-0101", 0},
      {"ko2715550101", "271-555-0101", 1},
      {"+41791234567", "+41-791-234567", 1},
      {"Bob", "Bob", 0},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(FormatNumberText(&text), c.changed) << c.text;
    EXPECT_EQ(text, c.formatted) << c.text;
  }
}

// 'ko' alone and 'Kofi' show that the prefix is dropped only before dial text.
TEST(NumberTextTest, DialledForm) {
  const struct {
    const char* typed;
    const char* dialled;
  } cases[] = {
      {"Ko123-456", "123456"}, {"kO2715550002", "2715550002"}, {"123-ABC", "123-ABC"},
      {"+41-79-123", "+4179123"}, {"Kofi", "Kofi"},            {"ko", "ko"},
  };
  for (const auto& c : cases) EXPECT_EQ(DialableNumber(c.typed), c.dialled) << c.typed;
}

TEST(NumberTextTest, FieldHoldsThirtyBytesOfUtf8) {
  // Starts one byte under kNumberFieldBytes, so the two-byte character fails and a one-byte digit
  // fills the field exactly.
  std::string field(29, '1');
  EXPECT_FALSE(TypeIntoNumberField(&field, U'\u00e9'));  // two bytes do not fit in one
  EXPECT_TRUE(TypeIntoNumberField(&field, U'2'));
  EXPECT_EQ(field.size(), 30u);
  EXPECT_FALSE(TypeIntoNumberField(&field, U'3'));

  std::string named = "Ren";
  EXPECT_TRUE(TypeIntoNumberField(&named, U'\u00e9'));
  EXPECT_TRUE(TypeIntoNumberField(&named, U'\u20ac'));
  // The expected bytes are the UTF-8 forms of é and the euro sign, appended one after the other.
  EXPECT_EQ(named, "Ren\xc3\xa9\xe2\x82\xac");
  EXPECT_TRUE(EraseLastCharacter(&named));  // the whole euro sign
  EXPECT_EQ(named, "Ren\xc3\xa9");
  EXPECT_TRUE(EraseLastCharacter(&named));
  EXPECT_EQ(named, "Ren");

  std::string control;
  EXPECT_FALSE(TypeIntoNumberField(&control, U'\n'));
  EXPECT_FALSE(TypeIntoNumberField(&control, U'\x7f'));
  EXPECT_TRUE(control.empty());
  // Erasing from an empty field reports false.
  EXPECT_FALSE(EraseLastCharacter(&control));
}

TEST(NumberTextTest, ZeroKeyGivesPlusThenZero) {
  std::string field;
  EXPECT_TRUE(PressZeroKey(&field));
  EXPECT_EQ(field, "+");
  // The second press replaces the lone '+' instead of appending to it.
  EXPECT_TRUE(PressZeroKey(&field));
  EXPECT_EQ(field, "0");
  EXPECT_TRUE(PressZeroKey(&field));
  EXPECT_EQ(field, "00");
}

TEST(NumberTextTest, FieldFormattingKeepsTheCaret) {
  // Typing at the end keeps the caret at the end.
  NumberFieldEdit e = FormatNumberField("2715550101", 10, false);
  EXPECT_TRUE(e.changed);
  EXPECT_EQ(e.text, "271-555-0101");
  EXPECT_EQ(e.caret, 12);
  // Strict mode drops what cannot be dialled.
  e = FormatNumberField("27a1", 4, true);
  EXPECT_EQ(e.text, "271");
  // Unchanged text keeps the caret.
  e = FormatNumberField("Bob", 1, false);
  EXPECT_FALSE(e.changed);
  EXPECT_EQ(e.caret, 1);
}

}  // namespace
