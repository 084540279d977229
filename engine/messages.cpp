/*
 * Builds and parses signalling messages made of one type byte followed by tagged elements.
 * SignalMessage writes elements into its fixed buffer, using either a short header [L][id] or a
 * long header [0xF8 | L >> 8][L & 0xFF][id], where L counts the identifier plus the value.
 * position, space and capacity are state shared by every writer, each of which checks space before
 * copying anything, so BeginMessage, BeginBody or RestartMessage must come first. ParseMessage
 * walks the same framing and hands each element to StoreElement, which dispatches on the
 * identifier into fields of a flat ParsedMessage while editing the buffer in place.
 * MessageTypeName maps type bytes to printable names.
 */
#include "engine/messages.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

// ---- Type names ------------------------------------------------------------

namespace {

struct TypeName {
  uint8_t type;
  const char* name;
};

// Searched linearly by MessageTypeName, so row order does not matter; a type missing here falls
// back to "audio" or "unknown".
constexpr TypeName kTypeNames[] = {
    {MSG_VIDEODATA, "MSG_VIDEODATA"},
    {MSG_FILEDATA, "MSG_FILEDATA"},
    {MSG_SETUP, "MSG_SETUP"},
    {MSG_SETUPREPLY, "MSG_SETUPREPLY"},
    {MSG_CONNECTACK, "MSG_CONNECTACK"},
    {MSG_RELEASE, "MSG_RELEASE"},
    {MSG_CHAT, "MSG_CHAT"},
    {MSG_CHATACK, "MSG_CHATACK"},
    {MSG_KEEPALIVE, "MSG_KEEPALIVE"},
    {MSG_FETCH, "MSG_FETCH"},
    {MSG_HOLD, "MSG_HOLD"},
    {MSG_ACK, "MSG_ACK"},
    {MSG_SIZEPROBE, "MSG_SIZEPROBE"},
    {MSG_FILEOFFER, "MSG_FILEOFFER"},
    {MSG_FILEREPLY, "MSG_FILEREPLY"},
    {MSG_FILESTART, "MSG_FILESTART"},
    {MSG_FILEEND, "MSG_FILEEND"},
    {MSG_FILEENDACK, "MSG_FILEENDACK"},
    {MSG_REGISTER, "MSG_REGISTER"},
    {MSG_REGISTERREPLY, "MSG_REGISTERREPLY"},
    {MSG_LOOKUP, "MSG_LOOKUP"},
    {MSG_LOOKUPREPLY, "MSG_LOOKUPREPLY"},
    {MSG_PROBEREQUEST, "MSG_PROBEREQUEST"},
    {MSG_PROBE, "MSG_PROBE"},
    {MSG_FORWARDING, "MSG_FORWARDING"},
    {MSG_FORWARDINGSTATE, "MSG_FORWARDINGSTATE"},
    {MSG_UNREGISTER, "MSG_UNREGISTER"},
    {MSG_QUERY, "MSG_QUERY"},
    {MSG_QUERYREPLY, "MSG_QUERYREPLY"},
    {MSG_LOGON, "MSG_LOGON"},
    {MSG_LOGONREPLY, "MSG_LOGONREPLY"},
    {MSG_SIZEREPORT, "MSG_SIZEREPORT"},
    {MSG_CONFINVITE, "MSG_CONFINVITE"},
    {MSG_CONFREPLY, "MSG_CONFREPLY"},
    {MSG_CONFJOIN, "MSG_CONFJOIN"},
    {MSG_CONFCANCEL, "MSG_CONFCANCEL"},
    {MSG_REDIRECT, "MSG_REDIRECT"},
    {MSG_CONFDROP, "MSG_CONFDROP"},
    {MSG_DTMF, "MSG_DTMF"},
    {MSG_PING, "MSG_PING"},
    {MSG_PINGREPLY, "MSG_PINGREPLY"},
};

}  // namespace

