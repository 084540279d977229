// The receive thread: waits on the socket, turns every datagram (or ICMP
// error) into a Datagram and routes it by its first byte and its sender.

#include <time.h>
#include <linux/errqueue.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "engine/events.h"
#include "engine/messages.h"
#include "engine/phone.h"

namespace {

// Longer datagrams come back from recvmsg with MSG_TRUNC and are dropped whole in ReceiveOne
// rather than handled in part.
constexpr int kMaxDatagram = 1500;
// The poll timeout, so CheckMediaDeadlines still runs about once a second when nothing arrives.
constexpr int kReceiveWaitMs = 1000;

// RouteToServer hands the server handler only these first bytes (0x90 through 0x9f, or MSG_PING),
// even when they come from the server's own address.
bool IsServerType(uint8_t type) { return (type >= 0x90 && type <= 0x9f) || type == MSG_PING; }

}  // namespace

void tPhone::ReceiveLoop() {
  // One spare byte past the largest datagram: the message parser writes a
  // terminator right after the last element.
  std::vector<uint8_t> buffer(kReceiveBufferSize);
  // Each pass reads socket_ anew. A wake-up through wake_ also lets a pass run at once.
  while (!stopping_) {
    pollfd waits[2] = {{socket_.load(), POLLIN, 0}, {wake_.fd(), POLLIN, 0}};
    const int ready = poll(waits, 2, kReceiveWaitMs);
    // Checked again after poll, so a shutdown signalled during the wait handles nothing more.
    if (stopping_) break;
    // Runs before the ready check, so that a poll timeout also expires silent calls.
    CheckMediaDeadlines();
    if (ready <= 0) continue;
    // Emptying the wake descriptor lets the next poll block again.
    if (waits[1].revents) wake_.Drain();
    // Pending ICMP errors are read before any data on the same pass.
    if (waits[0].revents & POLLERR) DrainErrorQueue();
    if (waits[0].revents & POLLIN) {
      Datagram datagram;
      // The datagram points into the reused buffer. Its bytes stay valid only until the next
      // ReceiveOne, so Route must be done with them by then.
      if (ReceiveOne(buffer.data(), &datagram)) Route(datagram);
    }
  }
}

// One non-blocking read. It fills out only on success, and returns false when there is no data, on
// an error or on truncation.
bool tPhone::ReceiveOne(uint8_t* buffer, Datagram* out) {
  Endpoint from{};
  // Only kMaxDatagram bytes are offered. The buffer's extra byte stays free for the parser's
  // terminator.
  iovec io{buffer, kMaxDatagram};
  msghdr header{};
  header.msg_name = &from;
  header.msg_namelen = sizeof from;
  header.msg_iov = &io;
  header.msg_iovlen = 1;
  const ssize_t n = recvmsg(socket_.load(), &header, MSG_DONTWAIT);
  if (n < 0) {
    // A pending ICMP error surfaces here first; the error queue names the
    // destination it concerns.
    if (errno == ECONNREFUSED || errno == EHOSTUNREACH || errno == ENETUNREACH) DrainErrorQueue();
    // Other failures, such as EAGAIN after a spurious wake, are dropped without a log line.
    return false;
  }
  // For example, a 1600-byte datagram sets MSG_TRUNC and is not routed.
  if (header.msg_flags & MSG_TRUNC) {
    log_.Line("%u %s Dropped an oversized datagram", clock_.Now(), EndpointText(from).c_str());
    return false;
  }
  out->data = buffer;
  out->length = static_cast<int>(n);
  out->from = from;
  out->receivedAt = clock_.Now();
  log_.Received(out->receivedAt, from, buffer, out->length);
  return true;
}

// Reads error-queue entries until recvmsg fails, which it does once the queue is empty. Each ICMP
// ECONNREFUSED becomes an error Datagram that goes through Route like received data.
void tPhone::DrainErrorQueue() {
  for (;;) {
    Endpoint destination{};
    // The returned copy of the original payload is not needed. Truncating it is harmless.
    uint8_t ignored[64];
    iovec io{ignored, sizeof ignored};
    alignas(cmsghdr) uint8_t control[512];
    msghdr header{};
    // For error-queue reads, msg_name holds the destination of the send that failed, not a sender.
    header.msg_name = &destination;
    header.msg_namelen = sizeof destination;
    header.msg_iov = &io;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    if (recvmsg(socket_.load(), &header, MSG_ERRQUEUE | MSG_DONTWAIT) < 0) return;

    for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
      if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_RECVERR) continue;
      sock_extended_err error;
      // This is copied because CMSG_DATA gives no alignment for the struct.
      std::memcpy(&error, CMSG_DATA(c), sizeof error);
      // Other ICMP errors, such as host unreachable, are consumed here but never routed.
      if (error.ee_origin != SO_EE_ORIGIN_ICMP || error.ee_errno != ECONNREFUSED) continue;
      Datagram datagram;
      // The length of -1 keeps every length > 0 guard from reading a type byte that does not
      // exist.
      datagram.length = -1;
      datagram.error = ECONNREFUSED;
      datagram.from = destination;
      datagram.receivedAt = clock_.Now();
      log_.ReceiveError(datagram.receivedAt, destination);
      Route(datagram);
    }
  }
}

