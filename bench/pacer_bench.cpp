// Pacer accuracy on loopback. For each rate a sender keeps the queue full of
// 1000-byte file datagrams for a few seconds; the program prints the achieved
// rate as a fraction of the configured one, and how long signalling messages
// queued meanwhile waited before they left, against the transmission time of
// one file datagram at that rate. A second feeder behaves like a
// window-limited file sender: it queues a window's worth only once the queue
// has drained, so the pacer must wake by itself when the budget allows.
// The pacer's looks at the queue per datagram are printed too: each costs
// one wait and one sendmmsg for what is due, so system calls per datagram
// are about twice that (scripts/measure_send_syscalls.sh counts them).

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/datagram_batch.h"
#include "engine/endpoint.h"
#include "engine/pacer.h"
#include "platform/sync.h"
#include "platform/tick_clock.h"

namespace {

using Clock = std::chrono::steady_clock;

double Run(uint32_t kbps, int seconds, bool windowLimited) {
  const int out = socket(AF_INET, SOCK_DGRAM, 0);
  const int in = socket(AF_INET, SOCK_DGRAM, 0);
  Endpoint sink = LoopbackEndpoint(0);
  bind(in, reinterpret_cast<const sockaddr*>(&sink), sizeof sink);
  socklen_t len = sizeof sink;
  getsockname(in, reinterpret_cast<sockaddr*>(&sink), &len);
  int big = 4 << 20;
  setsockopt(in, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);

  RateMeter meter;
  TransmitPacer pacer(SystemTickClock::Instance(), meter);
  pacer.SetRate(kbps);

  std::mutex mutex;
  std::vector<Clock::time_point> signalQueued;
  std::vector<double> signalWaitMs;
  // Sends as the engine does: the whole due batch in one sendmmsg.
  pacer.Start(out, [&](const OutgoingDatagram* datagrams, int count) {
    for (int i = 0; i < count; ++i) {
      if (datagrams[i].data[0] != 0x80) continue;
      std::lock_guard<std::mutex> lock(mutex);
      if (!signalQueued.empty()) {
        signalWaitMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - signalQueued.front()).count());
        signalQueued.erase(signalQueued.begin());
      }
    }
    SendDatagrams(out, datagrams, count);
  });

  std::atomic<bool> done{false};
  std::atomic<uint64_t> received{0};
  Clock::time_point measureStart = Clock::now() + std::chrono::seconds(1);
  std::thread reader([&] {
    std::vector<uint8_t> buffer(2000);
    while (!done) {
      pollfd p{in, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      const ssize_t n = recv(in, buffer.data(), buffer.size(), 0);
      if (n > 0 && Clock::now() >= measureStart) received += static_cast<uint64_t>(n) + 28;
    }
  });

  std::vector<uint8_t> file(1000, 0);
  file[0] = 0x7f;
  const uint8_t signal[50] = {0x80};
  const Clock::time_point end = measureStart + std::chrono::seconds(seconds);
  Clock::time_point nextSignal = Clock::now() + std::chrono::milliseconds(700);
  while (Clock::now() < end) {
    if (!windowLimited) {
      while (pacer.queued() < 50) pacer.Queue(file.data(), static_cast<int>(file.size()), sink);
    } else if (pacer.queued() == 0) {
      for (int i = 0; i < 20; ++i) pacer.Queue(file.data(), static_cast<int>(file.size()), sink);
    }
    if (Clock::now() >= nextSignal) {
      std::lock_guard<std::mutex> lock(mutex);
      signalQueued.push_back(Clock::now());
      pacer.Queue(signal, sizeof signal, sink);
      nextSignal += std::chrono::milliseconds(97);
    }
    SleepMs(1);
  }
  const uint64_t bytes = received.load();
  const uint64_t passes = pacer.passes();
  done = true;
  reader.join();
  pacer.Stop();
  close(out);
  close(in);

  const double achievedKbps = static_cast<double>(bytes) * 8.0 / 1000.0 / seconds;
  const double ratio = achievedKbps / kbps;
  const double datagramMs = (1000.0 + 28.0) * 8.0 / kbps;
  double worst = 0, sum = 0;
  for (double w : signalWaitMs) {
    worst = std::max(worst, w);
    sum += w;
  }
  const double datagrams = static_cast<double>(bytes) / 1028.0 * (seconds + 1) / seconds;
  std::printf("%s Maxkbps %5u: achieved %8.1f kbit/s, ratio %.3f; signalling wait mean %.2f ms, max %.2f ms "
              "(one file datagram takes %.2f ms); pacer looks per datagram %.2f\n",
              windowLimited ? "window" : "full  ", kbps, achievedKbps, ratio, signalWaitMs.empty() ? 0.0 : sum / static_cast<double>(signalWaitMs.size()), worst,
              datagramMs, datagrams > 0 ? static_cast<double>(passes) / datagrams : 0.0);
  return ratio;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 4;
  for (bool windowLimited : {false, true}) {
    for (uint32_t kbps : {100u, 500u, 2000u, 4000u, 20000u}) Run(kbps, seconds, windowLimited);
  }
  return 0;
}
