/*
 * Checks the element codec of the directory protocol in both directions. Bodies built by the
 * writer or written as literal bytes go through one helper that keeps every row handed on and the
 * record's final state, so a test can look at either. Hostile bodies, the three length forms, text
 * limits and the row cap are covered, and frames are checked for padding to 8 after the clear
 * length field.
 */
#include "engine/request_protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// last is the record itself after parsing, so it holds the final row's fields and anything after
// the last row end; rows holds copies taken at each zero length byte.
struct Parsed {
  int result = 0;
  ImsReply last;
  std::vector<ImsReply> rows;
};

Parsed Parse(const Bytes& body, size_t maxRows = SIZE_MAX) {
  Parsed p;
  p.result = ParseImsReply(body.data(), body.size(), &p.last, [&](const ImsReply& row) { p.rows.push_back(row); },
                           maxRows);
  return p;
}

// One element in the writer's chosen form. Text(IMS_CITY, "Rio") gives 4, 55, 'R', 'i', 'o': the
// length byte counts the id as well as the three letters.
Bytes Text(uint8_t id, const std::string& text) {
  ImsBodyWriter w;
  w.Text(id, text);
  return w.body();
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(RequestProtocolTest, OneCityRow) {
  const Parsed p = Parse({4, 55, 'R', 'i', 'o', 0});
  EXPECT_EQ(p.result, kImsParseOk);
  ASSERT_EQ(p.rows.size(), 1u);
  EXPECT_EQ(p.rows[0].city, "Rio");
}

TEST(RequestProtocolTest, FieldsCarryOverBetweenRows) {
  // The second row sets only the city, so the user name seen in it is carried over: the record is
  // not reset between rows.
  const Parsed p = Parse(Join({Text(IMS_USERNAME, "ann"), Text(IMS_CITY, "Oslo"), {0}, Text(IMS_CITY, "Bergen"), {0}}));
  ASSERT_EQ(p.rows.size(), 2u);
  EXPECT_EQ(p.rows[0].userName, "ann");
  EXPECT_EQ(p.rows[1].userName, "ann");
  EXPECT_EQ(p.rows[1].city, "Bergen");
}

TEST(RequestProtocolTest, EveryFieldKindRoundTrips) {
  ImsBodyWriter w;
  w.Text(IMS_NUMBER, "1000123");
  w.Text(IMS_FIRSTNAME, "Ann");
  w.Text(IMS_LASTNAME, "Lee");
  w.Byte(IMS_AGEGROUP, 3);
  w.Byte(IMS_GENDER, 2);
  w.U16(IMS_COUNTRY, 0x1234);
  w.Text(IMS_POSTALCODE, "0150");
  // IMS_VALUE19 lands in value18, the field that takes both ids 18 and 19.
  w.U32(IMS_VALUE19, 0xA1B2C3D4);
  w.U32(IMS_REQUESTID, 7);
  // Address and port in network order; 0x2D9B is the port 11675 checked below.
  const uint8_t endpoint[6] = {127, 0, 0, 1, 0x2D, 0x9B};
  w.Bytes(IMS_ENDPOINT9, endpoint, sizeof endpoint);
  w.Bytes(IMS_RAW10, "\x01\x00\x02", 3);
  w.Byte(99, 1);  // unknown: skipped
  const Parsed p = Parse(w.body());
  ASSERT_EQ(p.result, kImsParseOk);
  const ImsReply& r = p.last;
  EXPECT_EQ(r.number, "1000123");
  EXPECT_EQ(r.firstName, "Ann");
  EXPECT_EQ(r.lastName, "Lee");
  EXPECT_EQ(r.ageGroup, 3);
  EXPECT_EQ(r.gender, 2);
  EXPECT_EQ(r.country, 0x1234);
  EXPECT_EQ(r.postalCode, "0150");
  EXPECT_EQ(r.value18, 0xA1B2C3D4u);
  EXPECT_TRUE(r.hasRequestId);
  EXPECT_EQ(r.requestId, 7u);
  EXPECT_EQ(r.endpoint9.sin_addr.s_addr, htonl(0x7F000001));
  EXPECT_EQ(r.endpoint9.sin_port, htons(11675));
  EXPECT_EQ(r.raw10, (Bytes{1, 0, 2}));
}

TEST(RequestProtocolTest, TextsAreCutAtZeroAndAtTheirLimit) {
  // Three limits. The user name keeps 20 of 30 bytes, and the city stops at the embedded zero. The
  // last name's limit of 100 falls inside the two-byte character after 99 letters, so that whole
  // character is dropped.
  const Parsed p = Parse(Join({Text(IMS_USERNAME, std::string(30, 'x')), Text(IMS_CITY, std::string("ab\0cd", 5)),
                               Text(IMS_LASTNAME, std::string(99, 'a') + "\xC3\xA9")}));
  EXPECT_EQ(p.last.userName, std::string(20, 'x'));
  EXPECT_EQ(p.last.city, "ab");
  EXPECT_EQ(p.last.lastName, std::string(99, 'a'));  // no half character
}

TEST(RequestProtocolTest, ElementLengthForms) {
  struct Case {
    const char* name;
    size_t textLength;
    uint8_t firstByte;
  };
  // The first byte counts the id too: 10 letters give 11, and 246 letters give 247, the longest
  // short form. From 247 letters the long form starts at 0xF8. For 1500 letters the counted 1501
  // is 0x5DD, whose high bits 5 show in 0xF8 | 5 = 0xFD. 3000 letters need the 32-bit form.
  const Case cases[] = {
      {"short", 10, 11},
      {"longest short", 246, 247},
      {"first long", 247, 0xF8},
      {"eleven-bit", 1500, 0xFD},
      {"32-bit", 3000, 0xFF},
  };
  for (const Case& c : cases) {
    const Bytes body = Text(IMS_TEXT13, std::string(c.textLength, 'q'));
    EXPECT_EQ(body[0], c.firstByte) << c.name;
    const Parsed p = Parse(body);
    EXPECT_EQ(p.result, kImsParseOk) << c.name;
    // text13 keeps at most 160 bytes, so the two longest cases come back cut.
    EXPECT_EQ(p.last.text13, std::string(std::min<size_t>(c.textLength, 160), 'q')) << c.name;
  }
}

// Replies come from the network: every one of these is refused (or
// stopped) without reading past the body.
TEST(RequestProtocolTest, HostileBodies) {
  struct Case {
    const char* name;
    Bytes body;
    size_t rowsBefore;
  };
  // Even a zero long-form length counts as malformed. In the wrapping case 0xFFFFFFFE plus the
  // bytes already read would overflow 32 bits. The last case hands on two rows, one with the city
  // and one empty, before a length of 9 runs past the end.
  const Case cases[] = {
      {"short length past the end", {5, 55, 'a'}, 0},
      {"long form cut after its first byte", {0xF8}, 0},
      {"long form with header only", {0xF8, 0x05}, 0},
      {"long form zero length", {0xF8, 0x00, 55}, 0},
      {"long form past the end", {0xF8, 0x10, 55, 'a'}, 0},
      {"32-bit length cut", {0xFF, 0xFF, 0, 0, 0}, 0},
      {"32-bit length zero", {0xFF, 0xFF, 0, 0, 0, 0, 55}, 0},
      {"32-bit length that wraps 32 bits", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 55, 'a', 'b'}, 0},
      {"32-bit length past the end", {0xFF, 0xFF, 0, 0, 0, 9, 55, 'a'}, 0},
      {"rows before a fault stay handed", {2, 55, 'a', 0, 0, 9, 55}, 2},
  };
  for (const Case& c : cases) {
    const Parsed p = Parse(c.body);
    EXPECT_EQ(p.result, kImsParseMalformed) << c.name;
    EXPECT_EQ(p.rows.size(), c.rowsBefore) << c.name;
  }
}

