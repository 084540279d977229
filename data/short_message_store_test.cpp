#include "data/short_message_store.h"

#include <gtest/gtest.h>

namespace {

const CivilTime kWhen{2024, 3, 5, 14, 12, 9};

TEST(ShortMessageStore, RecordLayout) {
  EXPECT_EQ("#Time=05/03/2024 14:12:09 2\r\n#Number=2715550101\r\n#Name=Anna\r\n#Codepage=1251\r\n#Text\r\nHi\r\n",
            FormatShortMessageRecord(kWhen, 2, "2715550101", "Anna", 1251, "Hi"));
  EXPECT_EQ("#Time=05/03/2024 14:12:09 0\r\n#Number=1 2\r\n#Name=a  #Text\r\n#Codepage=0\r\n#Text\r\n\r\n",
            FormatShortMessageRecord(kWhen, 0, "1\n2", "a\r\n#Text", 0, ""));
}

TEST(ShortMessageStore, EscapeOnlyWhatCouldStartARecord) {
  const std::pair<const char*, const char*> cases[] = {
      {"#Time=x", "##Time=x"},
      {"a\r\n#Time=x", "a\r\n##Time=x"},
      {"a\n#Time=x\r##Time=y", "a\n##Time=x\r###Time=y"},
      {"a #Time=x", "a #Time=x"},  // not at a line start
      {"#Timex\r\n#Number=1", "#Timex\r\n#Number=1"},
      {"#hashtag\r\n#", "#hashtag\r\n#"},
      {"", ""},
  };
  for (const auto& [text, escaped] : cases) {
    EXPECT_EQ(escaped, EscapeMessageText(text)) << text;
    EXPECT_EQ(text, UnescapeMessageText(escaped)) << text;
  }
}

TEST(ShortMessageStore, FindsRecordsByHeaderAtLineStart) {
  std::string store = FormatShortMessageRecord(kWhen, 0, "111", "A", 1252, "first\r\nline") +
                      FormatShortMessageRecord(kWhen, 1, "111", "B", 65001, "second") +
                      FormatShortMessageRecord(kWhen, 0, "222", "C", 0, "third\r\n");
  struct Case {
    int sequence;
    const char* number;
    int result;
    const char* text;
    const char* kName;
    int codePage;
  };
  const Case cases[] = {
      {0, "111", 0, "first\r\nline", "A", 1252},
      {1, "111", 0, "second", "B", 65001},
      {0, "222", 0, "third\r\n", "C", 0},  // the last record: its own CR LF is not part of the text
      {2, "111", -1, nullptr, nullptr, 0},
      {0, "11", -1, nullptr, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sequence << " " << c.number);
    ShortMessage message;
    ASSERT_EQ(c.result, FindShortMessageRecord(store, ShortMessageHeader(kWhen, c.sequence, c.number), &message));
    if (c.result != 0) continue;
    EXPECT_EQ(c.text, message.text);
    EXPECT_EQ(c.kName, message.kName);
    EXPECT_EQ(c.codePage, message.codePage);
    EXPECT_EQ(c.number, message.number);
  }
}

TEST(ShortMessageStore, HeaderInsideATextIsNotARecord) {
  std::string header = ShortMessageHeader(kWhen, 5, "999");
  // Stored by an older writer that did not escape: the header sits mid-line.
  std::string store = "#Time=05/03/2024 14:12:09 0\r\n#Number=1\r\n#Name=\r\n#Codepage=0\r\n#Text\r\nsee " + header +
                      "#Name=X\r\n#Codepage=0\r\n#Text\r\nforged\r\n";
  ShortMessage message;
  EXPECT_EQ(-1, FindShortMessageRecord(store, header, &message));
}

TEST(ShortMessageStore, OlderAndDamagedRecords) {
  ShortMessage message;
  std::string header = ShortMessageHeader(kWhen, 0, "1");
  // No code page line (older records) and no name line.
  ASSERT_EQ(0, FindShortMessageRecord(header + "#Text\r\nhello", header, &message));
  EXPECT_EQ("hello", message.text);
  EXPECT_EQ(0, message.codePage);
  EXPECT_EQ("", message.kName);
  // A text marker only in the next record does not count.
  EXPECT_EQ(-1, FindShortMessageRecord(header + "#Name=A\r\n" + ShortMessageHeader(kWhen, 1, "1") + "#Text\r\nx",
                                       header, &message));
  EXPECT_EQ(-1, FindShortMessageRecord("", header, &message));
  // A name ending in the text marker does not start the text.
  std::string record = FormatShortMessageRecord(kWhen, 0, "1", "#Text", 0, "body");
  ASSERT_EQ(0, FindShortMessageRecord(record, header, &message));
  EXPECT_EQ("#Text", message.kName);
  EXPECT_EQ("body", message.text);
  EXPECT_EQ(-1, FindShortMessageRecord(header + "#Text\r\n", "#Number=1", &message));
  // A code page too large for an int is held at the largest.
  ASSERT_EQ(0, FindShortMessageRecord(header + "#Codepage=99999999999999\r\n#Text\r\n", header, &message));
  EXPECT_EQ(2147483647, message.codePage);
  EXPECT_EQ("", message.text);
}

}  // namespace