const char* MessageTypeName(uint8_t type) {
  for (const TypeName& entry : kTypeNames) {
    if (entry.type == type) return entry.name;
  }
  // Types absent from the table are classed by value: 0x05 is at most kLastAudioPacketType (0x0b)
  // and yields "audio", while 0x9d yields "unknown".
  return type <= kLastAudioPacketType ? "audio" : "unknown";
}

// ---- Builder ---------------------------------------------------------------

namespace {

// Writes big-endian: 0x1234 becomes 0x12, 0x34.
void StoreU16(uint8_t* out, uint16_t value) {
  out[0] = static_cast<uint8_t>(value >> 8);
  out[1] = static_cast<uint8_t>(value);
}

void StoreU32(uint8_t* out, uint32_t value) {
  out[0] = static_cast<uint8_t>(value >> 24);
  out[1] = static_cast<uint8_t>(value >> 16);
  out[2] = static_cast<uint8_t>(value >> 8);
  out[3] = static_cast<uint8_t>(value);
}

uint16_t LoadU16(const uint8_t* in) { return static_cast<uint16_t>((in[0] << 8) | in[1]); }

// Each byte is widened to uint32_t before shifting, so a first byte of 0x80 or more is never
// shifted into the sign bit of a promoted int.
uint32_t LoadU32(const uint8_t* in) {
  return (uint32_t{in[0]} << 24) | (uint32_t{in[1]} << 16) | (uint32_t{in[2]} << 8) | in[3];
}

}  // namespace

void SignalMessage::BeginMessage(uint32_t newCapacity, uint8_t type) {
  // The lower clamp of 1 keeps room for the type byte: 5000 becomes 1500 and 0 becomes 1, leaving
  // space 1499 or 0.
  capacity = std::clamp<uint32_t>(newCapacity, 1, kMessageBufferSize);
  RestartMessage(type);
}

void SignalMessage::RestartMessage(uint8_t type) {
  // A body begun with capacity 0 has no room for a type byte; give it one.
  capacity = std::clamp<uint32_t>(capacity, 1, kMessageBufferSize);
  data[0] = type;
  position = 1;
  space = capacity - 1;
}

// Unlike BeginMessage there is no lower clamp, so capacity 0 leaves space 0 and every writer
// fails; a later RestartMessage raises such a capacity to 1.
void SignalMessage::BeginBody(uint32_t newCapacity) {
  capacity = std::min(newCapacity, kMessageBufferSize);
  position = 0;
  space = capacity;
}

// Does no bounds check: each caller compares the whole element size with space first, so a writer
// that fails leaves position and space unchanged. memcpy is skipped when n is 0, so a null source
// with no bytes never reaches it.
void SignalMessage::Put(const void* bytes, uint32_t n) {
  if (n != 0) std::memcpy(data + position, bytes, n);
  position += n;
  space -= n;
}

// The top five bits are the marker and the low three carry bits 8 to 10 of the length: 602 (0x25A)
// becomes 0xFA, 0x5A. Only lengths below 2048 survive this, and space never exceeds 1499.
void SignalMessage::PutLongHeader(uint32_t elementLength, uint8_t id) {
  const uint8_t header[3] = {static_cast<uint8_t>(kLongFormMarker | (elementLength >> 8)),
                             static_cast<uint8_t>(elementLength & 0xFF), id};
  Put(header, sizeof header);
}

// Short-form element [n+1][id][value]; callers keep n at most 246.
int SignalMessage::AddFixed(uint8_t id, const uint8_t* value, uint32_t n) {
  // Capping n at 246 keeps the length byte n + 1 at or below 247 (0xF7), so the parser never reads
  // it as a long-form marker.
  if (n > kMaxShortText || n + 2 > space) return -1;
  const uint8_t header[2] = {static_cast<uint8_t>(n + 1), id};
  Put(header, sizeof header);
  Put(value, n);
  return 0;
}

