// File transfer goodput on loopback. Two engines, each paced at Maxkbps,
// send one file through a UDP relay under several mixes of faults: clean;
// 5% loss (with 1% duplicates and 5% of datagrams held back 8 ms, so that
// later ones overtake them); reordering alone with 1% duplicates; and a
// 50 ms round trip (every datagram held 25 ms each way), clean and with 5%
// loss. The program prints the file bytes delivered per second as a
// fraction of Maxkbps; the pacer counts 28 bytes of headers per datagram,
// so a full 1448-byte datagram can reach at most 0.97. Over 50 ms the
// receiver's fixed 20000-byte window allows at most 3.2 Mbit/s.
//
//   file_transfer_bench [seconds of data per run] [Maxkbps or 0] [mix name or all] [seed]

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/call_control.h"
#include "engine/engine_test_util.h"
#include "engine/events.h"
#include "engine/file_transfer.h"
#include "engine/phone.h"
#include "engine/server_session.h"
#include "engine/udp_relay_test_util.h"
#include "platform/sync.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string TempFolder() {
  char folder[] = "/tmp/korvo-ftbench-XXXXXX";
  return mkdtemp(folder);
}

struct Engine {
  Engine(const char* number, uint32_t kbps) : folder(TempFolder()) {
    phone = std::make_unique<tPhone>(events.sink());
    files = &phone->files();  // the engine's own service
    phone->dataDir = folder;
    phone->settings.port = 0;
    phone->settings.amActive = 0;
    phone->settings.maxkbps = kbps;
    phone->session().SetOwnNumber(number);
    phone->OpenSocket();
    phone->SetServerEndpoint(LoopbackEndpoint(9));
  }
  ~Engine() {
    phone.reset();
  }
  EventRecorder events;
  std::string folder;
  std::unique_ptr<tPhone> phone;
  FileTransfer* files = nullptr;
};

bool WaitCount(EventRecorder& events, int code, int count, int timeoutMs) {
  for (int waited = 0; waited < timeoutMs; waited += 2) {
    if (events.Count(code) >= count) return true;
    SleepMs(2);
  }
  return false;
}

struct Result {
  bool ok = false;
  double fraction = 0;
  double seconds = 0;
};

struct Mix {
  const char* name;
  LossyRelay::Faults faults;
};
const Mix kMixes[] = {
    {"clean", {0, 0, 0, 8}},
    {"loss5", {0.05, 0.01, 0.05, 8}},
    {"reorder", {0, 0.01, 0.05, 8}},
    {"rtt50", {0, 0, 1.0, 25}},
    {"rtt50-loss5", {0.05, 0, 1.0, 25}},
};

Result Run(uint32_t kbps, const LossyRelay::Faults& faults, int seconds, uint32_t seed) {
  Engine a("1000001", kbps), b("1000002", kbps);
  LossyRelay relay(b.phone->port(), seed);
  a.phone->calls().StartCall("ipaddr:127.0.0.1:" + std::to_string(relay.port()), "", BEARER_FILE, "f", 1, 1);
  if (!WaitCount(b.events, EV_INCOMINGSETUP, 1, 5000)) return {};
  b.phone->calls().AnswerSetup(true, 0);
  auto started = a.events.WaitFor(EV_FILESTART, 5000);
  if (!started) return {};
  SleepMs(300);  // the set-up settles before loss starts
  relay.SetFaults(faults);

  const size_t size = static_cast<size_t>(kbps) * 1000 / 8 * static_cast<size_t>(seconds);
  std::vector<char> bytes(size);
  std::mt19937 random(seed);
  for (char& c : bytes) c = static_cast<char>(random());
  const std::string path = a.folder + "/payload.bin";
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));

  a.files->QueueFile(static_cast<uint32_t>(started->value), path);
  if (!WaitCount(b.events, EV_FILEOFFERED, 1, 10000)) return {};
  b.files->SetReceiveFolder(b.folder);
  const Clock::time_point begin = Clock::now();
  b.files->AnswerFileOffer(true);
  const bool done = WaitCount(b.events, EV_FILEDONE, 1, seconds * 20000);
  const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
  Result r;
  r.ok = done;
  r.seconds = elapsed;
  r.fraction = done ? static_cast<double>(size) * 8 / 1000 / elapsed / kbps : 0;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 4;
  const uint32_t onlyKbps = argc > 2 ? static_cast<uint32_t>(std::atoi(argv[2])) : 0;
  const std::string mixArg = argc > 3 ? argv[3] : "";
  const std::string onlyMix = mixArg == "all" ? "" : mixArg;
  const uint32_t seed = argc > 4 ? static_cast<uint32_t>(std::atoi(argv[4])) : 1234;
  std::printf("file transfer goodput on loopback (%d s of data per run, seed %u)\n", seconds, seed);
  std::printf("%8s %12s %10s %9s\n", "Maxkbps", "mix", "goodput", "seconds");
  for (uint32_t kbps : {100u, 1000u, 4000u, 20000u}) {
    if (onlyKbps != 0 && kbps != onlyKbps) continue;
    for (const Mix& mix : kMixes) {
      if (!onlyMix.empty() && onlyMix != mix.name) continue;
      const Result r = Run(kbps, mix.faults, seconds, seed + kbps);
      if (!r.ok) {
        std::printf("%8u %12s %10s\n", kbps, mix.name, "FAILED");
        continue;
      }
      std::printf("%8u %12s %9.2fx %9.1f\n", kbps, mix.name, r.fraction, r.seconds);
      std::fflush(stdout);
    }
  }
  return 0;
}
