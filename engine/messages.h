#pragma once
// Signalling messages: one type byte followed by tagged information elements
// (length, identifier, value; integers big-endian). SignalMessage builds them,
// ParseMessage turns a received one into a flat ParsedMessage record.

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>

// ---- Message types ---------------------------------------------------------
constexpr uint8_t MSG_VIDEODATA = 0x7e;
constexpr uint8_t MSG_FILEDATA = 0x7f;
constexpr uint8_t MSG_SETUP = 0x80;
constexpr uint8_t MSG_SETUPREPLY = 0x81;
constexpr uint8_t MSG_CONNECTACK = 0x82;
constexpr uint8_t MSG_RELEASE = 0x83;
constexpr uint8_t MSG_CHAT = 0x84;
constexpr uint8_t MSG_CHATACK = 0x85;
constexpr uint8_t MSG_KEEPALIVE = 0x86;
constexpr uint8_t MSG_FETCH = 0x87;
constexpr uint8_t MSG_HOLD = 0x88;
constexpr uint8_t MSG_ACK = 0x89;
constexpr uint8_t MSG_SIZEPROBE = 0x8a;
constexpr uint8_t MSG_FILEOFFER = 0x8b;
constexpr uint8_t MSG_FILEREPLY = 0x8c;
constexpr uint8_t MSG_FILESTART = 0x8d;
constexpr uint8_t MSG_FILEEND = 0x8e;
constexpr uint8_t MSG_FILEENDACK = 0x8f;
constexpr uint8_t MSG_REGISTER = 0x90;
constexpr uint8_t MSG_REGISTERREPLY = 0x91;
constexpr uint8_t MSG_LOOKUP = 0x92;
constexpr uint8_t MSG_LOOKUPREPLY = 0x93;
constexpr uint8_t MSG_PROBEREQUEST = 0x94;
constexpr uint8_t MSG_PROBE = 0x95;
constexpr uint8_t MSG_FORWARDING = 0x96;
constexpr uint8_t MSG_FORWARDINGSTATE = 0x97;
constexpr uint8_t MSG_UNREGISTER = 0x98;
constexpr uint8_t MSG_QUERY = 0x99;
constexpr uint8_t MSG_QUERYREPLY = 0x9a;
constexpr uint8_t MSG_LOGON = 0x9b;
constexpr uint8_t MSG_LOGONREPLY = 0x9c;
constexpr uint8_t MSG_SIZEREPORT = 0xa0;
constexpr uint8_t MSG_CONFINVITE = 0xa1;
constexpr uint8_t MSG_CONFREPLY = 0xa2;
constexpr uint8_t MSG_CONFJOIN = 0xa3;
constexpr uint8_t MSG_CONFCANCEL = 0xa4;
constexpr uint8_t MSG_REDIRECT = 0xa5;
constexpr uint8_t MSG_CONFDROP = 0xa6;
constexpr uint8_t MSG_DTMF = 0xa7;
constexpr uint8_t MSG_PING = 0xab;
constexpr uint8_t MSG_PINGREPLY = 0xac;

// Datagrams whose first byte is at most this are audio packets.
constexpr uint8_t kLastAudioPacketType = 0x0b;

// Name of a message type for logs and the console ("MSG_SETUP"); "audio" for
// audio packet types, "unknown" for anything else. Never returns null.
const char* MessageTypeName(uint8_t type);