int SignalMessage::AddText(uint8_t id, const char* text) {
  if (text == nullptr) return -1;
  const size_t n = std::strlen(text);
  // A text of up to 246 characters that fits takes the short form (n + 2 bytes). A short text that
  // does not fit falls through and fails the long-form check too, because that form needs one byte
  // more. No terminator is written; the length carries the size.
  if (n <= kMaxShortText && n + 2 <= space) {
    return AddFixed(id, reinterpret_cast<const uint8_t*>(text), static_cast<uint32_t>(n));
  }
  // space never exceeds 1499, so a long-form length that fits also fits in 11 bits.
  if (n + 3 > space) return -1;
  PutLongHeader(static_cast<uint32_t>(n + 1), id);
  Put(text, static_cast<uint32_t>(n));
  return 0;
}

int SignalMessage::AddByte(uint8_t id, uint8_t b) { return AddFixed(id, &b, 1); }

int SignalMessage::AddByte2(uint8_t id, uint8_t b1, uint8_t b2) {
  const uint8_t value[2] = {b1, b2};
  return AddFixed(id, value, sizeof value);
}

int SignalMessage::AddByte3(uint8_t id, uint8_t b1, uint8_t b2, uint8_t b3) {
  const uint8_t value[3] = {b1, b2, b3};
  return AddFixed(id, value, sizeof value);
}

int SignalMessage::AddU16(uint8_t id, uint16_t value) {
  uint8_t bytes[2];
  StoreU16(bytes, value);
  return AddFixed(id, bytes, sizeof bytes);
}

int SignalMessage::AddU32(uint8_t id, uint32_t value) {
  uint8_t bytes[4];
  StoreU32(bytes, value);
  return AddFixed(id, bytes, sizeof bytes);
}

int SignalMessage::AddBytes(uint8_t id, const uint8_t* bytes, uint32_t n) {
  if (bytes == nullptr && n != 0) return -1;
  return AddFixed(id, bytes, n);
}

int SignalMessage::AddBearer(uint8_t bearer, uint8_t codecA, uint8_t codecB, uint16_t codecMask) {
  uint8_t value[5] = {bearer, codecA, codecB};
  uint32_t n = 3;
  // Mask bytes are appended low byte first. The low byte is written whenever the mask is nonzero
  // and the high byte only when it is nonzero, so 0x0021 adds one byte and 0x0100 adds 0x00, 0x01.
  // StoreBearer reads them back in the same order.
  if (codecMask != 0) value[n++] = static_cast<uint8_t>(codecMask & 0xFF);
  if ((codecMask >> 8) != 0) value[n++] = static_cast<uint8_t>(codecMask >> 8);
  return AddFixed(IE_BEARER, value, n);
}

int SignalMessage::AddVideoFormat(uint32_t codec, uint16_t width, uint16_t height) {
  uint8_t value[8];
  StoreU32(value, codec);
  StoreU16(value + 4, width);
  StoreU16(value + 6, height);
  return AddFixed(IE_VIDEOFORMAT, value, sizeof value);
}

int SignalMessage::AddEndpoint(uint8_t id, uint32_t address, uint16_t port) {
  uint8_t value[6];
  // Address and port are copied in memory order without swapping, so they reach the wire in the
  // order the caller stored them.
  std::memcpy(value, &address, 4);
  std::memcpy(value + 4, &port, 2);
  return AddFixed(id, value, sizeof value);
}

int SignalMessage::AddEndpointList(uint8_t id, const sockaddr_in* endpoints, uint32_t n) {
  if (endpoints == nullptr && n != 0) return -1;
  // 41 endpoints of six bytes each make 246, the largest short-form value, which the 246-byte
  // buffer below also holds.
  if (n > kMaxShortText / 6) return -1;
  uint8_t value[kMaxShortText];
  for (uint32_t i = 0; i < n; ++i) {
    std::memcpy(value + 6 * i, &endpoints[i].sin_addr.s_addr, 4);
    std::memcpy(value + 6 * i + 4, &endpoints[i].sin_port, 2);
  }
  return AddFixed(id, value, 6 * n);
}

