/*
 * Unit tests for the RTF reader, writer and escaper declared in rtf_text.h. Read runs ReadRtf and
 * records a failure without stopping the test. Format and Colored build the expected RtfCharFormat
 * values, which are compared with the defaulted operator==. The tests feed templates, character
 * cases, limits and hostile numbers to the reader. They also check that written documents read
 * back unchanged, that CompressRtf shortens them, and that RtfEscape output stays literal inside
 * templates.
 */
#include "engine/rtf_text.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/rtf_tokens.h"

namespace {

// EXPECT rather than ASSERT because gtest's ASSERT needs a void function; a failed read returns an
// empty document, and the callers' size assertions then stop the test.
RtfDocument Read(std::string_view rtf) {
  RtfDocument doc;
  EXPECT_EQ(ReadRtf(rtf, &doc), kRtfRead) << rtf;
  return doc;
}

// Fields not set here keep their defaults, so hasColor stays false and the result matches only an
// uncoloured run.
RtfCharFormat Format(const char* face, int halfPoints, bool bold = false, bool italic = false, bool underline = false) {
  RtfCharFormat f;
  f.face = face;
  f.halfPoints = halfPoints;
  f.bold = bold;
  f.italic = italic;
  f.underline = underline;
  return f;
}

// Takes the format by value so it can wrap a Format(...) call directly.
RtfCharFormat Colored(RtfCharFormat f, uint8_t r, uint8_t g, uint8_t b) {
  f.hasColor = true;
  f.red = r;
  f.green = g;
  f.blue = b;
  return f;
}

// The three chat templates as the string table has them, filled in.
constexpr const char* kConnected =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}}\n"
    "{\\colortbl ;\\red255\\green0\\blue0;}\n\\viewkind4\\uc1\\pard\\cf1\\i\\f0\\fs20 Connected\\cf0\\par\n}\n";
// Here \qr is expected to give kRight and \rtlpar rightToLeft, while code page 65001 and charset
// 177 leave the run plain Tahoma italic.
constexpr const char* kWroteRtl =
    "{\\rtf1\\ansi\\ansicpg65001\\deff0\\deflang1033{\\fonttbl{\\f0\\fswiss\\fcharset177 Tahoma;}}\n"
    "\\viewkind4\\uc1\\pard\\rtlpar\\rtlch\\qr\\i\\f0\\fs16 Bob wrote:\\par\n}\n";

// In kConnected the colour table starts with an empty entry, so \cf1 names the first listed
// colour, 255,0,0; \fs20 is 20 half-points, that is 10 points.
TEST(RtfTextTest, ReadsTheChatTemplates) {
  const RtfDocument connected = Read(kConnected);
  ASSERT_EQ(connected.paragraphs.size(), 1u);
  ASSERT_EQ(connected.paragraphs[0].runs.size(), 1u);
  EXPECT_EQ(connected.paragraphs[0].runs[0].text, "Connected");
  EXPECT_EQ(connected.paragraphs[0].runs[0].format, Colored(Format("Arial", 20, false, true), 255, 0, 0));
  EXPECT_EQ(connected.paragraphs[0].align, RtfAlign::kLeft);

  const RtfDocument wrote = Read(kWroteRtl);
  ASSERT_EQ(wrote.paragraphs.size(), 1u);
  EXPECT_TRUE(wrote.paragraphs[0].rightToLeft);
  EXPECT_EQ(wrote.paragraphs[0].align, RtfAlign::kRight);
  ASSERT_EQ(wrote.paragraphs[0].runs.size(), 1u);
  EXPECT_EQ(wrote.paragraphs[0].runs[0].text, "Bob wrote:");
  EXPECT_EQ(wrote.paragraphs[0].runs[0].format, Format("Tahoma", 16, false, true));
}