// ---- Information element identifiers ---------------------------------------
constexpr uint8_t IE_VALUE0 = 0;
constexpr uint8_t IE_BEARER = 1;
constexpr uint8_t IE_RESULT = 2;
constexpr uint8_t IE_CAUSE = 3;
constexpr uint8_t IE_CALLING = 4;
constexpr uint8_t IE_TEXT6 = 6;
constexpr uint8_t IE_CALLED = 7;
constexpr uint8_t IE_ASSIGNED = 8;
constexpr uint8_t IE_MESSAGE = 9;
constexpr uint8_t IE_FILENAME = 10;
constexpr uint8_t IE_FORWARDTO = 11;
constexpr uint8_t IE_MSGID = 12;
constexpr uint8_t IE_VIDEOFORMAT = 13;
constexpr uint8_t IE_PATHSIZE = 15;
constexpr uint8_t IE_FILESIZE = 16;
constexpr uint8_t IE_FILECRC = 17;
constexpr uint8_t IE_FILEOFFSET = 18;
constexpr uint8_t IE_PUBLICEP = 19;
constexpr uint8_t IE_PRIVATEEP = 20;
constexpr uint8_t IE_ALTEP = 21;
constexpr uint8_t IE_USER = 22;
constexpr uint8_t IE_VERSION = 23;
constexpr uint8_t IE_LOOKUPFLAG = 24;
constexpr uint8_t IE_MODE = 25;
constexpr uint8_t IE_SESSION = 26;
constexpr uint8_t IE_EPLIST = 27;
constexpr uint8_t IE_CONFROLE = 28;
constexpr uint8_t IE_CHATDATA = 29;
constexpr uint8_t IE_VALUE30 = 30;
constexpr uint8_t IE_VALUE31 = 31;
constexpr uint8_t IE_TEXT32 = 32;
constexpr uint8_t IE_CONFFLAG = 33;
constexpr uint8_t IE_HOLDFLAGS = 34;
constexpr uint8_t IE_MISSED = 35;
constexpr uint8_t IE_DTMF = 36;
constexpr uint8_t IE_CODEPAGE = 37;
constexpr uint8_t IE_AUTH = 38;
constexpr uint8_t IE_U32LIST = 39;
constexpr uint8_t IE_GATEWAY = 40;
constexpr uint8_t IE_VALUE41 = 41;
constexpr uint8_t IE_REQUEST = 42;
constexpr uint8_t IE_VALUE43 = 43;
constexpr uint8_t IE_ENDPOINT44 = 44;
constexpr uint8_t IE_ENDPOINT45 = 45;
constexpr uint8_t IE_TEXT46 = 46;
constexpr uint8_t IE_TEXT47 = 47;
constexpr uint8_t IE_SERVERS = 48;
constexpr uint8_t IE_VALUE56 = 56;
constexpr uint8_t IE_ALIAS = 57;
constexpr uint8_t IE_RAW = 58;
constexpr uint8_t IE_NAME = 60;

// ---- Sizes -----------------------------------------------------------------
constexpr uint32_t kMessageBufferSize = 1500;
// Every buffer a message is received into (datagram or stream reply) has this
// many bytes: a full message plus the byte ParseMessage may write after it.
constexpr uint32_t kReceiveBufferSize = kMessageBufferSize + 1;
// Capacities: UDP signalling stays inside a 576-byte IP datagram.
constexpr uint32_t kUdpMessageCapacity = 548;
constexpr uint32_t kLogonMessageCapacity = 500;
constexpr uint32_t kBodyCapacity = 1000;

// Element framing limits.
constexpr uint32_t kMaxShortElementLength = 247;  // L of the short form
constexpr uint8_t kLongFormMarker = 0xF8;
constexpr uint32_t kMaxShortText = kMaxShortElementLength - 1;
constexpr int32_t kMaxChatData = 500;
constexpr int kMaxEndpointList = 7;
constexpr uint32_t kRequestIdAbsent = 271;
constexpr uint8_t kBearerAbsent = 255;

// ---- Builder ---------------------------------------------------------------
// Element writers return 0, or -1 without writing anything when the element
// does not fit in the remaining space. A message that was never begun has no
// space, so every writer fails on it.
struct SignalMessage {
  uint8_t data[kMessageBufferSize];
  uint32_t position = 0;  // offset of the next element in data
  uint32_t space = 0;     // bytes left between position and capacity
  uint32_t capacity = 0;  // at most kMessageBufferSize

  // Starts a message with its type byte; capacity is clamped to 1..1500.
  void BeginMessage(uint32_t newCapacity, uint8_t type);
  // Empties the message and writes a new type byte; the capacity stays.
  void RestartMessage(uint8_t type);
  // Starts an element sequence without a type byte (directory request bodies).
  void BeginBody(uint32_t newCapacity);

  int AddText(uint8_t id, const char* text);
  int AddByte(uint8_t id, uint8_t b);
  int AddByte2(uint8_t id, uint8_t b1, uint8_t b2);
  int AddByte3(uint8_t id, uint8_t b1, uint8_t b2, uint8_t b3);
  int AddU16(uint8_t id, uint16_t value);
  int AddU32(uint8_t id, uint32_t value);
  // Short form only: n is at most 246.
  int AddBytes(uint8_t id, const uint8_t* bytes, uint32_t n);
  int AddBearer(uint8_t bearer, uint8_t codecA, uint8_t codecB, uint16_t codecMask);
  int AddVideoFormat(uint32_t codec, uint16_t width, uint16_t height);
  // address and port are already in network byte order.
  int AddEndpoint(uint8_t id, uint32_t address, uint16_t port);
  // Short form only: n is at most 41. Address and port are copied as stored.
  int AddEndpointList(uint8_t id, const sockaddr_in* endpoints, uint32_t n);
  int AddMissedCalls(uint32_t time, uint8_t count, uint8_t bearer);
  int AddChatData(uint8_t format, const uint8_t* bytes, uint32_t n);
  // Needs at least 7 bytes of space; writes as many of the values as fit.
  int AddU32List(const uint32_t* values, uint32_t n);