int SignalMessage::AddMissedCalls(uint32_t time, uint8_t count, uint8_t bearer) {
  uint8_t value[6];
  StoreU32(value, time);
  value[4] = count;
  value[5] = bearer;
  return AddFixed(IE_MISSED, value, sizeof value);
}

int SignalMessage::AddChatData(uint8_t format, const uint8_t* bytes, uint32_t n) {
  if (bytes == nullptr && n != 0) return -1;
  // L counts the identifier, the format byte and the data, hence n + 2. It is computed in 64 bits
  // so an n near UINT32_MAX cannot wrap. n = 245 gives L 247 and the header [L][id][format]; n =
  // 246 gives L 248 and the long form 0xF8, 0xF8.
  const uint64_t elementLength = uint64_t{n} + 2;
  if (elementLength < kMaxShortElementLength + 1) {
    // The short element takes L + 1 bytes and the long one L + 2; each check covers the whole
    // element before anything is written.
    if (elementLength + 1 > space) return -1;
    const uint8_t header[3] = {static_cast<uint8_t>(elementLength), IE_CHATDATA, format};
    Put(header, sizeof header);
  } else {
    if (elementLength + 2 > space) return -1;
    PutLongHeader(static_cast<uint32_t>(elementLength), IE_CHATDATA);
    Put(&format, 1);
  }
  Put(bytes, n);
  return 0;
}

int SignalMessage::AddU32List(const uint32_t* values, uint32_t n) {
  if (values == nullptr && n != 0) return -1;
  // Seven bytes are a long header plus one value; the check applies even when the short form would
  // need only six.
  if (space < 7) return -1;
  const bool shortForm = uint64_t{n} * 4 + 1 <= kMaxShortElementLength;
  const uint32_t headerSize = shortForm ? 2 : 3;
  // The form is chosen from the requested count, and n is then cut to what fits after that header.
  // With 200 values and space 547: 801 exceeds 247, so the long form is used, n becomes (547 - 3)
  // / 4 = 136, and L = 545 is written as 0xFA, 0x21. Because space is at least 7, at least one
  // value always fits.
  if (uint64_t{n} * 4 + headerSize > space) n = (space - headerSize) / 4;
  const uint32_t elementLength = 4 * n + 1;
  if (shortForm) {
    const uint8_t header[2] = {static_cast<uint8_t>(elementLength), IE_U32LIST};
    Put(header, sizeof header);
  } else {
    PutLongHeader(elementLength, IE_U32LIST);
  }
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t bytes[4];
    StoreU32(bytes, values[i]);
    Put(bytes, sizeof bytes);
  }
  return 0;
}

// ---- Parser ----------------------------------------------------------------

