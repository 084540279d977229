/*
 * Google Test suite for the message codec. Parsed copies bytes into a buffer with one spare byte
 * marked 0xEE, so tests can see whether the parser wrote past the message, and MessageBytes and
 * ValueOf pull builder output back out. A parameterised table covers parser edge cases, and a
 * fixture checks that structural errors keep the elements stored before them. Further tests cover
 * where text terminators land, the size limits and header forms of each writer, a round trip
 * through every writer and field, and MessageTypeName.
 */
#include "engine/messages.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Parses a copy of `bytes` held in a buffer with exactly one spare byte.
struct Parsed {
  // Message bytes followed by the spare byte; record points into this buffer, so both live in the
  // same object.
  Bytes buffer;
  ParsedMessage record;
  int result;

  // The length passed excludes the spare byte, so the parser may write there only a final text
  // terminator.
  explicit Parsed(const Bytes& bytes) : buffer(bytes) {
    buffer.push_back(0xEE);  // the spare byte, marked to see whether it is used
    result = ParseMessage(buffer.data(), static_cast<uint32_t>(bytes.size()), &record);
  }
};

// Copies only the part of the builder's buffer that has been written.
Bytes MessageBytes(const SignalMessage& m) { return Bytes(m.Data(), m.Data() + m.MessageLength()); }

// The value bytes of the only element of a message begun with a type byte.
Bytes ValueOf(const SignalMessage& m, size_t headerSize) {
  // Skips the type byte and the element header; headerSize is 2 for the short form.
  return Bytes(m.Data() + 1 + headerSize, m.Data() + m.MessageLength());
}

// Relies on texts never being null; the copy stops at the terminator the parser wrote.
std::string Text(const ParsedMessage& r, TextSlot slot) { return r.texts[slot]; }

// Checks the values ClearRecord sets: 255 and 271 as markers for absence, cleared flags and
// counts, and every text pointing at an empty string.
void ExpectEmptyRecord(const ParsedMessage& r) {
  EXPECT_EQ(r.bearer, 255);
  EXPECT_EQ(r.requestId, 271u);
  EXPECT_EQ(r.idPresent, 0);
  EXPECT_EQ(r.sessionPresent, 0);
  EXPECT_EQ(r.listCount, 0);
  EXPECT_EQ(r.raw58, nullptr);
  for (const char* text : r.texts) {
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "");
  }
}

// ---- Parser edge cases -----------------------------------------------------

struct ParseCase {
  // Becomes the generated test's name, so each name must be unique and a valid identifier.
  const char* name;
  Bytes bytes;
  int result;
  // Runs after the common checks on result, message and length.
  std::function<void(const ParsedMessage&)> check;
};

class MessageParse : public testing::TestWithParam<ParseCase> {};

TEST_P(MessageParse, ParsesAsExpected) {
  const ParseCase& c = GetParam();
  Parsed p(c.bytes);
  EXPECT_EQ(p.result, c.result);
  // The record must point at the buffer that was passed in and keep the length without the spare
  // byte.
  EXPECT_EQ(p.record.message, p.buffer.data());
  EXPECT_EQ(p.record.length, c.bytes.size());
  c.check(p.record);
}

