#pragma once
// The directory's request protocol: one TCP connection per request, a clear
// 4-byte big-endian length, then the body padded to a multiple of 8 and
// enciphered with Blowfish-ECB (blowfish_cipher.h). A request body is a
// command byte and elements; a reply body is elements only, in the element
// encoding of signalling messages, with a zero length byte between rows.
//
// Replies are outside input: the parser copies every value it keeps into
// the record (nothing points into the reply buffer), checks each length
// against the remaining bytes in 64-bit arithmetic, and stops handing rows
// on after a cap.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <netinet/in.h>

// Command numbers (the first body byte of a request).
enum ImsCommand : uint8_t {
  PKT_SETACCOUNTSTATUS = 2,
  PKT_GETACCOUNTSTATUS = 3,
  PKT_SETACCOUNTNUMBER = 4,
  PKT_GETACCOUNTNUMBER = 5,
  PKT_ISNUMBERAVAILABLE = 6,
  PKT_GETACCOUNTFROMNUMBER = 7,
  PKT_QUOTAWARNING = 8,
  PKT_QUOTAFINISHED = 9,
  PKT_SETQUOTA = 10,
  PKT_ADDQUOTA = 11,
  PKT_GETQUOTA = 12,
  PKT_ACCOUNTSTATUS = 13,
  PKT_GETSECRET = 14,
  PKT_GETUSERFROMNUMBERCF = 15,
  PKT_BLOCKEDACCOUNTACCESS = 16,
  PKT_SENDAUTHFILE = 17,
  PKT_GETUSERADDR = 18,
  PKT_BLOCKNUMBER = 19,
  PKT_CHECKSESSIONVALIDITY = 20,
  PKT_SENDALARM = 21,
  PKT_NOP = 22,
  PKT_KSEARCH = 23,
  PKT_SETSERVER = 24,
  PKT_GETSERVER = 25,
  PKT_GETCONNECTIONSTATUS = 26,
  PKT_DROPCONNECTION = 27,
};

// Element identifiers of requests and replies.
enum ImsElement : uint8_t {
  IMS_TEXT0 = 0,
  IMS_VALUE1 = 1,
  IMS_VALUE2 = 2,
  IMS_NUMBER = 3,
  IMS_VALUE4 = 4,
  IMS_RESULT = 5,
  IMS_BYTE6 = 6,
  IMS_TEXT7 = 7,
  IMS_BLOCK8 = 8,
  IMS_ENDPOINT9 = 9,
  IMS_RAW10 = 10,
  IMS_BYTE11 = 11,
  IMS_BYTE12 = 12,
  IMS_TEXT13 = 13,
  IMS_USERNAME = 14,
  IMS_TEXT15 = 15,
  IMS_TEXT16 = 16,
  IMS_BYTE17 = 17,
  IMS_VALUE18 = 18,
  IMS_VALUE19 = 19,
  IMS_ENDPOINT20 = 20,
  IMS_BYTE21 = 21,
  IMS_BYTE24 = 24,
  IMS_VALUE26 = 26,
  IMS_TEXT29 = 29,
  IMS_REQUESTID = 42,
  IMS_FIRSTNAME = 49,
  IMS_LASTNAME = 50,
  IMS_AGEGROUP = 51,
  IMS_GENDER = 52,
  IMS_COUNTRY = 53,
  IMS_POSTALCODE = 54,
  IMS_CITY = 55,
};

// Longest reply body a client accepts; a longer announced length is refused
// before any of the body is read.
constexpr uint32_t kMaxImsReplyLength = 5000000;
// Longest request body the reference service accepts (clients send one
// search of at most 1000 bytes).
constexpr uint32_t kMaxImsRequestLength = 4096;
constexpr size_t kImsLengthField = 4;
constexpr size_t kImsKeyLength = 16;