// The server branch gets the first chance. Then errors are handled, and then data by first byte.
void tPhone::Route(Datagram& datagram) {
  if (RouteToServer(datagram)) return;

  if (datagram.IsError()) {
    if (datagram.IsUnreachable()) PeerUnreachable(datagram.from);
    return;
  }
  // Only real data is metered; error datagrams returned above.
  receivedMeter_.AddDatagram(static_cast<uint32_t>(datagram.length), datagram.receivedAt);
  const uint8_t type = datagram.type();
  if (type == MSG_KEEPALIVE) {
    // This is a unique_lock so the media lock can be dropped before call control runs.
    std::unique_lock<std::recursive_mutex> lock(mediaLock_);
    const int index = FindSlot(datagram.from);
    if (index >= 0) {
      // A keep-alive from a call's peer only pushes its media deadline forward. Call control never
      // sees it.
      slots_[index].mediaDeadline = clock_.Now() + kMediaTimeoutMs;
      return;
    }
    lock.unlock();
    // Not a call yet: a callee that is still ringing shows it is alive.
    if (callControl_) callControl_->HandleDatagram(datagram);
    return;
  }
  if (type == MSG_VIDEODATA) {
    if (videoHandler_) videoHandler_->HandleDatagram(datagram);
    return;
  }
  // Everything at 0x40 and above that was not matched above goes to call control, such as the bare
  // 0x40 in the tests.
  if (type >= 0x40) {
    if (callControl_) callControl_->HandleDatagram(datagram);
    return;
  }
  if (type <= 0x0b) HandleAudioPacket(datagram);
  // 0x0c to 0x3f carry nothing this engine knows: dropped without answer.
}

bool tPhone::RouteToServer(Datagram& datagram) {
  bool fromServer;
  {
    std::lock_guard<std::mutex> lock(serverMutex_);
    // With no server known, every sender counts as the server. A lookup or query reply from the
    // redirect address counts too, but only that.
    fromServer = !server_ || SameEndpoint(datagram.from, *server_) ||
                 (lookupRedirect_ && datagram.length > 0 &&
                  (datagram.type() == MSG_LOOKUPREPLY || datagram.type() == MSG_QUERYREPLY) &&
                  SameEndpoint(datagram.from, *lookupRedirect_));
  }
  if (!fromServer) return false;
  // The length > 0 check keeps type() from being read on error datagrams, whose length is -1.
  const bool forServer = datagram.IsUnreachable() || (datagram.length > 0 && IsServerType(datagram.type()));
  if (!forServer) return false;
  if (serverHandler_) serverHandler_->HandleDatagram(datagram);
  return true;
}

// Collects every slot whose peer matches, copying each one for the window under the lock. It posts
// the events after the lock is released.
void tPhone::PeerUnreachable(const Endpoint& peer) {
  std::vector<uint32_t> lost;
  {
    std::lock_guard<std::recursive_mutex> lock(mediaLock_);
    for (int i = 0; i < slotCount_; ++i) {
      if (!SameEndpoint(slots_[i].peer, peer)) continue;
      CopyForWindow(slots_[i]);
      lost.push_back(slots_[i].callId);
    }
  }
  for (uint32_t callId : lost) sink_.Post(EV_PEERUNREACHABLE, static_cast<intptr_t>(callId));
  // Releases locally once for the peer, covering all bearers, and only when some slot matched.
  if (!lost.empty()) ReleaseLocal(&peer, BEARER_ALL);
}

void tPhone::HandleAudioPacket(Datagram& datagram) {
  static constexpr uint8_t kBareRelease = MSG_RELEASE;
  std::lock_guard<std::recursive_mutex> lock(mediaLock_);
  const int index = FindSlot(datagram.from);
  if (index < 0) {
    // Any audio-range datagram from a sender with no slot draws a one-byte release.
    SendTo(datagram.from, &kBareRelease, 1);
    return;
  }
  // The packet header is seven bytes; a shorter datagram carries no audio and
  // is not counted as media either.
  constexpr int kHeader = 7;
  if (datagram.length < kHeader) return;
  CallSlot& slot = slots_[index];
  // A deadline of 0 means none is kept: CheckMediaDeadlines skips it, so it is not started here.
  if (slot.mediaDeadline != 0) slot.mediaDeadline = clock_.Now() + kMediaTimeoutMs;
  const uint8_t* d = datagram.data;
  AudioPacketInfo info;
  // The codec is the low six bits; bytes 3-4 and 5-6 are read high byte first. For example,
  // {0x04,0,0,0,1,0,2,0xAA,0xBB} gives codec 4, header34 1, header56 2 and 2 payload bytes.
  info.codec = d[0] & 0x3f;
  info.header34 = static_cast<uint16_t>((d[3] << 8) | d[4]);
  info.header56 = static_cast<uint16_t>((d[5] << 8) | d[6]);
  info.datagramLength = datagram.length;
  if (audioSink_ && !slot.audioMutedByHold) audioSink_->OnAudioPacket(slot, info, d + kHeader, datagram.length - kHeader);
}

// Collects the expired slots under the media lock, then posts and releases outside it.
void tPhone::CheckMediaDeadlines() {
  struct Expired {
    uint32_t callId;
    bool voiceOrVideo;
  };
  std::vector<Expired> expired;
  const uint32_t now = clock_.Now();
  {
    std::lock_guard<std::recursive_mutex> lock(mediaLock_);
    for (int i = 0; i < slotCount_; ++i) {
      const CallSlot& slot = slots_[i];
      if (slot.mediaDeadline == 0 || !TickReached(now, slot.mediaDeadline)) continue;
      CopyForWindow(slot);
      expired.push_back({slot.callId, slot.CarriesVoiceOrVideo()});
    }
  }
  for (const Expired& e : expired) {
    if (e.voiceOrVideo) {
      // Voice or video calls post EV_CALLENDED with 28. Others post EV_CONNECTIONLOST with their
      // call id. Each is released with 28 on all bearers.
      sink_.Post(EV_CALLENDED, 28);
    } else {
      sink_.Post(EV_CONNECTIONLOST, static_cast<intptr_t>(e.callId));
    }
    ReleaseCall(e.callId, 28, BEARER_ALL);
  }
}