namespace {

const char kEmptyText[1] = {0};

// Identifier of a text element and the most characters the parser keeps of it. kTextElements rows
// must stay in TextSlot order, because a row's index is used as its slot.
struct TextElement {
  uint8_t id;
  uint16_t limit;
};

// In TextSlot order.
constexpr TextElement kTextElements[TEXT_COUNT] = {
    {IE_CALLING, 30}, {IE_NAME, 20},     {IE_ALIAS, 20},     {IE_TEXT6, 30},   {IE_CALLED, 30},
    {IE_ASSIGNED, 30}, {IE_MESSAGE, 400}, {IE_FILENAME, 255}, {IE_FORWARDTO, 30}, {IE_USER, 15},
    {IE_TEXT32, 400},  {IE_TEXT46, 20},   {IE_TEXT47, 20},    {IE_SERVERS, 400},
};

// Returns the TextSlot for a text identifier, or -1 for any identifier not in kTextElements.
int TextSlotOf(uint8_t id) {
  for (int slot = 0; slot < TEXT_COUNT; ++slot) {
    if (kTextElements[slot].id == id) return slot;
  }
  return -1;
}

// After zeroing, sets the markers for absence where zero is a real value: texts point at one
// shared empty string so they are never null, bearer becomes 255 and requestId 271.
void ClearRecord(ParsedMessage* record) {
  *record = ParsedMessage{};
  for (const char*& text : record->texts) text = kEmptyText;
  record->bearer = kBearerAbsent;
  record->requestId = kRequestIdAbsent;
}

void StoreEndpoint(const uint8_t* value, sockaddr_in* endpoint) {
  *endpoint = sockaddr_in{};
  endpoint->sin_family = AF_INET;
  std::memcpy(&endpoint->sin_addr.s_addr, value, 4);
  std::memcpy(&endpoint->sin_port, value + 4, 2);
}

// One element's identifier and value, located inside the message.
struct Element {
  uint8_t id;
  // Points into the message buffer and is writable, because StoreText and StoreU32List change the
  // value in place.
  uint8_t* value;
  uint32_t size;
};

void StoreBearer(const Element& e, ParsedMessage* r) {
  r->bearer = e.value[0];
  // Bearers 0 and 5 carry up to four codec bytes, each read only if present. The mask is rebuilt
  // low byte first, so 0x34, 0x12 gives 0x1234. Bearer 2 carries an option byte instead, and any
  // other bearer keeps only the bearer byte.
  if (r->bearer == 0 || r->bearer == 5) {
    if (e.size >= 2) r->codecA = e.value[1];
    if (e.size >= 3) r->codecB = e.value[2];
    if (e.size >= 4) r->codecMask = e.value[3];
    if (e.size >= 5) r->codecMask |= uint32_t{e.value[4]} << 8;
  } else if (r->bearer == 2 && e.size >= 2) {
    r->option = e.value[1];
  }
}

void StoreEndpointList(const Element& e, ParsedMessage* r) {
  // The division drops partial trailing bytes, and at most seven endpoints are kept: a 50-byte
  // value holds 8 full endpoints, of which 7 are stored.
  const uint32_t count = std::min<uint32_t>(e.size / 6, kMaxEndpointList);
  for (uint32_t i = 0; i < count; ++i) StoreEndpoint(e.value + 6 * i, &r->endpointList[i]);
}

void StoreU32List(const Element& e, ParsedMessage* r) {
  // The record's count is 8 bits wide; longer lists (only possible over TCP)
  // keep their first 255 values instead of wrapping the count.
  const uint32_t count = std::min<uint32_t>(e.size / 4, 255);
  // Each value is read big-endian and its host-order bytes are written back at the same, possibly
  // unaligned, offset. The record can then point at the buffer without copying, but the buffer no
  // longer holds wire order there.
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t host = LoadU32(e.value + 4 * i);
    std::memcpy(e.value + 4 * i, &host, 4);
  }
  r->listCount = static_cast<uint8_t>(count);
  r->list = e.value;
}

void StoreChatData(const Element& e, ParsedMessage* r) {
  // MinimumSize guarantees the format byte, so e.size - 1 cannot wrap. option is shared with
  // StoreBearer and holds whichever element came last. A 601-byte value gives 600 data bytes,
  // length 500 and cut 1, while chatData still points at all of them.
  r->option = e.value[0];
  r->chatData = e.value + 1;
  r->chatDataLength = std::min<int32_t>(static_cast<int32_t>(e.size - 1), kMaxChatData);
  r->chatDataCut = e.size - 1 > static_cast<uint32_t>(kMaxChatData) ? 1 : 0;
}

// The zero after the value lands on the next element's first byte (already
// read by the caller) or on the spare byte after the message.
void StoreText(const Element& e, int slot, ParsedMessage* r) {
  char* text = reinterpret_cast<char*>(e.value);
  // e.value + e.size is where the next element starts, or message[length] after the last element;
  // ParseMessage has already read that byte.
  text[e.size] = 0;
  const uint32_t limit = kTextElements[slot].limit;
  // 40 characters with limit 30 get a second zero at text[30]; the bytes after it stay in the
  // buffer.
  if (e.size > limit) text[limit] = 0;
  r->texts[slot] = text;
}