TEST(RtfTextTest, ReadsCharactersAndFormatting) {
  struct Case {
    const char* name;
    std::string rtf;
    std::string text;
  };
  const Case cases[] = {
      {"cp1252 hex", "{\\rtf1\\ansi\\ansicpg1252 caf\\'e9 \\'80}", "caf\xC3\xA9 \xE2\x82\xAC"},
      {"utf-8 bytes", "{\\rtf1\\ansi\\ansicpg65001 J\xC3\xBCrgen}", "J\xC3\xBCrgen"},
      {"broken utf-8", "{\\rtf1\\ansi\\ansicpg65001 a\xC3z}", "a\xEF\xBF\xBDz"},
      {"unicode with skip", "{\\rtf1\\uc1 \\u1488?\\u-4064?x}", "\xD7\x90\xEF\x80\xA0x"},
      {"surrogate pair", "{\\rtf1\\uc1\\u-10179?\\u-8704?}", "\xF0\x9F\x98\x80"},
      {"lone low surrogate", "{\\rtf1\\u-8576?}", "\xEF\xBF\xBD"},
      {"escaped syntax", "{\\rtf1 a\\\\b\\{c\\}}", "a\\b{c}"},
      {"line and tab", "{\\rtf1 a\\line b\\tab c}", "a\nb\tc"},
      {"paragraphs", "{\\rtf1 one\\par two\\par}", "one\ntwo"},
      {"rtf line ends are not text", "{\\rtf1 a\r\nb}", "ab"},
      {"picture skipped", "{\\rtf1 a{\\pict\\pngblip 89504e47}b}", "ab"},
      {"object skipped", "{\\rtf1 a{\\object\\objemb{\\*\\objdata 0102}{\\result x}}b}", "ab"},
      {"field skipped", "{\\rtf1 a{\\field{\\*\\fldinst HYPERLINK \"file:///etc/passwd\"}{\\fldrslt click}}b}", "ab"},
      {"starred destination", "{\\rtf1 a{\\*\\generator Writer;}b}", "ab"},
      {"unknown words", "{\\rtf1\\viewkind4\\lang1037\\nowidctlpar hi}", "hi"},
      {"text after the document", "{\\rtf1 in}out", "in"},
      {"unclosed document", "{\\rtf1 open", "open"},
      {"cut hex", "{\\rtf1 a\\'e", "a"},
  };
  for (const Case& c : cases) {
    RtfDocument doc;
    ASSERT_EQ(ReadRtf(c.rtf, &doc), kRtfRead) << c.name;
    EXPECT_EQ(doc.PlainText(), c.text) << c.name;
  }
}

TEST(RtfTextTest, RefusesWhatIsNotBoundedRtf) {
  RtfDocument doc;
  EXPECT_EQ(ReadRtf("plain words", &doc), kRtfNotRtf);
  EXPECT_EQ(ReadRtf("", &doc), kRtfNotRtf);
  // Seven prefix bytes plus kRtfMaxBytes of filler are already over the limit before the closing
  // brace.
  EXPECT_EQ(ReadRtf("{\\rtf1 " + std::string(kRtfMaxBytes, 'x') + "}", &doc), kRtfTooLarge);
  // The outer group plus 32 opened ones nest 33 deep, one beyond kRtfMaxDepth; with 31 opened it
  // is exactly 32 and still read.
  EXPECT_EQ(ReadRtf("{\\rtf1 " + std::string(kRtfMaxDepth, '{') + "x}", &doc), kRtfTooDeep);
  // Every call above failed, so this checks that a failed read leaves the document empty.
  EXPECT_TRUE(doc.paragraphs.empty());
  // Just inside the depth limit is read.
  EXPECT_EQ(ReadRtf("{\\rtf1 " + std::string(kRtfMaxDepth - 1, '{') + "x}", &doc), kRtfRead);
}

TEST(RtfTextTest, HostileValuesStayBounded) {
  const RtfDocument doc = Read(
      "{\\rtf1{\\fonttbl{\\f0 A;}{\\f99999999999 B;}}{\\colortbl ;\\red999\\green-5\\blue7;}"
      "\\f99999999999\\fs99999\\cf1 x\\cf77 y\\u99999999?z}");
  ASSERT_EQ(doc.paragraphs.size(), 1u);
  const auto& runs = doc.paragraphs[0].runs;
  // At least two runs are needed, since \cf77 changes the format between x and y.
  ASSERT_GE(runs.size(), 2u);
  // Out-of-range values are clamped rather than refused: \fs99999 to 144 half-points, \red999 to
  // 255 and \green-5 to 0.
  EXPECT_EQ(runs[0].format.halfPoints, kRtfMaxHalfPoints);
  EXPECT_EQ(runs[0].format.red, 255);
  EXPECT_EQ(runs[0].format.green, 0);
  EXPECT_FALSE(runs[1].format.hasColor);  // an index beyond the table
  EXPECT_LE(doc.PlainText().size(), 16u);
}

