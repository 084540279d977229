/*
 * Serves the data service, one request per TCP connection. Serve first runs LogOn, which sends a
 * random block as a challenge and accepts the subscriber only if the answer is that block
 * encrypted with the subscriber's stored session key. It then reads exactly one request and
 * dispatches on its type and file name to a voice-message download, an address-book download or an
 * upload. Connection holds the socket, a single deadline for the whole exchange and the last
 * parsed request; its Read and Reply frame messages with a two-byte big-endian length. Every file
 * operation goes through DataServiceStore, keyed only by the number proved at logon.
 */
#include "server/data_service_host.h"

#include <errno.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "engine/aes_block.h"
#include "engine/messages.h"
#include "engine/request_transport.h"
#include "server/registration_service.h"

namespace {

// Checked before anything is allocated, so a client can make Read reserve at most 1499 bytes.
constexpr uint32_t kMaxRequestFrame = 1498;
// Send hands large payloads to ImsSendAll in pieces of this size.
constexpr size_t kPieceBytes = 32000;
constexpr uint8_t kCauseNotSupported = 1;
constexpr char kGreetingName[] = "Announce.wav";
constexpr char kAddressBookName[] = "Pab.db";

// ORs the XOR of every byte pair, so the loop covers all 16 bytes wherever the first difference
// lies.
bool SameBlock(const uint8_t* a, const uint8_t* b) {
  uint8_t diff = 0;  // the whole block, whatever differs first
  for (size_t i = 0; i < kAesBlock; ++i) diff |= a[i] ^ b[i];
  return diff == 0;
}

// An accepted result carries only the class byte; a refusal adds the cause as a second byte.
SignalMessage Result(uint8_t resultClass, uint8_t cause = 0) {
  SignalMessage m;
  m.BeginMessage(kUdpMessageCapacity, MSG_SETUPREPLY);
  if (resultClass == kResultAccepted) {
    m.AddByte(IE_RESULT, resultClass);
  } else {
    m.AddByte2(IE_RESULT, resultClass, cause);
  }
  return m;
}

}  // namespace

// One client connection: its socket, deadline and the last request read.
struct DataServiceHost::Connection {
  Connection(int socket, ImsDeadline until) : fd(socket), deadline(until) {}
  int fd;
  ImsDeadline deadline;
  std::vector<uint8_t> bytes;
  ParsedMessage request{};
  uint8_t type = 0;

