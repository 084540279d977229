#include "engine/datagram_batch.h"

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace {
// One pacer wake-up rarely has more due than this; a longer list simply
// takes another call.
constexpr int kMaxPerCall = 32;
}  // namespace

int SendDatagrams(int fd, const OutgoingDatagram* datagrams, int count) {
  std::array<iovec, kMaxPerCall> pieces{};
  std::array<mmsghdr, kMaxPerCall> headers{};
  int sent = 0;
  int next = 0;
  while (next < count) {
    const int batch = std::min(count - next, kMaxPerCall);
    for (int i = 0; i < batch; ++i) {
      const OutgoingDatagram& datagram = datagrams[next + i];
      pieces[static_cast<size_t>(i)] = {const_cast<uint8_t*>(datagram.data), static_cast<size_t>(datagram.length)};
      msghdr& header = headers[static_cast<size_t>(i)].msg_hdr;
      header = {};
      header.msg_name = const_cast<sockaddr_in*>(datagram.to);
      header.msg_namelen = sizeof(sockaddr_in);
      header.msg_iov = &pieces[static_cast<size_t>(i)];
      header.msg_iovlen = 1;
    }
    const int result = sendmmsg(fd, headers.data(), static_cast<unsigned>(batch), MSG_NOSIGNAL);
    if (result < 0 && errno == EINTR) continue;
    if (result <= 0) {
      ++next;  // the first one was refused: drop it, go on with the rest
      continue;
    }
    sent += result;
    next += result;
  }
  return sent;
}
