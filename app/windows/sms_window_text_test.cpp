/*
 * Table-driven tests of the text rules that need no Qt: counting and cutting against the limit,
 * encoding in the chosen code page, number plausibility with the byte limit, and rewriting the
 * server's notice.
 */
#include "app/windows/sms_window_text.h"

#include <gtest/gtest.h>

namespace {

TEST(SmsWindowTextTest, CountsAndCutsAgainstTheLimit) {
  struct Case {
    const char* name;
    std::string text;
    int limit;
    std::string kept;
    int remaining;
    int codePage;
  };
  const Case cases[] = {
      {"170 letters to a mobile", std::string(170, 'a'), 160, std::string(160, 'a'), 0, 1252},
      {"400 to a subscriber", std::string(400, 'a'), 400, std::string(400, 'a'), 0, 1252},
      {"room left", "hello", 160, "hello", 155, 1252},
      {"euro is one byte in 1252", "\xE2\x82\xAC", 160, "\xE2\x82\xAC", 159, 1252},
      {"latin-1 letters stay single bytes", "caf\xC3\xA9", 160, "caf\xC3\xA9", 156, 1252},
      {"cyrillic switches to utf-8", "abc\xD1\x88", 160, "abc\xD1\x88", 155, 65001},
      {"a line break is two bytes", "ab\ncd", 160, "ab\ncd", 154, 1252},
      {"a cut never splits a line break", "ab\nc", 3, "ab", 1, 1252},
      {"a cut never splits a character", "abcd\xD1\x88", 5, "abcd", 1, 65001},
      {"carriage returns are not counted twice", "ab\r\ncd", 160, "ab\ncd", 154, 1252},
  };
  for (const Case& c : cases) {
    const SmsCount count = CountSms(c.text, c.limit);
    EXPECT_EQ(count.text, c.kept) << c.name;
    EXPECT_EQ(count.remaining, c.remaining) << c.name;
    EXPECT_EQ(count.codePage, c.codePage) << c.name;
    // The expected cut is derived: the kept text is shorter and the input holds no CR. Removing CR
    // also shortens "ab\r\ncd" to 5 bytes from 6 without any cut.
    EXPECT_EQ(count.cut, c.kept.size() < c.text.size() && c.text.find('\r') == std::string::npos) << c.name;
  }
}

TEST(SmsWindowTextTest, EncodesInTheCodePageTheCounterChose) {
  // The LF becomes CR LF, and each of the two multi-byte characters becomes a single byte.
  EXPECT_EQ(EncodeSms("caf\xC3\xA9 \xE2\x82\xAC\nx").bytes, "caf\xE9 \x80\r\nx");
  EXPECT_EQ(EncodeSms("caf\xC3\xA9").codePage, 1252);
  EXPECT_EQ(EncodeSms("\xD1\x88").bytes, "\xD1\x88");
  EXPECT_EQ(EncodeSms("\xD1\x88").codePage, 65001);
}

TEST(SmsWindowTextTest, NumbersAndLimits) {
  struct Case {
    const char* number;
    bool plausible;
    int limit;
  };
  // "+123456" has only 6 digits and is refused; "bob" passes as a name; the empty number is
  // refused but still gets the subscriber limit of 400.
  const Case cases[] = {
      {"12345", false, 400},     {"1234567", true, 400},   {"+123456", false, 160},
      {"+4915112345678", true, 160}, {"#1234567", true, 160}, {"bob", true, 400},
      {"271-555-0002", true, 400}, {"", false, 400},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsPlausibleSmsNumber(c.number), c.plausible) << c.number;
    EXPECT_EQ(SmsByteLimit(c.number), c.limit) << c.number;
  }
}

TEST(SmsWindowTextTest, ServerNoticeOfAnInvalidNumberIsShownInTheLanguage) {
  const std::string notice = "The message could not be delivered, because the number +49123 is not valid";
  EXPECT_EQ(ShownSmsText("Korvo server", notice, "Nummer %s ist falsch"), "Nummer +49123 ist falsch");
  // Another sender leaves even a matching notice unchanged.
  EXPECT_EQ(ShownSmsText("Mallory", notice, "Nummer %s ist falsch"), notice);
  EXPECT_EQ(ShownSmsText("Korvo server", "Hello", "Nummer %s ist falsch"), "Hello");
}

}  // namespace