TEST(RtfTextTest, WrittenDocumentsReadBackTheSame) {
  RtfDocument doc;
  RtfParagraph first;
  first.runs = {{"Hello ", Format("Tahoma", 16)},
                {"bold", Format("Tahoma", 16, true)},
                {" and ", Format("Tahoma", 16)},
                {"red italic", Colored(Format("Arial", 24, false, true), 200, 10, 10)},
                {" under", Format("Courier New", 20, false, false, true)}};
  RtfParagraph second;
  second.align = RtfAlign::kCenter;
  second.runs = {{"caf\xC3\xA9 \xE2\x82\xAC \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xF0\x9F\x98\x80", Format("Tahoma", 16)}};
  RtfParagraph third;
  third.align = RtfAlign::kRight;
  third.rightToLeft = true;
  third.runs = {{"a\\b{c}\nline\ttab", Colored(Format("Times New Roman", 16), 0, 128, 0)}};
  RtfParagraph empty;
  // The empty paragraph sits between others to check that it survives as its own paragraph. The
  // third run holds a backslash, braces, a line break and a tab, which the writer must escape and
  // the reader turn back.
  doc.paragraphs = {first, second, empty, third};

  const std::string rtf = WriteRtf(doc);
  const RtfDocument back = Read(rtf);
  ASSERT_EQ(back.paragraphs.size(), doc.paragraphs.size()) << rtf;
  for (size_t p = 0; p < doc.paragraphs.size(); ++p) {
    EXPECT_EQ(back.paragraphs[p].align, doc.paragraphs[p].align) << p;
    EXPECT_EQ(back.paragraphs[p].rightToLeft, doc.paragraphs[p].rightToLeft) << p;
    ASSERT_EQ(back.paragraphs[p].runs.size(), doc.paragraphs[p].runs.size()) << p << rtf;
    for (size_t r = 0; r < doc.paragraphs[p].runs.size(); ++r) {
      EXPECT_EQ(back.paragraphs[p].runs[r].text, doc.paragraphs[p].runs[r].text) << p << "/" << r;
      EXPECT_EQ(back.paragraphs[p].runs[r].format, doc.paragraphs[p].runs[r].format) << p << "/" << r;
    }
  }
  // The writer's spelling is what the token table shortens: a short
  // formatted line fits one chat text easily.
  std::string compressed;
  // 500 is the compressed limit of one chat text given in rtf_text.h; a positive result and a
  // shorter output are expected.
  EXPECT_GT(CompressRtf(rtf, &compressed, 500), 0);
  EXPECT_LT(compressed.size(), rtf.size());
}

TEST(RtfTextTest, FaceNamesCannotBreakTheFontTable) {
  RtfDocument doc;
  RtfParagraph p;
  p.runs = {{"x", Format("Evil;}{\\pict", 16)}};
  doc.paragraphs = {p};
  const RtfDocument back = Read(WriteRtf(doc));
  ASSERT_EQ(back.paragraphs.size(), 1u);
  ASSERT_EQ(back.paragraphs[0].runs.size(), 1u);
  EXPECT_EQ(back.paragraphs[0].runs[0].text, "x");
  // The writer drops the semicolon, braces and backslash from a face, so the name can neither
  // close its font table entry nor open a destination.
  EXPECT_EQ(back.paragraphs[0].runs[0].format.face, "Evilpict");
}

TEST(RtfTextTest, EscapedNamesStayLiteralInATemplate) {
  struct Case {
    const char* name;
    const char* shown;
  };
  const Case cases[] = {
      {"Bob", "Bob"},
      {"}\\par{\\pict x}", "}\\par{\\pict x}"},
      {"J\xC3\xBCrgen", "J\xC3\xBCrgen"},
      {"\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"},
      {"two\nlines", "two lines"},
  };
  for (const Case& c : cases) {
    const std::string escaped = RtfEscape(c.name);
    for (char ch : escaped) EXPECT_LT(static_cast<unsigned char>(ch), 0x80) << c.name;
    // Whatever code page the template declares.
    for (const char* cp : {"1252", "65001", "1255"}) {
      const std::string rtf = std::string("{\\rtf1\\ansi\\ansicpg") + cp + "\\uc1\\pard\\i " + escaped + " wrote:\\par}";
      const RtfDocument doc = Read(rtf);
      EXPECT_EQ(doc.PlainText(), std::string(c.shown) + " wrote:") << c.name << " " << cp;
    }
  }
}

TEST(RtfTextTest, OtherCodePagesGoThroughTheDecoder) {
  RtfDocument doc;
  // The decoder is handed the raw byte together with the declared code page, so it can map 0xF9 of
  // 1255 and return "?" otherwise.
  const RtfDecoder decoder = [](std::string_view bytes, int codePage) {
    return codePage == 1255 && bytes == "\xF9" ? std::string("\xD7\xA9") : std::string("?");
  };
  ASSERT_EQ(ReadRtf("{\\rtf1\\ansi\\ansicpg1255 \\'f9}", &doc, decoder), kRtfRead);
  EXPECT_EQ(doc.PlainText(), "\xD7\xA9");
  // Without a decoder a byte of code page 1255 becomes "?", as the header states.
  ASSERT_EQ(ReadRtf("{\\rtf1\\ansi\\ansicpg1255 \\'f9}", &doc), kRtfRead);
  EXPECT_EQ(doc.PlainText(), "?");
}

}  // namespace