  uint32_t MessageLength() const { return position; }
  const uint8_t* Data() const { return data; }

 private:
  int AddFixed(uint8_t id, const uint8_t* value, uint32_t n);
  void Put(const void* bytes, uint32_t n);
  void PutLongHeader(uint32_t elementLength, uint8_t id);
};

// ---- Parsed record ---------------------------------------------------------
// Slots of ParsedMessage::texts, with the element each is filled from.
enum TextSlot : int {
  TEXT_CALLING = 0,  // IE_CALLING
  TEXT_NAME,         // IE_NAME
  TEXT_ALIAS,        // IE_ALIAS
  TEXT_TEXT6,        // IE_TEXT6
  TEXT_CALLED,       // IE_CALLED
  TEXT_ASSIGNED,     // IE_ASSIGNED
  TEXT_MESSAGE,      // IE_MESSAGE
  TEXT_FILENAME,     // IE_FILENAME
  TEXT_FORWARDTO,    // IE_FORWARDTO
  TEXT_USER,         // IE_USER
  TEXT_TEXT32,       // IE_TEXT32
  TEXT_TEXT46,       // IE_TEXT46
  TEXT_TEXT47,       // IE_TEXT47
  TEXT_SERVERS,      // IE_SERVERS
  TEXT_COUNT
};

// Indexes of ParsedMessage::result.
enum ResultSlot : int {
  RESULT_CLASS = 0,  // IE_RESULT byte 1
  RESULT_CAUSE,      // IE_RESULT byte 2 or IE_CAUSE
  RESULT_MODE,       // IE_MODE
  RESULT_CONFROLE,   // IE_CONFROLE
  RESULT_CONFFLAG,   // IE_CONFFLAG
  RESULT_COUNT
};

// The record owns nothing: its pointers point into the parsed message buffer
// (or at a static empty text), and it is valid only while that buffer stays
// unchanged. Endpoints keep address and port in network order.
struct ParsedMessage {
  uint8_t* message;
  uint32_t length;
  uint32_t id;
  uint16_t value0;
  uint16_t pathSize;
  uint8_t bearer;  // kBearerAbsent when there was no IE_BEARER
  uint8_t codecA;
  uint8_t codecB;
  uint32_t codecMask;  // 16 bits used
  uint8_t option;
  uint32_t videoCodec;
  uint16_t videoWidth;
  uint16_t videoHeight;
  uint8_t result[RESULT_COUNT];
  uint32_t fileSize;
  uint32_t fileCrc;
  uint32_t fileOffset;
  sockaddr_in endpoint19;
  sockaddr_in endpoint20;
  sockaddr_in endpoint21;
  sockaddr_in endpointList[kMaxEndpointList];
  sockaddr_in endpoint44;
  sockaddr_in endpoint45;
  uint8_t value24;
  uint32_t version;
  uint32_t session;
  uint32_t value30;
  uint32_t value31;
  const char* texts[TEXT_COUNT];  // never null
  const uint8_t* raw58;
  int32_t raw58Length;
  const uint8_t* chatData;
  int32_t chatDataLength;  // at most kMaxChatData
  uint8_t chatDataCut;     // IE_CHATDATA held more than kMaxChatData bytes
  uint8_t flags34;
  uint16_t codePage;
  uint32_t missedTime;
  uint8_t missedCount;
  uint8_t missedBearer;
  uint8_t listCount;
  // listCount u32 values already in host order; they may be unaligned, so
  // read them with ListValue().
  const uint8_t* list;
  const uint8_t* auth;  // 16 bytes
  uint8_t flag40;
  uint32_t value41;
  uint32_t requestId;  // kRequestIdAbsent when there was no IE_REQUEST
  uint32_t value43;
  uint32_t value56;
  char empty;  // always zero
  uint8_t idPresent;
  uint8_t sessionPresent;
  uint8_t dtmfKey;
};

// Value `index` (below record.listCount) of the IE_U32LIST.
uint32_t ListValue(const ParsedMessage& record, int index);

// Fills `record` from the message. Returns 0, or -1 at the first malformed
// element; everything before that element stays stored either way.
//
// Buffer contract: the parser changes the message in place. Text values are
// zero-terminated by writing over the first byte of the following element
// (read beforehand) and, after the last element, over message[length]. So the
// buffer MUST have one writable byte after the message; receive into buffers
// of kReceiveBufferSize bytes. List values are converted to host order in
// place. Nothing is read at or beyond message[length], and nothing is written
// beyond message[length].
int ParseMessage(uint8_t* message, uint32_t length, ParsedMessage* record);
