#pragma once
// Several datagrams handed to the socket in one system call. The pacer
// gathers every datagram that is due when it wakes; sending them one sendto
// at a time would cost a system call each, which at high rates is most of
// what the sending thread does.

#include <netinet/in.h>

#include <cstdint>

struct OutgoingDatagram {
  const uint8_t* data = nullptr;
  int length = 0;
  const sockaddr_in* to = nullptr;
};

// Sends `count` datagrams on `fd` in order (sendmmsg, as many per call as
// the system takes). A datagram the system refuses is skipped, as a failed
// sendto would drop it, and the rest still go. Returns how many were sent.
int SendDatagrams(int fd, const OutgoingDatagram* datagrams, int count);
