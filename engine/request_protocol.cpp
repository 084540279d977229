/*
 * Reads and writes a body of elements, each a length header followed by an identifier byte and a
 * value, with a single zero byte separating rows. ParseImsReply walks the body through
 * ReadElement, which checks every header against the bytes left, and hands each element to
 * StoreElement, which copies known identifiers into an ImsReply and skips the rest. At each
 * separator the row handler receives the record as filled so far. ImsBodyWriter picks the smallest
 * header form for each element, so ReadElement reads back what it writes. MakeImsFrame prefixes a
 * body with its length and pads it, and ParseImsKey turns hex text into key bytes.
 */
#include "engine/request_protocol.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/utf8_cut.h"

namespace {

constexpr uint8_t kLongForm = 0xF8;
constexpr uint32_t kMaxShortLength = 0xF7;      // L of the short form: below 0xF8
// This is the largest length the 11-bit long form can hold (first bytes 0xFF 0xFF), so it cannot
// carry itself and instead marks the 32-bit extended form.
constexpr uint32_t kExtendedLength = 2047;      // long form: a 32-bit length follows
constexpr size_t kShortHeader = 1;              // [L]
constexpr size_t kLongHeader = 2;               // [0xF8 | hi][lo]
constexpr size_t kExtendedHeader = 6;           // [0xFF][0xFF][L:4]

// Big-endian: the first byte is the most significant.
uint32_t LoadU32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

void StoreU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// One element located in the body: its identifier and value.
struct Element {
  uint8_t id;
  const uint8_t* value;
  size_t size;
};

// A text value up to its first zero byte, cut to `limit` bytes on a
// character boundary.
std::string TextValue(const Element& e, size_t limit) {
  const auto* chars = reinterpret_cast<const char*>(e.value);
  const size_t end = static_cast<size_t>(std::find(chars, chars + e.size, '\0') - chars);
  return std::string(CutUtf8(std::string_view(chars, end), limit));
}

void StoreEndpoint(const Element& e, sockaddr_in* endpoint) {
  // A value shorter than six bytes leaves the endpoint untouched; otherwise the four address bytes
  // and the two port bytes are copied as they lie, keeping the body's byte order.
  if (e.size < 6) return;
  *endpoint = sockaddr_in{};
  endpoint->sin_family = AF_INET;
  std::memcpy(&endpoint->sin_addr.s_addr, e.value, 4);
  std::memcpy(&endpoint->sin_port, e.value + 4, 2);
}

void StoreU32Field(const Element& e, uint32_t* field) {
  if (e.size >= 4) *field = LoadU32(e.value);
}

// Every byte field needs its byte; a value-less element leaves it alone.
void StoreByteField(const Element& e, uint8_t* field) {
  if (e.size >= 1) *field = e.value[0];
}

void StoreElement(const Element& e, ImsReply* r) {
  switch (e.id) {
    case IMS_TEXT0: r->text0 = TextValue(e, 15); break;
    case IMS_VALUE1: StoreU32Field(e, &r->value1); break;
    case IMS_VALUE2: StoreU32Field(e, &r->value2); break;
    case IMS_NUMBER: r->number = TextValue(e, 30); break;
    case IMS_VALUE4: StoreU32Field(e, &r->value4); break;
    case IMS_RESULT: StoreByteField(e, &r->result); break;
    case IMS_BYTE6: StoreByteField(e, &r->byte6); break;
    case IMS_TEXT7: r->text7 = TextValue(e, 15); break;
    case IMS_BLOCK8:
      // Only a value at least as long as the block is taken, and only its first block8.size()
      // bytes; a shorter one leaves both block8 and hasBlock8 unchanged.
      if (e.size >= r->block8.size()) {
        std::memcpy(r->block8.data(), e.value, r->block8.size());
        r->hasBlock8 = true;
      }
      break;
    case IMS_ENDPOINT9: StoreEndpoint(e, &r->endpoint9); break;
    case IMS_RAW10: r->raw10.assign(e.value, e.value + e.size); break;
    case IMS_BYTE11: StoreByteField(e, &r->byte11); break;
    case IMS_BYTE12: StoreByteField(e, &r->byte12); break;
    case IMS_TEXT13: r->text13 = TextValue(e, 160); break;
    case IMS_USERNAME: r->userName = TextValue(e, 20); break;
    case IMS_TEXT15: r->text15 = TextValue(e, 20); break;
    case IMS_TEXT16: r->text16 = TextValue(e, 30); break;
    case IMS_BYTE17: StoreByteField(e, &r->byte17); break;
    case IMS_VALUE18:
    // Both identifiers write value18, so whichever comes later in the body wins.
    case IMS_VALUE19: StoreU32Field(e, &r->value18); break;
    case IMS_ENDPOINT20: StoreEndpoint(e, &r->endpoint20); break;
    case IMS_BYTE21: StoreByteField(e, &r->byte21); break;
    case IMS_BYTE24: StoreByteField(e, &r->byte24); break;
    case IMS_VALUE26: StoreU32Field(e, &r->value26); break;
    case IMS_TEXT29: r->text29 = TextValue(e, 160); break;
    case IMS_REQUESTID:
      if (e.size >= 4) {
        r->requestId = LoadU32(e.value);
        r->hasRequestId = true;
      }
      break;
    case IMS_FIRSTNAME: r->firstName = TextValue(e, 100); break;
    case IMS_LASTNAME: r->lastName = TextValue(e, 100); break;
    case IMS_AGEGROUP: StoreByteField(e, &r->ageGroup); break;
    case IMS_GENDER: StoreByteField(e, &r->gender); break;
    case IMS_COUNTRY:
      // Two bytes, most significant first.
      if (e.size >= 2) r->country = static_cast<uint16_t>((e.value[0] << 8) | e.value[1]);
      break;
    case IMS_POSTALCODE: r->postalCode = TextValue(e, 10); break;
    case IMS_CITY: r->city = TextValue(e, 100); break;
    default: break;  // other identifiers are skipped
  }
}

// Reads the element header at body[at]. Returns the bytes the element takes
// (0 for a row separator's single byte is reported as 1 with *separator),
// or 0 when it is malformed. `remaining` and every length are 64-bit, so a
// 32-bit length near 2^32 cannot wrap past the check.
size_t ReadElement(const uint8_t* at, uint64_t remaining, Element* e, bool* separator) {
  *separator = false;
  const uint8_t b = at[0];
  uint64_t length = 0;  // identifier and value
  uint64_t header = 0;
  if (b < kLongForm) {
    if (b == 0) {
      *separator = true;
      return 1;
    }
    length = b;
    header = kShortHeader;
  } else {
    // The long form needs its second byte and the identifier byte, hence three; the extended form
    // needs its six header bytes plus the identifier.
    if (remaining < kLongHeader + 1) return 0;
    // Example: bytes 0xF9 0x2D give length 0x12D = 301 with a 2-byte header, so the element takes
    // 303 bytes.
    length = (uint64_t{b & 7u} << 8) | at[1];
    header = kLongHeader;
    if (length == kExtendedLength) {
      if (remaining < kExtendedHeader + 1) return 0;
      length = LoadU32(at + 2);
      header = kExtendedHeader;
    }
    // A zero length would leave no room for the identifier byte.
    if (length == 0) return 0;
  }
  if (header + length > remaining) return 0;
  e->id = at[header];
  e->value = at + header + 1;
  e->size = static_cast<size_t>(length - 1);
  return static_cast<size_t>(header + length);
}

}  // namespace

