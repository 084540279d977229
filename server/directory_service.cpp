/*
 * Answers one directory request per TCP connection. Answer reads a length field and a padded,
 * enciphered body under one deadline, deciphers it, passes it to AnswerDirectoryRequest, and sends
 * back the enciphered frame. AnswerDirectoryRequest parses the search elements, turns them into a
 * DirectoryQuery through DirectoryQueryOf, and writes one reply row per subscriber found. It
 * writes a result element instead when the request is not a search or the store fails. After Start
 * succeeds, the listener calls Answer on its own thread.
 */
#include "server/directory_service.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "engine/request_transport.h"

namespace {

// Numbers are searched by their digits; a leading "Ko" and group
// separators typed by the user do not count.
std::string DigitsOf(const std::string& text) {
  std::string digits;
  for (char c : text) {
    // For example, "Ko10-02" keeps 1, 0, 0 and 2, and the search is for "1002".
    if (c >= '0' && c <= '9') digits += c;
  }
  return digits;
}

void AddRow(ImsBodyWriter& reply, const DirectoryEntry& e) {
  reply.Text(IMS_FIRSTNAME, e.profile.firstName);
  reply.Text(IMS_LASTNAME, e.profile.lastName);
  reply.Text(IMS_NUMBER, e.number);
  reply.Text(IMS_CITY, e.profile.city);
  reply.U16(IMS_COUNTRY, e.profile.country);
  reply.Text(IMS_USERNAME, e.displayName);
  reply.Text(IMS_POSTALCODE, e.profile.postalCode);
  reply.Byte(IMS_AGEGROUP, e.profile.ageGroup);
  reply.Byte(IMS_GENDER, e.profile.gender);
  reply.RowEnd();
}

constexpr uint8_t kResultUnsupported = 1;
constexpr uint8_t kResultFailed = 2;

}  // namespace

DirectoryQuery DirectoryQueryOf(const ImsReply& r) {
  DirectoryQuery q;
  q.userName = r.userName;
  q.firstName = r.firstName;
  q.lastName = r.lastName;
  q.postalCode = r.postalCode;
  q.city = r.city;
  q.number = DigitsOf(r.number);
  q.ageGroup = r.ageGroup;
  q.gender = r.gender;
  q.country = r.country;
  return q;
}

std::vector<uint8_t> AnswerDirectoryRequest(DirectoryProfiles& profiles, const uint8_t* body, size_t length,
                                            size_t maxResults) {
  ImsBodyWriter reply;
  ImsReply request;
  // A request carries no rows: the parser stops at a separator.
  if (length == 0 || body[0] != PKT_KSEARCH || ParseImsReply(body + 1, length - 1, &request, {}, 0) != kImsParseOk) {
    reply.Byte(IMS_RESULT, kResultUnsupported);
    return reply.body();
  }
  std::vector<DirectoryEntry> found;
  // A negative count is kStoreError and becomes result 2. A search refused for having no name or
  // number gives no rows and no result element.
  if (profiles.Search(DirectoryQueryOf(request), maxResults, &found) < 0) {
    reply.Byte(IMS_RESULT, kResultFailed);
    return reply.body();
  }
  for (const DirectoryEntry& e : found) AddRow(reply, e);
  return reply.body();
}

DirectoryService::DirectoryService(SubscriberStore& store, DirectoryServiceOptions options, LogFunction log)
    : profiles_(store), options_(options), log_(std::move(log)) {}

DirectoryService::~DirectoryService() { Stop(); }

void DirectoryService::Log(const std::string& line) {
  if (log_) log_(line);
}

int DirectoryService::Start(const Endpoint& bindTo) {
  return listener_.Start(bindTo, [this](int connection) { Answer(connection); });
}

void DirectoryService::Stop() { listener_.Stop(); }

void DirectoryService::Answer(int connection) {
  // One deadline covers both reads and the send for this connection.
  const ImsDeadline deadline = MakeImsDeadline(options_.connectionTimeoutMs, options_.connectionTimeoutMs);
  uint8_t field[kImsLengthField];
  if (ImsReceiveExactly(connection, field, sizeof field, deadline) != 0) return;
  const uint32_t length = ImsLengthOf(field);
  // The length is checked before any buffer is sized from it. A refused length gets no reply.
  if (length == 0 || length > kMaxImsRequestLength) {
    Log("directory: refused a request of " + std::to_string(length) + " bytes");
    return;
  }
  // The body is read at its padded length for deciphering, but only the first `length` bytes go to
  // the parser, so padding is never read as elements.
  std::vector<uint8_t> body(PaddedImsLength(length));
  if (ImsReceiveExactly(connection, body.data(), body.size(), deadline) != 0) return;
  if (!DecipherImsBody(&body, options_.key)) return;
  std::vector<uint8_t> reply = MakeImsFrame(AnswerDirectoryRequest(profiles_, body.data(), length, options_.maxResults));
  if (!EncipherImsFrame(&reply, options_.key)) return;
  if (ImsSendAll(connection, reply.data(), reply.size(), deadline) != 0) Log("directory: a reply was not sent");
}