TEST(RequestProtocolTest, ValuesShorterThanTheirFieldLeaveItAlone) {
  // 5, 1, 0, 0, 0, 9 sets value1 to 9, big-endian. A value shorter than its field is not stored:
  // one byte for value2, none for the age group and one byte for the two-byte country leave all
  // three at 0.
  const Parsed p = Parse({5, 1, 0, 0, 0, 9, 2, 2, 7, 1, 51, 2, 53, 1});
  EXPECT_EQ(p.result, kImsParseOk);
  EXPECT_EQ(p.last.value1, 9u);
  EXPECT_EQ(p.last.value2, 0u);
  EXPECT_EQ(p.last.ageGroup, 0);
  EXPECT_EQ(p.last.country, 0);
}

TEST(RequestProtocolTest, RowsStopAtTheCap) {
  Bytes body;
  // Fifty zero bytes are fifty empty rows. With a cap of 7 the rest are ignored and the parse
  // still succeeds.
  for (int i = 0; i < 50; ++i) body.push_back(0);
  const Parsed p = Parse(body, 7);
  EXPECT_EQ(p.result, kImsParseOk);
  EXPECT_EQ(p.rows.size(), 7u);
}

TEST(RequestProtocolTest, FramesArePaddedToEightAfterTheClearLength) {
  // The length field keeps the unpadded 37, and the body after it pads to 40. An empty body pads
  // to nothing.
  std::vector<uint8_t> body(37, 'b');
  const Bytes frame = MakeImsFrame(body);
  ASSERT_EQ(frame.size(), 4u + 40u);
  EXPECT_EQ((Bytes(frame.begin(), frame.begin() + 4)), (Bytes{0, 0, 0, 37}));
  EXPECT_EQ(PaddedImsLength(9), 16u);
  EXPECT_EQ(PaddedImsLength(16), 16u);
  EXPECT_EQ(PaddedImsLength(0), 0u);
}

TEST(RequestProtocolTest, KeysFromHex) {
  ImsKey key{};
  // Hex digits of either case are accepted. A wrong length or a non-hex digit returns false and
  // leaves the earlier key in place, as the last check shows.
  EXPECT_TRUE(ParseImsKey("000102030405060708090a0B0c0D0e0F", &key));
  EXPECT_EQ(key[15], 15);
  EXPECT_FALSE(ParseImsKey("00", &key));
  EXPECT_FALSE(ParseImsKey("zz0102030405060708090a0b0c0d0e0f", &key));
  EXPECT_EQ(key[15], 15);
}

}  // namespace