int ParseImsReply(const uint8_t* body, size_t length, ImsReply* record, const ImsRowHandler& onRow,
                  size_t maxRows) {
  *record = ImsReply{};
  // A null body counts as valid only when it is also empty.
  if (body == nullptr) return length == 0 ? kImsParseOk : kImsParseMalformed;
  size_t rows = 0;
  size_t at = 0;
  while (at < length) {
    Element e{};
    bool separator = false;
    const size_t used = ReadElement(body + at, length - at, &e, &separator);
    if (used == 0) return kImsParseMalformed;
    at += used;
    if (separator) {
      // Reaching maxRows ends parsing with success and leaves the rest of the body unread; with
      // maxRows 0 the first separator stops before any handler call.
      if (rows == maxRows) return kImsParseOk;
      ++rows;
      // Fields are not cleared between rows, so each row's record keeps earlier rows' values that
      // its own elements do not overwrite; elements after the last separator end up only in
      // *record.
      if (onRow) onRow(*record);
      continue;
    }
    StoreElement(e, record);
  }
  return kImsParseOk;
}

// ---- Building ----------------------------------------------------------------

void ImsBodyWriter::Bytes(uint8_t id, const void* value, size_t n) {
  // Example: n = 300 gives length 301, written as 0xF9 0x2D; n = 2046 gives 2047, which must take
  // the extended form.
  const uint64_t length = uint64_t{n} + 1;
  // Anything from 0xF8 up would be read as a long-form header, and 0 as a row separator; since
  // length is at least 1, the short form never writes 0.
  if (length <= kMaxShortLength) {
    body_.push_back(static_cast<uint8_t>(length));
  } else if (length < kExtendedLength) {
    body_.push_back(static_cast<uint8_t>(kLongForm | (length >> 8)));
    body_.push_back(static_cast<uint8_t>(length & 0xFF));
  } else {
    uint8_t header[kExtendedHeader] = {0xFF, 0xFF};
    StoreU32(header + 2, static_cast<uint32_t>(length));
    body_.insert(body_.end(), header, header + sizeof header);
  }
  body_.push_back(id);
  const auto* bytes = static_cast<const uint8_t*>(value);
  // An empty value still writes the header byte 0x01 and the identifier.
  if (n != 0) body_.insert(body_.end(), bytes, bytes + n);
}

void ImsBodyWriter::U16(uint8_t id, uint16_t value) {
  const uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  Bytes(id, bytes, sizeof bytes);
}

void ImsBodyWriter::U32(uint8_t id, uint32_t value) {
  uint8_t bytes[4];
  StoreU32(bytes, value);
  Bytes(id, bytes, sizeof bytes);
}

// Rounds up to a multiple of 8: 13 becomes 16, while 16 and 0 stay as they are.
size_t PaddedImsLength(uint64_t length) { return static_cast<size_t>((length + 7) / 8 * 8); }

std::vector<uint8_t> MakeImsFrame(const std::vector<uint8_t>& body) {
  // The length field holds the unpadded body size; the padding bytes keep the zeros the vector
  // starts with.
  std::vector<uint8_t> frame(kImsLengthField + PaddedImsLength(body.size()), 0);
  StoreU32(frame.data(), static_cast<uint32_t>(body.size()));
  if (!body.empty()) std::memcpy(frame.data() + kImsLengthField, body.data(), body.size());
  return frame;
}

bool ParseImsKey(const std::string& hex, ImsKey* key) {
  // The text must hold exactly two hex digits per key byte, in either case; any other length or
  // character returns false and leaves *key unchanged.
  if (hex.size() != 2 * kImsKeyLength) return false;
  ImsKey parsed{};
  for (size_t i = 0; i < hex.size(); ++i) {
    const char c = hex[i];
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return false;
    // Digits fill each byte high nibble first, so "a3" becomes 0xA3.
    parsed[i / 2] = static_cast<uint8_t>((parsed[i / 2] << 4) | digit);
  }
  *key = parsed;
  return true;
}