// The key the directory service and its clients share unless configured
// otherwise (client setting DirectoryKey, service option --directory-key).
inline constexpr std::array<uint8_t, kImsKeyLength> kDefaultDirectoryKey = {
    0x4B, 0x73, 0x65, 0x61, 0x72, 0x63, 0x68, 0x2D, 0x64, 0x69, 0x72, 0x2D, 0x6B, 0x65, 0x79, 0x31};
using ImsKey = std::array<uint8_t, kImsKeyLength>;

// "0123..." of 32 hex digits to a key; false (key unchanged) otherwise.
bool ParseImsKey(const std::string& hex, ImsKey* key);

// One reply row (or the whole single-row reply). Every text starts empty and
// every number 0; a field a row does not carry keeps the previous row's
// value. Texts are owned copies, cut at a zero byte and at their limit.
struct ImsReply {
  std::string text0;       // 0, 15
  uint32_t value1 = 0;     // 1
  uint32_t value2 = 0;     // 2
  std::string number;      // 3, 30
  uint32_t value4 = 0;     // 4
  uint8_t result = 0;      // 5
  uint8_t byte6 = 0;       // 6
  std::string text7;       // 7, 15
  bool hasBlock8 = false;  // 8
  std::array<uint8_t, 16> block8{};
  sockaddr_in endpoint9{};  // 9 (network order)
  std::vector<uint8_t> raw10;  // 10
  uint8_t byte11 = 0;
  uint8_t byte12 = 0;
  std::string text13;    // 13, 160
  std::string userName;  // 14, 20
  std::string text15;    // 15, 20
  std::string text16;    // 16, 30
  uint8_t byte17 = 0;
  uint32_t value18 = 0;  // 18 and 19
  sockaddr_in endpoint20{};
  uint8_t byte21 = 0;
  uint8_t byte24 = 0;
  uint32_t value26 = 0;
  std::string text29;  // 29, 160
  bool hasRequestId = false;
  uint32_t requestId = 0;  // 42
  std::string firstName;   // 49, 100
  std::string lastName;    // 50, 100
  uint8_t ageGroup = 0;    // 51
  uint8_t gender = 0;      // 52
  uint16_t country = 0;    // 53
  std::string postalCode;  // 54, 10
  std::string city;        // 55, 100
};

using ImsRowHandler = std::function<void(const ImsReply& row)>;

constexpr int kImsParseOk = 0;
constexpr int kImsParseMalformed = -1;

// Parses a reply body (or the elements of a request). Resets the record,
// then stores element after element; a zero length byte ends a row and
// hands the record to onRow. After maxRows rows the rest of the body is
// ignored (a hostile reply cannot grow the caller's list without bound).
// Returns 0, or -1 at the first malformed element with what came before
// stored and handed on.
int ParseImsReply(const uint8_t* body, size_t length, ImsReply* record, const ImsRowHandler& onRow = {},
                  size_t maxRows = SIZE_MAX);

// ---- Building bodies -------------------------------------------------------
// Appends elements to a body, choosing the short form, the long form with an
// 11-bit length, or the long form with a 32-bit length.
class ImsBodyWriter {
 public:
  void Command(uint8_t command) { body_.push_back(command); }
  void Bytes(uint8_t id, const void* value, size_t n);
  void Text(uint8_t id, const std::string& text) { Bytes(id, text.data(), text.size()); }
  void Byte(uint8_t id, uint8_t value) { Bytes(id, &value, 1); }
  void U16(uint8_t id, uint16_t value);
  void U32(uint8_t id, uint32_t value);
  void RowEnd() { body_.push_back(0); }

  const std::vector<uint8_t>& body() const { return body_; }
  size_t size() const { return body_.size(); }

 private:
  std::vector<uint8_t> body_;
};

// The frame of a body: 4-byte big-endian length, the body, zero padding up
// to a multiple of 8. In clear; EncipherFrame enciphers it in place.
std::vector<uint8_t> MakeImsFrame(const std::vector<uint8_t>& body);
size_t PaddedImsLength(uint64_t length);