// Minimum value size per id for fixed-size values; 0 for everything else.
uint32_t MinimumSize(uint8_t id) {
  // An element shorter than its minimum is ignored as a whole, while a longer one is read from its
  // first bytes, so an IE_MSGID with five bytes uses the first four. Identifiers that return 0,
  // such as IE_RAW and the texts, accept an empty value.
  switch (id) {
    case IE_VALUE0: case IE_PATHSIZE: case IE_CODEPAGE:
      return 2;
    case IE_MSGID: case IE_FILESIZE: case IE_FILECRC: case IE_FILEOFFSET: case IE_VERSION:
    case IE_SESSION: case IE_VALUE30: case IE_VALUE31: case IE_U32LIST: case IE_VALUE41:
    case IE_REQUEST: case IE_VALUE43: case IE_VALUE56:
      return 4;
    case IE_PUBLICEP: case IE_PRIVATEEP: case IE_ALTEP: case IE_ENDPOINT44: case IE_ENDPOINT45:
    case IE_EPLIST: case IE_MISSED:
      return 6;
    case IE_VIDEOFORMAT:
      return 8;
    case IE_AUTH:
      return 16;
    case IE_BEARER: case IE_RESULT: case IE_CAUSE: case IE_LOOKUPFLAG: case IE_MODE:
    case IE_CONFROLE: case IE_CHATDATA: case IE_CONFFLAG: case IE_HOLDFLAGS: case IE_DTMF:
    case IE_GATEWAY:
      return 1;
    default:
      return 0;
  }
}

void StoreElement(const Element& e, ParsedMessage* r) {
  // A too-short element leaves its fields as ClearRecord or an earlier element set them; a later
  // element with the same identifier overwrites an earlier one.
  if (e.size < MinimumSize(e.id)) return;
  const uint8_t* v = e.value;
  switch (e.id) {
    case IE_VALUE0: r->value0 = LoadU16(v); break;
    case IE_BEARER: StoreBearer(e, r); break;
    case IE_RESULT:
      r->result[RESULT_CLASS] = v[0];
      if (e.size >= 2) r->result[RESULT_CAUSE] = v[1];
      break;
    case IE_CAUSE: r->result[RESULT_CAUSE] = v[0]; break;
    case IE_MODE: r->result[RESULT_MODE] = v[0]; break;
    case IE_CONFROLE: r->result[RESULT_CONFROLE] = v[0]; break;
    case IE_CONFFLAG: r->result[RESULT_CONFFLAG] = v[0]; break;
    case IE_MSGID: r->id = LoadU32(v); r->idPresent = 1; break;
    case IE_VIDEOFORMAT:
      r->videoCodec = LoadU32(v);
      r->videoWidth = LoadU16(v + 4);
      r->videoHeight = LoadU16(v + 6);
      break;
    case IE_PATHSIZE: r->pathSize = LoadU16(v); break;
    case IE_FILESIZE: r->fileSize = LoadU32(v); break;
    case IE_FILECRC: r->fileCrc = LoadU32(v); break;
    case IE_FILEOFFSET: r->fileOffset = LoadU32(v); break;
    case IE_PUBLICEP: StoreEndpoint(v, &r->endpoint19); break;
    case IE_PRIVATEEP: StoreEndpoint(v, &r->endpoint20); break;
    case IE_ALTEP: StoreEndpoint(v, &r->endpoint21); break;
    case IE_ENDPOINT44: StoreEndpoint(v, &r->endpoint44); break;
    case IE_ENDPOINT45: StoreEndpoint(v, &r->endpoint45); break;
    case IE_EPLIST: StoreEndpointList(e, r); break;
    case IE_VERSION: r->version = LoadU32(v); break;
    case IE_LOOKUPFLAG: r->value24 = v[0]; break;
    case IE_SESSION: r->session = LoadU32(v); r->sessionPresent = 1; break;
    case IE_CHATDATA: StoreChatData(e, r); break;
    case IE_VALUE30: r->value30 = LoadU32(v); break;
    case IE_VALUE31: r->value31 = LoadU32(v); break;
    case IE_HOLDFLAGS: r->flags34 = v[0]; break;
    case IE_MISSED:
      r->missedTime = LoadU32(v);
      r->missedCount = v[4];
      r->missedBearer = v[5];
      break;
    case IE_DTMF: r->dtmfKey = v[0]; break;
    case IE_CODEPAGE: r->codePage = LoadU16(v); break;
    // Only a pointer is kept; MinimumSize ensures that 16 bytes exist behind it.
    case IE_AUTH: r->auth = v; break;
    case IE_U32LIST: StoreU32List(e, r); break;
    case IE_GATEWAY: r->flag40 = v[0]; break;
    case IE_VALUE41: r->value41 = LoadU32(v); break;
    case IE_REQUEST: r->requestId = LoadU32(v); break;
    case IE_VALUE43: r->value43 = LoadU32(v); break;
    case IE_VALUE56: r->value56 = LoadU32(v); break;
    // IE_RAW has no minimum, so an empty value gives length 0, with raw58 pointing at the byte
    // after the element.
    case IE_RAW:
      r->raw58 = v;
      r->raw58Length = static_cast<int32_t>(e.size);
      break;
    // Identifiers that are neither listed above nor text elements are skipped without error.
    default: {
      const int slot = TextSlotOf(e.id);
      if (slot >= 0) StoreText(e, slot, r);
      break;
    }
  }
}

}  // namespace