// 40 characters cycling through the alphabet, more than the 30 kept for IE_CALLING.
std::string Calling40() {
  std::string s;
  for (int i = 0; i < 40; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}

// Builds a short-form text element [size + 1][id][text] with no terminator; only texts up to 246
// characters fit the one-byte length.
Bytes TextElement(uint8_t id, const std::string& text) {
  Bytes b(text.size() + 2);
  b[0] = static_cast<uint8_t>(text.size() + 1);
  b[1] = id;
  std::copy(text.begin(), text.end(), b.begin() + 2);
  return b;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Each row gives a message, the expected return code and checks on the record; rows that expect -1
// still check what was stored before the error.
const ParseCase kParseCases[] = {
    {"EmptyMessage", {}, 0, ExpectEmptyRecord},
    {"TypeByteOnly", {MSG_SETUP}, 0, ExpectEmptyRecord},
    {"TwoBytes", {MSG_SETUP, 2}, -1, ExpectEmptyRecord},
    {"ResultClassOnly", {MSG_SETUPREPLY, 2, IE_RESULT, 1}, 0,
     [](const ParsedMessage& r) {
       // The one-byte value sets only the class; the cause keeps its cleared 0.
       EXPECT_EQ(r.result[RESULT_CLASS], 1);
       EXPECT_EQ(r.result[RESULT_CAUSE], 0);
     }},
    {"ResultAndModeRoleFlag",
     {MSG_SETUPREPLY, 3, IE_RESULT, 2, 17, 2, IE_MODE, 3, 2, IE_CONFROLE, 1, 2, IE_CONFFLAG, 1}, 0,
     [](const ParsedMessage& r) {
       // Order is class, cause, mode, role, flag: the result element gives 2 and 17, then mode 3,
       // role 1 and flag 1 fill the remaining slots.
       const uint8_t expected[RESULT_COUNT] = {2, 17, 3, 1, 1};
       EXPECT_EQ(0, std::memcmp(r.result, expected, RESULT_COUNT));
     }},
    {"CauseSharesTheResultCauseField", {MSG_RELEASE, 3, IE_RESULT, 0, 5, 2, IE_CAUSE, 28}, 0,
     [](const ParsedMessage& r) { EXPECT_EQ(r.result[RESULT_CAUSE], 28); }},
    {"BearerWithoutMask", {MSG_SETUP, 4, IE_BEARER, 0, 4, 0}, 0,
     [](const ParsedMessage& r) {
       // A three-byte value ends before any mask byte, so the mask stays 0.
       EXPECT_EQ(r.bearer, 0);
       EXPECT_EQ(r.codecA, 4);
       EXPECT_EQ(r.codecB, 0);
       EXPECT_EQ(r.codecMask, 0u);
     }},
    {"BearerWithLowMaskByte", {MSG_SETUP, 5, IE_BEARER, 5, 4, 2, 0x21}, 0,
     [](const ParsedMessage& r) {
       // Bearer 5 takes the same codec path as 0; its one mask byte gives 0x21.
       EXPECT_EQ(r.bearer, 5);
       EXPECT_EQ(r.codecB, 2);
       EXPECT_EQ(r.codecMask, 0x21u);
     }},
    {"BearerWithFullMask", {MSG_SETUP, 6, IE_BEARER, 0, 4, 0, 0x34, 0x12}, 0,
     [](const ParsedMessage& r) { EXPECT_EQ(r.codecMask, 0x1234u); }},
    {"ChatBearerCarriesOption", {MSG_SETUP, 3, IE_BEARER, 2, 7}, 0,
     [](const ParsedMessage& r) {
       // Bearer 2 reads its second byte as option and leaves the codec fields cleared.
       EXPECT_EQ(r.bearer, 2);
       EXPECT_EQ(r.option, 7);
       EXPECT_EQ(r.codecA, 0);
     }},
    {"FileBearerIgnoresCodecBytes", {MSG_SETUP, 4, IE_BEARER, 4, 9, 9}, 0,
     [](const ParsedMessage& r) {
       // Bearer 4 matches neither branch, so both extra bytes are ignored.
       EXPECT_EQ(r.bearer, 4);
       EXPECT_EQ(r.codecA, 0);
       EXPECT_EQ(r.option, 0);
     }},
    {"CallingCutToThirty", Concat({{MSG_SETUP}, TextElement(IE_CALLING, Calling40())}), 0,
     [](const ParsedMessage& r) { EXPECT_EQ(Text(r, TEXT_CALLING), Calling40().substr(0, 30)); }},
    {"UserCutToFifteen", Concat({{MSG_REGISTER}, TextElement(IE_USER, "1234567890123456789")}), 0,
     [](const ParsedMessage& r) { EXPECT_EQ(Text(r, TEXT_USER), "123456789012345"); }},
    {"TextAtItsLimitIsKept", Concat({{MSG_SETUP}, TextElement(IE_NAME, std::string(20, 'n'))}), 0,
     [](const ParsedMessage& r) { EXPECT_EQ(Text(r, TEXT_NAME), std::string(20, 'n')); }},
    {"EmptyText", {MSG_SETUP, 1, IE_CALLED, 2, IE_MODE, 4}, 0,
     [](const ParsedMessage& r) {
       // L 1 means an empty text. Its terminator overwrites the following length byte 2, which was
       // read beforehand, so IE_MODE with 4 is still parsed.
       EXPECT_EQ(Text(r, TEXT_CALLED), "");
       EXPECT_EQ(r.result[RESULT_MODE], 4);
     }},
    {"ShortValuesLeaveFieldsUnchanged",
     {MSG_ACK, 4, IE_MSGID, 1, 2, 3, 4, IE_SESSION, 1, 2, 3, 2, IE_PATHSIZE, 9, 6, IE_PUBLICEP, 1, 2, 3, 4, 5},
     0,
     [](const ParsedMessage& r) {
       // Each value is one byte short of its minimum (3 of 4, 3 of 4, 1 of 2, 5 of 6), so all are
       // ignored; the framing is valid, so parsing still returns 0.
       EXPECT_EQ(r.idPresent, 0);
       EXPECT_EQ(r.sessionPresent, 0);
       EXPECT_EQ(r.pathSize, 0);
       EXPECT_EQ(r.endpoint19.sin_family, 0);
     }},
    {"LongerValuesUseTheirFirstBytes", {MSG_ACK, 6, IE_MSGID, 0, 0, 1, 2, 9}, 0,
     [](const ParsedMessage& r) {
       // The five-byte value 0, 0, 1, 2, 9 is read from its first four bytes, giving 0x102.
       EXPECT_EQ(r.id, 0x102u);
       EXPECT_EQ(r.idPresent, 1);
     }},
    {"UnknownIdsAreSkipped", {MSG_SETUP, 3, 5, 1, 2, 3, 59, 1, 2, 2, 200, 1, 2, IE_DTMF, '#'}, 0,
     [](const ParsedMessage& r) { EXPECT_EQ(r.dtmfKey, '#'); }},
    {"LongFormElement", {MSG_SETUP, 0xF8, 0x02, IE_LOOKUPFLAG, 3}, 0,
     [](const ParsedMessage& r) { EXPECT_EQ(r.value24, 3); }},
    {"EndpointListKeepsSeven",
     [] {
       // L 51 gives a 50-byte value: eight full endpoints plus two leftover bytes, filled with 0,
       // 1, 2 and so on, so each byte equals its offset.
       Bytes b = {MSG_CONFINVITE, 6 * 8 + 3, IE_EPLIST};
       for (int i = 0; i < 8 * 6 + 2; ++i) b.push_back(static_cast<uint8_t>(i));
       return b;
     }(),
     0,
     [](const ParsedMessage& r) {
       // Endpoint i starts at value offset 6 * i, so its first address byte is 6 * i.
       for (int i = 0; i < kMaxEndpointList; ++i) {
         EXPECT_EQ(r.endpointList[i].sin_family, AF_INET);
         const uint8_t* address = reinterpret_cast<const uint8_t*>(&r.endpointList[i].sin_addr);
         EXPECT_EQ(address[0], 6 * i);
       }
     }},
    {"ChatDataCutTo500",
     [] {
       // L 602 in long form (0xFA, 0x5A), then the identifier, format 9 and 600 data bytes, 100
       // more than the 500 kept.
       Bytes b = {MSG_CHAT, 0xF8 | (602 >> 8), 602 & 0xFF, IE_CHATDATA, 9};
       b.resize(b.size() + 600, 'x');
       return b;
     }(),
     0,
     [](const ParsedMessage& r) {
       EXPECT_EQ(r.option, 9);
       EXPECT_EQ(r.chatDataLength, 500);
       EXPECT_EQ(r.chatDataCut, 1);
       // The type byte, two header bytes, the identifier and the format byte put the data at
       // offset 5.
       EXPECT_EQ(r.chatData, r.message + 5);
     }},
    {"RawKeepsAnyLength", {MSG_SETUP, 1, IE_RAW}, 0,
     [](const ParsedMessage& r) {
       // L 1 leaves an empty value, which IE_RAW accepts; its pointer lies one past the element,
       // at message[length].
       EXPECT_EQ(r.raw58, r.message + 3);
       EXPECT_EQ(r.raw58Length, 0);
     }},
};

// Names each instance after its row.
INSTANTIATE_TEST_SUITE_P(Messages, MessageParse, testing::ValuesIn(kParseCases),
                         [](const testing::TestParamInfo<ParseCase>& info) { return info.param.name; });

// ---- Structural errors keep what came before ---------------------------------

class MessageStructuralError : public testing::Test {
 protected:
  // A good prefix: a session id and a called number.
  Bytes Prefix() const {
    // The called text's terminator lands on the first of whatever bad bytes follow, which the
    // parser has already read.
    return Concat({{MSG_SETUP, 5, IE_SESSION, 0, 0, 0, 42}, TextElement(IE_CALLED, "5551234")});
  }
  // Fields stored before the error must survive. The spare byte stays untouched because the last
  // complete element is the called text, whose terminator falls on the bad bytes, and the bad
  // bytes never reach StoreText.
  void ExpectPrefixKept(const Bytes& bad) const {
    Parsed p(Concat({Prefix(), bad}));
    EXPECT_EQ(p.result, -1);
    EXPECT_EQ(p.record.session, 42u);
    EXPECT_EQ(p.record.sessionPresent, 1);
    EXPECT_STREQ(p.record.texts[TEXT_CALLED], "5551234");
    EXPECT_EQ(p.buffer.back(), 0xEE) << "the spare byte is only for a final text";
  }
};

// L 0 cannot hold the identifier.
TEST_F(MessageStructuralError, ZeroLength) { ExpectPrefixKept({0, IE_MODE, 1}); }
// L 4 needs five bytes with its header; only four remain.
TEST_F(MessageStructuralError, ShortLengthBeyondTheMessage) { ExpectPrefixKept({4, IE_MSGID, 1, 2}); }
// A long-form L 4 needs six bytes with its header; only five remain.
TEST_F(MessageStructuralError, LongLengthBeyondTheMessage) { ExpectPrefixKept({0xF8, 4, IE_MSGID, 1, 2}); }
// A long-form L 0 fails in the same way as a short one.
TEST_F(MessageStructuralError, LongFormZeroLength) { ExpectPrefixKept({0xF8, 0, IE_MSGID, 1}); }
// A single remaining byte fails before any length is decoded.
TEST_F(MessageStructuralError, LoneTrailingByte) { ExpectPrefixKept({2}); }
// With one byte left, the lone-byte check comes before the long form's second length byte is read.
TEST_F(MessageStructuralError, LongMarkerWithoutSecondLengthByte) { ExpectPrefixKept({0xFA}); }
// Marker and second length byte are present but no identifier: two bytes left in long form.
TEST_F(MessageStructuralError, LongMarkerWithoutIdentifier) { ExpectPrefixKept({0xF8, 1}); }

// ---- The byte after the message --------------------------------------------

TEST(MessageParseBuffer, FinalTextIsTerminatedInTheSpareByte) {
  // The last text's terminator can go only into the spare byte; the text starts after the type,
  // length and identifier bytes, at offset 3.
  Parsed p(Concat({{MSG_SETUP}, TextElement(IE_NAME, "Ann")}));
  ASSERT_EQ(p.result, 0);
  EXPECT_EQ(p.buffer.back(), 0) << "spare byte holds the terminator";
  EXPECT_STREQ(p.record.texts[TEXT_NAME], "Ann");
  EXPECT_EQ(p.record.texts[TEXT_NAME], reinterpret_cast<char*>(p.buffer.data() + 3));
}

TEST(MessageParseBuffer, TerminatorOverNextLengthByteDoesNotDisturbParsing) {
  // Each text's terminator lands on the length byte of the element after it.
  const Bytes bytes = Concat({{MSG_SETUP}, TextElement(IE_CALLING, "111"), TextElement(IE_CALLED, "222"),
                              {5, IE_SESSION, 0, 0, 0, 7}});
  Parsed p(bytes);
  ASSERT_EQ(p.result, 0);
  EXPECT_STREQ(p.record.texts[TEXT_CALLING], "111");
  EXPECT_STREQ(p.record.texts[TEXT_CALLED], "222");
  EXPECT_EQ(p.record.session, 7u);
  // The last element is the session, not a text, so nothing is written into the spare byte.
  EXPECT_EQ(p.buffer.back(), 0xEE);
}

TEST(MessageParseBuffer, LongListValuesBecomeHostOrderAndCountSaturates) {
  // 300 values: more than the 8-bit count can hold.
  Bytes bytes = {MSG_QUERYREPLY, 0xF8 | (1201 >> 8), 1201 & 0xFF, IE_U32LIST};
  // Values 0x01000000 + i have differing bytes, so a missed byte swap shows. L 1201 = 300 * 4 + 1
  // = 0x4B1 is written as 0xFC, 0xB1.
  for (uint32_t i = 0; i < 300; ++i) {
    const uint32_t value = 0x01000000u + i;
    bytes.insert(bytes.end(), {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)});
  }
  Parsed p(bytes);
  ASSERT_EQ(p.result, 0);
  // 300 values saturate the count at 255, and index 255 lies outside the count, so ListValue
  // returns 0.
  EXPECT_EQ(p.record.listCount, 255);
  EXPECT_EQ(ListValue(p.record, 0), 0x01000000u);
  EXPECT_EQ(ListValue(p.record, 254), 0x01000000u + 254);
  EXPECT_EQ(ListValue(p.record, 255), 0u) << "beyond the count";
}

// ---- Writers ---------------------------------------------------------------

TEST(MessageWriters, TextOf246CharactersUsesTheShortForm) {
  SignalMessage m;
  m.BeginMessage(kUdpMessageCapacity, MSG_CHAT);
  // 246 characters give L 247, the largest short length: 249 bytes in all.
  ASSERT_EQ(m.AddText(IE_MESSAGE, std::string(246, 'a').c_str()), 0);
  EXPECT_EQ(m.MessageLength(), 1u + 2 + 246);
  EXPECT_EQ(m.data[1], 247);
  EXPECT_EQ(m.data[2], IE_MESSAGE);
}

TEST(MessageWriters, TextOf247CharactersUsesTheLongForm) {
  SignalMessage m;
  m.BeginMessage(kUdpMessageCapacity, MSG_CHAT);
  // 247 characters give L 248 (0xF8), so the long header is 0xF8 | 0 followed by 248 again.
  ASSERT_EQ(m.AddText(IE_MESSAGE, std::string(247, 'a').c_str()), 0);
  EXPECT_EQ(m.MessageLength(), 1u + 3 + 247);
  EXPECT_EQ(m.data[1], 0xF8);
  EXPECT_EQ(m.data[2], 0xF8);
  EXPECT_EQ(m.data[3], IE_MESSAGE);
}

TEST(MessageWriters, BearerMaskBytes) {
  struct Case {
    uint16_t mask;
    Bytes value;
  };
  // The low byte is written for any nonzero mask, even 0x00 for 0x0100, and the high byte only
  // when it is nonzero; bytes go low first.
  const Case cases[] = {
      {0x0000, {0, 4, 0}},
      {0x0021, {0, 4, 0, 0x21}},
      {0x0100, {0, 4, 0, 0x00, 0x01}},
      {0xABCD, {0, 4, 0, 0xCD, 0xAB}},
  };
  for (const Case& c : cases) {
    SignalMessage m;
    m.BeginMessage(kUdpMessageCapacity, MSG_SETUP);
    ASSERT_EQ(m.AddBearer(0, 4, 0, c.mask), 0);
    // L is the value size plus the identifier byte.
    EXPECT_EQ(m.data[1], c.value.size() + 1) << "mask " << c.mask;
    EXPECT_EQ(m.data[2], IE_BEARER);
    EXPECT_EQ(ValueOf(m, 2), c.value) << "mask " << c.mask;
  }
}

TEST(MessageWriters, U32ListCutToWhatFitsInTheLongForm) {
  std::vector<uint32_t> values(200);
  for (uint32_t i = 0; i < values.size(); ++i) values[i] = i * 1000;
  SignalMessage m;
  m.BeginMessage(kUdpMessageCapacity, MSG_QUERY);
  ASSERT_EQ(m.AddU32List(values.data(), 200), 0);
  // Space is 548 - 1 = 547. 200 values need the long form, which leaves 544 bytes for 136 values
  // and gives L 545 (0xFA, 0x21).
  const uint32_t kept = (547 - 3) / 4;
  const uint32_t elementLength = 4 * kept + 1;
  EXPECT_EQ(m.MessageLength(), 1 + 3 + 4 * kept);
  EXPECT_EQ(m.data[1], 0xF8 | (elementLength >> 8));
  EXPECT_EQ(m.data[2], elementLength & 0xFF);

  Bytes bytes = MessageBytes(m);
  // Parsing the output back must yield all 136 values in host order.
  Parsed p(bytes);
  ASSERT_EQ(p.result, 0);
  ASSERT_EQ(p.record.listCount, kept);
  for (uint32_t i = 0; i < kept; ++i) EXPECT_EQ(ListValue(p.record, static_cast<int>(i)), i * 1000);
}

TEST(MessageWriters, U32ListCutInTheShortForm) {
  const uint32_t values[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  SignalMessage m;
  // 10 values would need L 41, so the short form is chosen; (19 - 2) / 4 = 4 values fit, giving L
  // 17 and a 19-byte message with one byte unused.
  m.BeginMessage(20, MSG_QUERY);  // 19 bytes of space
  ASSERT_EQ(m.AddU32List(values, 10), 0);
  EXPECT_EQ(m.data[1], 4 * 4 + 1);
  EXPECT_EQ(m.MessageLength(), 1u + 2 + 16);
}

TEST(MessageWriters, U32ListNeedsSevenBytes) {
  const uint32_t value = 1;
  SignalMessage m;
  // The seven-byte minimum is checked before any form is chosen, and nothing is written.
  m.BeginMessage(7, MSG_QUERY);  // 6 bytes of space: the one value would fit
  EXPECT_EQ(m.AddU32List(&value, 1), -1);
  EXPECT_EQ(m.MessageLength(), 1u);
}

TEST(MessageWriters, ChatDataSwitchesToTheLongFormAt248) {
  const Bytes data(246, 'c');
  SignalMessage m;
  m.BeginMessage(kMessageBufferSize, MSG_CHAT);
  // 245 bytes give L 247, the last short length; 246 bytes give L 248 and the long header 0xF8,
  // 248, with the format byte after the identifier.
  ASSERT_EQ(m.AddChatData(1, data.data(), 245), 0);
  EXPECT_EQ(m.data[1], 247);
  m.RestartMessage(MSG_CHAT);
  ASSERT_EQ(m.AddChatData(1, data.data(), 246), 0);
  EXPECT_EQ(m.data[1], 0xF8);
  EXPECT_EQ(m.data[2], 248);
  EXPECT_EQ(m.MessageLength(), 1u + 3 + 1 + 246);
}

// Every writer refuses an element one byte too big for the space and leaves
// the message as it was; with that byte available it succeeds.
TEST(MessageWriters, WritersFailWithoutWritingWhenFull) {
  static const uint8_t sixteen[16] = {};
  static const uint8_t chat[300] = {};
  static const sockaddr_in endpoints[2] = {};
  static const std::string longText(300, 't');
  struct Case {
    const char* name;
    uint32_t size;  // bytes the element takes
    std::function<int(SignalMessage&)> write;
  };
  // Sizes are whole elements: a short header of 2 or a long header of 3 plus the value, and one
  // more byte for chat data's format. AddBearer with mask 0x0300 writes both mask bytes, and the
  // long text and chat cases cross L 247.
  const Case cases[] = {
      {"AddText", 2 + 5, [](SignalMessage& m) { return m.AddText(IE_CALLED, "12345"); }},
      {"AddTextLong", 3 + 300, [](SignalMessage& m) { return m.AddText(IE_MESSAGE, longText.c_str()); }},
      {"AddByte", 3, [](SignalMessage& m) { return m.AddByte(IE_MODE, 1); }},
      {"AddByte2", 4, [](SignalMessage& m) { return m.AddByte2(IE_RESULT, 1, 2); }},
      {"AddByte3", 5, [](SignalMessage& m) { return m.AddByte3(IE_BEARER, 1, 2, 3); }},
      {"AddU16", 4, [](SignalMessage& m) { return m.AddU16(IE_CODEPAGE, 1252); }},
      {"AddU32", 6, [](SignalMessage& m) { return m.AddU32(IE_MSGID, 9); }},
      {"AddBytes", 18, [](SignalMessage& m) { return m.AddBytes(IE_AUTH, sixteen, 16); }},
      {"AddBearer", 7, [](SignalMessage& m) { return m.AddBearer(0, 1, 2, 0x0300); }},
      {"AddVideoFormat", 10, [](SignalMessage& m) { return m.AddVideoFormat(1, 2, 3); }},
      {"AddEndpoint", 8, [](SignalMessage& m) { return m.AddEndpoint(IE_PUBLICEP, 1, 2); }},
      {"AddEndpointList", 14, [](SignalMessage& m) { return m.AddEndpointList(IE_EPLIST, endpoints, 2); }},
      {"AddMissedCalls", 8, [](SignalMessage& m) { return m.AddMissedCalls(1, 2, 3); }},
      {"AddChatData", 3 + 10, [](SignalMessage& m) { return m.AddChatData(0, chat, 10); }},
      {"AddChatDataLong", 4 + 300, [](SignalMessage& m) { return m.AddChatData(0, chat, 300); }},
  };
  for (const Case& c : cases) {
    SignalMessage m;
    // Space is the capacity minus the type byte, one byte short of the element.
    m.BeginMessage(c.size, MSG_SETUP);  // space = size - 1
    EXPECT_EQ(c.write(m), -1) << c.name;
    EXPECT_EQ(m.MessageLength(), 1u) << c.name;
    EXPECT_EQ(m.space, c.size - 1) << c.name;
    // Exactly enough room, so space drops to 0.
    m.BeginMessage(c.size + 1, MSG_SETUP);
    EXPECT_EQ(c.write(m), 0) << c.name;
    EXPECT_EQ(m.MessageLength(), 1 + c.size) << c.name;
    EXPECT_EQ(m.space, 0u) << c.name;
  }
}

TEST(MessageWriters, TooLargeForTheShortFormIsRefused) {
  static const uint8_t bytes[247] = {};
  static const sockaddr_in endpoints[42] = {};
  SignalMessage m;
  m.BeginMessage(kMessageBufferSize, MSG_SETUP);
  // 247 bytes exceed the 246-byte short-form limit even with 1499 bytes of space. 42 endpoints
  // need 252 bytes, while 41 need 246 and give L 247.
  EXPECT_EQ(m.AddBytes(IE_RAW, bytes, 247), -1);
  EXPECT_EQ(m.AddEndpointList(IE_EPLIST, endpoints, 42), -1);
  EXPECT_EQ(m.AddEndpointList(IE_EPLIST, endpoints, 41), 0);
  EXPECT_EQ(m.data[1], 247);
}

TEST(MessageWriters, UnbegunMessageAcceptsNothing) {
  SignalMessage m;
  // A default-constructed message has space 0.
  EXPECT_EQ(m.AddByte(IE_MODE, 1), -1);
  EXPECT_EQ(m.MessageLength(), 0u);
}

TEST(MessageWriters, CapacityIsClampedAndKeptAcrossRestart) {
  SignalMessage m;
  // 5000 is clamped to 1500. RestartMessage keeps the later capacity of 500 and moves position to
  // just after the new type byte.
  m.BeginMessage(5000, MSG_SETUP);
  EXPECT_EQ(m.capacity, kMessageBufferSize);
  m.BeginMessage(kLogonMessageCapacity, MSG_LOGON);
  m.AddText(IE_USER, "someone");
  m.RestartMessage(MSG_UNREGISTER);
  EXPECT_EQ(m.capacity, kLogonMessageCapacity);
  EXPECT_EQ(m.space, kLogonMessageCapacity - 1);
  EXPECT_EQ(m.MessageLength(), 1u);
  EXPECT_EQ(m.data[0], MSG_UNREGISTER);
}

TEST(MessageWriters, BodyHasNoTypeByte) {
  SignalMessage m;
  // There is no type byte, so the whole capacity is space and the first element starts at offset
  // 0.
  m.BeginBody(kBodyCapacity);
  EXPECT_EQ(m.space, kBodyCapacity);
  ASSERT_EQ(m.AddByte(IE_CAUSE, 3), 0);
  EXPECT_EQ(MessageBytes(m), (Bytes{2, IE_CAUSE, 3}));
}

// ---- Builder to parser round trips -----------------------------------------

TEST(MessageRoundTrip, EveryWriter) {
  const uint8_t auth[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const uint8_t chat[3] = {'h', 'i', '!'};
  const uint32_t list[3] = {7, 0x01020304, 0xFFFFFFFF};
  sockaddr_in members[2] = {};
  // inet_addr and htons yield network order, which AddEndpointList copies unchanged.
  members[0].sin_addr.s_addr = inet_addr("10.0.0.1");
  members[0].sin_port = htons(5000);
  members[1].sin_addr.s_addr = inet_addr("10.0.0.2");
  members[1].sin_port = htons(5001);

  SignalMessage m;
  // The full capacity holds every element in one message. The texts go last, so the final one is
  // terminated in the spare byte and each of the others on the next text's length byte.
  m.BeginMessage(kMessageBufferSize, MSG_SETUP);
  ASSERT_EQ(m.AddU16(IE_VALUE0, 0xBEEF), 0);
  // Mask 0x0F3F has both bytes nonzero, so both are written and rebuilt.
  ASSERT_EQ(m.AddBearer(0, 4, 8, 0x0F3F), 0);
  ASSERT_EQ(m.AddByte2(IE_RESULT, 1, 16), 0);
  ASSERT_EQ(m.AddByte(IE_MODE, 2), 0);
  ASSERT_EQ(m.AddByte(IE_CONFROLE, 1), 0);
  ASSERT_EQ(m.AddByte(IE_CONFFLAG, 1), 0);
  ASSERT_EQ(m.AddU32(IE_MSGID, 0x11223344), 0);
  ASSERT_EQ(m.AddVideoFormat(0x33363248, 176, 144), 0);
  ASSERT_EQ(m.AddU16(IE_PATHSIZE, 1400), 0);
  ASSERT_EQ(m.AddU32(IE_FILESIZE, 123456), 0);
  ASSERT_EQ(m.AddU32(IE_FILECRC, 0xCAFEBABE), 0);
  ASSERT_EQ(m.AddU32(IE_FILEOFFSET, 4096), 0);
  ASSERT_EQ(m.AddEndpoint(IE_PUBLICEP, inet_addr("192.0.2.1"), htons(6000)), 0);
  ASSERT_EQ(m.AddEndpoint(IE_PRIVATEEP, inet_addr("192.0.2.2"), htons(6001)), 0);
  ASSERT_EQ(m.AddEndpoint(IE_ALTEP, inet_addr("192.0.2.3"), htons(6002)), 0);
  ASSERT_EQ(m.AddEndpoint(IE_ENDPOINT44, inet_addr("192.0.2.44"), htons(44)), 0);
  ASSERT_EQ(m.AddEndpoint(IE_ENDPOINT45, inet_addr("192.0.2.45"), htons(45)), 0);
  ASSERT_EQ(m.AddEndpointList(IE_EPLIST, members, 2), 0);
  ASSERT_EQ(m.AddByte(IE_LOOKUPFLAG, 1), 0);
  ASSERT_EQ(m.AddU32(IE_VERSION, 260), 0);
  ASSERT_EQ(m.AddU32(IE_SESSION, 99), 0);
  ASSERT_EQ(m.AddU32(IE_VALUE30, 30), 0);
  ASSERT_EQ(m.AddU32(IE_VALUE31, 31), 0);
  ASSERT_EQ(m.AddByte(IE_HOLDFLAGS, 3), 0);
  ASSERT_EQ(m.AddMissedCalls(1700000000, 3, 1), 0);
  ASSERT_EQ(m.AddByte(IE_DTMF, '7'), 0);
  ASSERT_EQ(m.AddU16(IE_CODEPAGE, 1252), 0);
  ASSERT_EQ(m.AddBytes(IE_AUTH, auth, 16), 0);
  ASSERT_EQ(m.AddU32List(list, 3), 0);
  ASSERT_EQ(m.AddByte(IE_GATEWAY, 1), 0);
  ASSERT_EQ(m.AddU32(IE_VALUE41, 41), 0);
  ASSERT_EQ(m.AddU32(IE_REQUEST, 42), 0);
  ASSERT_EQ(m.AddU32(IE_VALUE43, 43), 0);
  ASSERT_EQ(m.AddU32(IE_VALUE56, 56), 0);
  // Raw bytes and chat data reuse the same three bytes; the chat format 2 ends up in option,
  // because bearer 0 never sets it.
  ASSERT_EQ(m.AddBytes(IE_RAW, chat, 3), 0);
  ASSERT_EQ(m.AddChatData(2, chat, 3), 0);
  const struct {
    uint8_t id;
    TextSlot slot;
    const char* text;
  } texts[] = {
      {IE_CALLING, TEXT_CALLING, "1001"},      {IE_NAME, TEXT_NAME, "Alice"},
      {IE_ALIAS, TEXT_ALIAS, "bob"},           {IE_TEXT6, TEXT_TEXT6, "six"},
      {IE_CALLED, TEXT_CALLED, "2002"},        {IE_ASSIGNED, TEXT_ASSIGNED, "3003"},
      {IE_MESSAGE, TEXT_MESSAGE, "hello"},     {IE_FILENAME, TEXT_FILENAME, "a.txt"},
      {IE_FORWARDTO, TEXT_FORWARDTO, "4004"}, {IE_USER, TEXT_USER, "5005"},
      {IE_TEXT32, TEXT_TEXT32, "away"},        {IE_TEXT46, TEXT_TEXT46, "t46"},
      {IE_TEXT47, TEXT_TEXT47, "t47"},         {IE_SERVERS, TEXT_SERVERS, "s1;s2"},
  };
  for (const auto& t : texts) ASSERT_EQ(m.AddText(t.id, t.text), 0);

  Parsed p(MessageBytes(m));
  ASSERT_EQ(p.result, 0);
  const ParsedMessage& r = p.record;
  EXPECT_EQ(r.value0, 0xBEEF);
  EXPECT_EQ(r.bearer, 0);
  EXPECT_EQ(r.codecA, 4);
  EXPECT_EQ(r.codecB, 8);
  EXPECT_EQ(r.codecMask, 0x0F3Fu);
  const uint8_t result[RESULT_COUNT] = {1, 16, 2, 1, 1};
  EXPECT_EQ(0, std::memcmp(r.result, result, RESULT_COUNT));
  EXPECT_EQ(r.id, 0x11223344u);
  EXPECT_EQ(r.idPresent, 1);
  EXPECT_EQ(r.videoCodec, 0x33363248u);
  EXPECT_EQ(r.videoWidth, 176);
  EXPECT_EQ(r.videoHeight, 144);
  EXPECT_EQ(r.pathSize, 1400);
  EXPECT_EQ(r.fileSize, 123456u);
  EXPECT_EQ(r.fileCrc, 0xCAFEBABEu);
  EXPECT_EQ(r.fileOffset, 4096u);
  const struct {
    const sockaddr_in& endpoint;
    const char* address;
    uint16_t port;
  } endpoints[] = {
      {r.endpoint19, "192.0.2.1", 6000},   {r.endpoint20, "192.0.2.2", 6001},
      {r.endpoint21, "192.0.2.3", 6002},   {r.endpoint44, "192.0.2.44", 44},
      {r.endpoint45, "192.0.2.45", 45},    {r.endpointList[0], "10.0.0.1", 5000},
      {r.endpointList[1], "10.0.0.2", 5001},
  };
  for (const auto& e : endpoints) {
    EXPECT_EQ(e.endpoint.sin_family, AF_INET);
    EXPECT_EQ(e.endpoint.sin_addr.s_addr, inet_addr(e.address));
    EXPECT_EQ(ntohs(e.endpoint.sin_port), e.port);
    // StoreEndpoint zeroes each struct, so sin_zero must be all zero.
    const sockaddr_in zero{};
    EXPECT_EQ(0, std::memcmp(e.endpoint.sin_zero, zero.sin_zero, sizeof zero.sin_zero));
  }
  // Only two list entries were sent, so the third keeps its cleared family 0.
  EXPECT_EQ(r.endpointList[2].sin_family, 0);
  EXPECT_EQ(r.value24, 1);
  EXPECT_EQ(r.version, 260u);
  EXPECT_EQ(r.session, 99u);
  EXPECT_EQ(r.sessionPresent, 1);
  EXPECT_EQ(r.value30, 30u);
  EXPECT_EQ(r.value31, 31u);
  EXPECT_EQ(r.flags34, 3);
  EXPECT_EQ(r.missedTime, 1700000000u);
  EXPECT_EQ(r.missedCount, 3);
  EXPECT_EQ(r.missedBearer, 1);
  EXPECT_EQ(r.dtmfKey, '7');
  EXPECT_EQ(r.codePage, 1252);
  ASSERT_NE(r.auth, nullptr);
  EXPECT_EQ(0, std::memcmp(r.auth, auth, 16));
  ASSERT_EQ(r.listCount, 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ListValue(r, i), list[i]);
  EXPECT_EQ(r.flag40, 1);
  EXPECT_EQ(r.value41, 41u);
  EXPECT_EQ(r.requestId, 42u);
  EXPECT_EQ(r.value43, 43u);
  EXPECT_EQ(r.value56, 56u);
  ASSERT_EQ(r.raw58Length, 3);
  EXPECT_EQ(0, std::memcmp(r.raw58, chat, 3));
  EXPECT_EQ(r.option, 2);
  ASSERT_EQ(r.chatDataLength, 3);
  EXPECT_EQ(r.chatDataCut, 0);
  EXPECT_EQ(0, std::memcmp(r.chatData, chat, 3));
  for (const auto& t : texts) EXPECT_STREQ(r.texts[t.slot], t.text) << int(t.id);
  // No element writes this field.
  EXPECT_EQ(r.empty, 0);
}

TEST(MessageRoundTrip, LongTextIsReadBackCutToItsLimit) {
  // Both texts need the long form. Only the servers text exceeds its limit of 400 and is cut by
  // the zero at text[400].
  const std::string message(300, 'm');  // long form, limit 400
  const std::string servers(450, 's');  // long form, limit 400
  SignalMessage m;
  m.BeginMessage(kMessageBufferSize, MSG_REGISTERREPLY);
  ASSERT_EQ(m.AddText(IE_MESSAGE, message.c_str()), 0);
  ASSERT_EQ(m.AddText(IE_SERVERS, servers.c_str()), 0);
  Parsed p(MessageBytes(m));
  ASSERT_EQ(p.result, 0);
  EXPECT_EQ(Text(p.record, TEXT_MESSAGE), message);
  EXPECT_EQ(Text(p.record, TEXT_SERVERS), servers.substr(0, 400));
}

// ---- Names -------------------------------------------------------------------

TEST(MessageTypeNames, KnownAudioAndUnknown) {
  EXPECT_STREQ(MessageTypeName(MSG_SETUP), "MSG_SETUP");
  EXPECT_STREQ(MessageTypeName(MSG_PINGREPLY), "MSG_PINGREPLY");
  EXPECT_STREQ(MessageTypeName(MSG_VIDEODATA), "MSG_VIDEODATA");
  // 0x05 is not in the table and is at most 0x0b, so it counts as audio; 0x9d falls in a gap of
  // the table above 0x0b, so it is unknown.
  EXPECT_STREQ(MessageTypeName(0x05), "audio");
  EXPECT_STREQ(MessageTypeName(0x9d), "unknown");
}

}  // namespace