  // A request frame: two length bytes, then the whole message.
  bool Read() {
    // Example: length bytes 0x01 0x2C give n = 300. A length of 0, or above 1498, ends the
    // connection without a reply.
    uint8_t field[2];
    if (ImsReceiveExactly(fd, field, sizeof field, deadline) != 0) return false;
    const uint32_t n = static_cast<uint32_t>(field[0] << 8 | field[1]);
    if (n == 0 || n > kMaxRequestFrame) return false;
    // One byte more than the message, left zero after it.
    bytes.assign(n + 1, 0);
    if (ImsReceiveExactly(fd, bytes.data(), n, deadline) != 0) return false;
    // Cleared so fields parsed from an earlier request cannot carry over; type is the message's
    // first byte.
    request = ParsedMessage{};
    type = bytes[0];
    return ParseMessage(bytes.data(), n, &request) >= 0;
  }
  // A reply frame: two length bytes, then the elements without the type.
  bool Reply(const SignalMessage& m) {
    // The reply frame leaves out the type byte; for example, a 10-byte message goes out as 00 09
    // followed by its last 9 bytes.
    const uint32_t n = m.MessageLength() - 1;
    std::vector<uint8_t> frame = {static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
    frame.insert(frame.end(), m.Data() + 1, m.Data() + 1 + n);
    return Send(frame.data(), frame.size());
  }
  bool Send(const uint8_t* data, size_t n) {
    // For example, a 70000-byte file goes out as pieces of 32000, 32000 and 6000 bytes. The first
    // failure stops the send.
    for (size_t sent = 0; sent < n; sent += kPieceBytes) {
      if (ImsSendAll(fd, data + sent, std::min(kPieceBytes, n - sent), deadline) != 0) return false;
    }
    return true;
  }
};

// files_ works on the same subscriber connection and applies the limits from options.
DataServiceHost::DataServiceHost(SubscriberStore& store, DataServiceOptions options, LogFunction log,
                                 RandomBytes random)
    : subscribers_(store),
      files_(store, options.limits),
      options_(options),
      log_(std::move(log)),
      random_(std::move(random)) {}

// Stopping here ends the listener thread before any member it uses is destroyed.
DataServiceHost::~DataServiceHost() { Stop(); }

void DataServiceHost::Log(const std::string& line) {
  if (log_) log_(line);
}

int DataServiceHost::Start(const Endpoint& bindTo) {
  return listener_.Start(bindTo, [this](int connection) { Serve(connection); });
}

void DataServiceHost::Stop() { listener_.Stop(); }

void DataServiceHost::Serve(int fd) {
  // One deadline, built from both timeouts, covers the logon and the request. A failed logon
  // returns without reading a request.
  Connection c(fd, MakeImsDeadline(options_.connectionTimeoutMs, options_.stepTimeoutMs));
  const std::string number = LogOn(c);
  if (number.empty() || !c.Read()) return;
  // A fetch with an empty file name asks for voice messages; any other name is treated as an
  // address-book request.
  if (c.type == MSG_FETCH && c.request.texts[TEXT_FILENAME][0] == '\0') {
    SendVoiceMessages(c, number);
  } else if (c.type == MSG_FETCH) {
    SendAddressBook(c, number);
  } else if (c.type == MSG_FILEOFFER) {
    TakeUpload(c, number, c.request);
  } else {
    c.Reply(Result(kResultRefused, kCauseNotSupported));
  }
}

std::string DataServiceHost::LogOn(Connection& c) {
  if (!c.Read() || c.type != MSG_SETUP) return "";
  const std::string number = c.request.texts[TEXT_USER];
  Subscriber sub;
  // An empty number is refused the same way as an unknown one.
  if (number.empty() || subscribers_.FindByNumber(number, &sub) != kStoreOk) {
    c.Reply(Result(kResultRefused, kCauseUnknownNumber));
    return "";
  }
  // A blocked subscriber gets kCauseBlocked even if it has a session key. A subscriber without a
  // session key gets kCauseRejected.
  if (sub.blocked || !sub.hasSessionKey) {
    c.Reply(Result(kResultRefused, sub.blocked ? kCauseBlocked : kCauseRejected));
    return "";
  }
  uint8_t challenge[kAesBlock], expected[kAesBlock];
  // The expected answer is the challenge encrypted with the session key. A missing or failing
  // random source, or a failed encryption, ends the logon with a server-error refusal.
  if (!random_ || !random_(challenge, sizeof challenge) || !AesEncryptBlock(sub.sessionKey, challenge, expected)) {
    c.Reply(Result(kResultRefused, kCauseServerError));
    return "";
  }
  // The challenge travels as a refusal with cause kCauseChallenge and carries the 16 bytes in
  // IE_AUTH.
  SignalMessage ask = Result(kResultRefused, kCauseChallenge);
  ask.AddBytes(IE_AUTH, challenge, kAesBlock);
  if (!c.Reply(ask) || !c.Read()) return "";
  // The answer must come for the same number; a second try needs a new
  // connection and a new challenge.
  if (c.type != MSG_SETUP || number != c.request.texts[TEXT_USER] || c.request.auth == nullptr ||
      !SameBlock(expected, c.request.auth)) {
    Log("data service: wrong answer for " + number);
    c.Reply(Result(kResultRefused, kCauseChallenge));
    return "";
  }
  // Logon counts as done only if the acceptance could be sent.
  return c.Reply(Result(kResultAccepted)) ? number : "";
}

// Each message is announced, sent, and only then deleted. If a step fails, that message and every
// later one stay stored. If the list cannot be read, the client gets no reply at all.
void DataServiceHost::SendVoiceMessages(Connection& c, const std::string& number) {
  std::vector<StoredVoiceMessage> messages;
  if (files_.VoiceMessages(number, &messages) < 0) return;
  for (const StoredVoiceMessage& m : messages) {
    SignalMessage announce = Result(kResultAccepted);
    announce.AddU32(IE_VALUE41, m.time);
    announce.AddText(IE_CALLING, m.callingNumber.c_str());
    announce.AddText(IE_NAME, m.callingName.c_str());
    announce.AddU32(IE_FILESIZE, static_cast<uint32_t>(m.wav.size()));
    if (!c.Reply(announce) || !c.Send(m.wav.data(), m.wav.size())) return;  // kept for the next logon
    files_.DeleteVoiceMessage(number, m.id);
  }
}

void DataServiceHost::SendAddressBook(Connection& c, const std::string& number) {
  std::vector<uint8_t> bytes;
  // The name is compared without regard to case. A missing copy and a store error both get the
  // same not-supported refusal.
  if (strcasecmp(c.request.texts[TEXT_FILENAME], kAddressBookName) != 0 ||
      files_.GetFile(number, SubscriberFile::kAddressBook, &bytes) != kStoreOk) {
    c.Reply(Result(kResultRefused, kCauseNotSupported));
    return;
  }
  SignalMessage announce = Result(kResultAccepted);
  announce.AddText(IE_FILENAME, kAddressBookName);
  announce.AddU32(IE_FILESIZE, static_cast<uint32_t>(bytes.size()));
  if (c.Reply(announce)) c.Send(bytes.data(), bytes.size());
}

void DataServiceHost::TakeUpload(Connection& c, const std::string& number, const ParsedMessage& offer) {
  const char* name = offer.texts[TEXT_FILENAME];
  SubscriberFile kind;
  if (strcasecmp(name, kGreetingName) == 0) {
    kind = SubscriberFile::kGreeting;
  } else if (strcasecmp(name, kAddressBookName) == 0) {
    kind = SubscriberFile::kAddressBook;
  } else {
    c.Reply(Result(kResultRefused, kCauseNotSupported));
    return;
  }
  // The size is checked before acceptance, so the buffer below never exceeds maxFileBytes.
  if (offer.fileSize > files_.limits().maxFileBytes) {
    c.Reply(Result(kResultRefused, kCauseStorageExceeded));
    return;
  }
  if (!c.Reply(Result(kResultAccepted))) return;
  std::vector<uint8_t> bytes(offer.fileSize);
  // A short upload keeps the last whole copy.
  if (ImsReceiveExactly(c.fd, bytes.data(), bytes.size(), c.deadline) != 0) {
    Log("data service: an upload from " + number + " ended early");
    return;
  }
  // The mode byte from the offer is stored with the file. The client gets no reply after the
  // upload; failures are only logged.
  if (files_.PutFile(number, kind, bytes, offer.result[RESULT_MODE]) != kStoreOk) {
    Log("data service: an upload from " + number + " was not stored");
  }
}