// Out-of-range requests return 0, which a caller cannot tell apart from a stored 0. memcpy is used
// because list may be unaligned; the bytes are already in host order.
uint32_t ListValue(const ParsedMessage& record, int index) {
  if (record.list == nullptr || index < 0 || index >= record.listCount) return 0;
  uint32_t value;
  std::memcpy(&value, record.list + 4 * index, 4);
  return value;
}

int ParseMessage(uint8_t* message, uint32_t length, ParsedMessage* record) {
  // ClearRecord runs first, and message and length are stored before any check, so even an empty
  // or malformed message leaves a fully initialised record.
  ClearRecord(record);
  record->message = message;
  record->length = length;
  if (length <= 1) return 0;

  // Offset 0 is the type byte, which the parser never interprets, so a message of 0 or 1 bytes has
  // no elements and parses as success.
  uint32_t position = 1;
  uint32_t remaining = length - 1;
  // first always holds the leading byte of the current element.
  uint8_t first = message[position];
  while (remaining > 0) {
    // A lone length byte has no identifier after it, so the message is malformed.
    if (remaining == 1) return -1;
    uint32_t elementLength;
    uint32_t headerSize;
    // First bytes from 0xF8 to 0xFF start a long header whose low three bits and the next byte
    // give L up to 2047. With only two bytes left, such a header has no identifier.
    if ((first & kLongFormMarker) == kLongFormMarker) {
      if (remaining == 2) return -1;
      elementLength = (uint32_t{first & 7u} << 8) | message[position + 1];
      headerSize = 2;
    } else {
      elementLength = first;
      headerSize = 1;
    }
    // L counts the identifier, so 0 is malformed, and the whole element must lie inside the
    // message: {4, id, 1, 2} leaves 4 bytes but needs 5.
    if (elementLength == 0 || elementLength + headerSize > remaining) return -1;

    Element element;
    element.id = message[position + headerSize];
    element.value = message + position + headerSize + 1;
    element.size = elementLength - 1;

    position += elementLength + headerSize;
    remaining -= elementLength + headerSize;
    // Read before StoreElement may zero it as a text terminator.
    if (remaining > 0) first = message[position];
    StoreElement(element, record);
  }
  return 0;
}
