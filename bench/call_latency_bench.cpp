// Mouth-to-ear latency of a call on loopback, in real time. Alice's
// microphone is a WAV file of silence with a tone burst every second; the
// time from the moment her capture has read a burst's first block to the
// moment Bob's loudspeaker plays it (the output's level at its play
// cursor) is one measurement.
//
// Prints, per codec, the median of the bursts against the design value:
// the packet's own time, the one-packet cushion a receive ring rebuilds
// after quiet, and the output queue (what the call output holds ahead of
// its play cursor while the burst plays, as QueuedMs reports it, plus the
// device buffer it plays from). The codec's own delay (look-ahead and
// filter banks, measured offline on the same burst) is printed beside it.
//
// In the jittered mode the call runs through a relay that holds back a
// third of the datagrams (both ways) by kJitterMs; the design value then
// includes those kJitterMs, which the receive ring must absorb. The receive
// ring's depth (what was left unplayed when a packet arrived, sampled every
// 10 ms) is printed as its median and largest value.
//
//   call_latency_bench [clean|jitter|both]

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_capture.h"
#include "audio/audio_output.h"
#include "audio/audio_packet.h"
#include "audio/codec_coder.h"
#include "audio/codec_table.h"
#include "audio/wav_file.h"
#include "engine/audio_bridge.h"
#include "engine/call_control.h"
#include "engine/call_diagnostics.h"
#include "engine/events.h"
#include "engine/phone.h"
#include "engine/server_session.h"
#include "engine/udp_relay_test_util.h"
#include "platform/event_sink.h"
#include "platform/sync.h"

namespace {

constexpr int kBursts = 6;
constexpr int kBurstMs = 300;
constexpr int kLeadInMs = 1000;  // the call settles before the first burst
constexpr int kHeardLevel = -2000;  // -20 dB of full scale, hundredths
constexpr int kJitterMs = 20;
constexpr double kJitterShare = 0.33;

double NowMs() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

std::string WriteBurstFile(const std::string& folder) {
  const int total = (kLeadInMs + kBursts * 1000) * kStreamRate / 1000;
  std::vector<int16_t> samples(static_cast<size_t>(total), 0);
  for (int b = 0; b < kBursts; ++b) {
    const int start = (kLeadInMs + b * 1000) * kStreamRate / 1000;
    for (int i = 0; i < kBurstMs * kStreamRate / 1000; ++i) {
      samples[static_cast<size_t>(start + i)] = static_cast<int16_t>(12000 * std::sin(2 * M_PI * 800 * i / kStreamRate));
    }
  }
  const std::string path = folder + "/bursts.wav";
  WavWriter writer;
  if (writer.Open(path, kStreamRate, 1) != kWavOk || writer.Write(samples.data(), samples.size()) != kWavOk ||
      writer.Finish() != kWavOk) {
    return {};
  }
  return path;
}

struct Side {
  explicit Side(const char* number)
      : sink([](const EngineEvent&) { return intptr_t{1}; }), phone(sink) {
    phone.settings.port = 0;
    phone.settings.amActive = 0;
    phone.settings.cfnaWait = 0;
    phone.settings.offlineCallSMS = 0;
    phone.session().SetOwnNumber(number);
  }
  CallbackEventSink sink;
  tPhone phone;
};

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
  for (int i = 0; i < timeoutMs; ++i) {
    if (done()) return true;
    SleepMs(1);
  }
  return false;
}

// One call with the codec; the latencies of the bursts heard, in ms.
struct CallFigures {
  int packetMs = 0;
  std::vector<double> latencies;
  std::vector<double> outputQueue;
  std::vector<double> ringDepth;  // ms
};

// Samples the depth of Bob's receive ring every 10 ms while it lives.
class DepthSampler {
 public:
  DepthSampler(tPhone& phone, std::vector<double>& into) : phone_(phone), into_(into) {
    thread_ = std::thread([this] { Run(); });
  }
  ~DepthSampler() {
    stop_ = true;
    thread_.join();
  }

 private:
  void Run() {
    while (!stop_) {
      SleepMs(10);
      const EngineDiagnostics now = TakeEngineDiagnostics(phone_);
      if (now.calls.empty()) continue;
      int32_t samples = 0;
      if (phone_.audio().GetReceiveDepth(now.calls[0].callId, &samples) == 0 && now.calls[0].audio.received > 0) {
        into_.push_back(samples * 1000.0 / kStreamRate);
      }
    }
  }
  tPhone& phone_;
  std::vector<double>& into_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

CallFigures MeasureCall(int codec, bool jittered, const std::string& bursts, const std::string& folder) {
  CallFigures figures;
  Side alice("1000001"), bob("1000002");
  alice.phone.settings.codec = bob.phone.settings.codec = codec;
  bob.phone.settings.autoanswer = 2;
  alice.phone.capture().SelectByName("file:" + bursts);
  alice.phone.SelectPlayDevice(kNullDeviceName);
  bob.phone.capture().SelectByName(kNullDeviceName);
  bob.phone.SelectPlayDevice("file:" + folder + "/heard.wav");
  if (alice.phone.OpenSocket() != 1 || bob.phone.OpenSocket() != 1) return figures;
  LossyRelay relay(bob.phone.port(), 4321);
  alice.phone.calls().StartCall("ipaddr:127.0.0.1:" + std::to_string(relay.port()), "", BEARER_VOICE, "", 0, 0);
  if (!WaitFor([&] { return alice.phone.capture().isOpen(); }, 10000)) return figures;
  if (jittered) relay.SetFaults({0, 0, kJitterShare, kJitterMs});
  DepthSampler depth(bob.phone, figures.ringDepth);
  figures.packetMs = PacketSamples(codec, alice.phone.settings.framesPerPacket) * 1000 / kStreamRate;

  for (int b = 0; b < kBursts; ++b) {
    const int firstBlock = (kLeadInMs + b * 1000) * kStreamRate / 1000 / kBlockSamples;
    if (!WaitFor([&] { return alice.phone.capture().blocksRead() > firstBlock; }, 5000)) break;
    const double said = NowMs();
    if (!WaitFor([&] { return bob.phone.callOutput().Level() > kHeardLevel; }, 2000)) continue;
    figures.latencies.push_back(NowMs() - said);
    SleepMs(kBurstMs / 2);
    figures.outputQueue.push_back(bob.phone.callOutput().QueuedMs());
    // Past the burst before looking for the next one.
    WaitFor([&] { return bob.phone.callOutput().Level() <= kHeardLevel; }, 2000);
  }
  alice.phone.calls().HangUp(nullptr, 0, BEARER_ALL);
  return figures;
}

// The codec's algorithmic delay: where a burst's onset comes out of a plain
// encode and decode, in ms.
double CodecDelayMs(int codec) {
  const CodecRow* row = CodecRowAt(codec);
  const int rate = static_cast<int>(row->sampleRate);
  const int frame = row->pcmBytesPerFrame / 2;
  std::vector<int16_t> in(static_cast<size_t>(rate / 2), 0);
  const int onset = rate / 5;
  for (size_t i = static_cast<size_t>(onset); i < in.size(); ++i) {
    in[i] = static_cast<int16_t>(12000 * std::sin(2 * M_PI * 800 * static_cast<double>(i - onset) / rate));
  }
  CodecContext encoder, decoder;
  std::vector<uint8_t> coded(kMaxCodedBytesPerCall);
  std::vector<int16_t> out(kMaxPcmBytesPerCall / 2);
  for (size_t at = 0; at + static_cast<size_t>(frame) <= in.size(); at += static_cast<size_t>(frame)) {
    const int bytes = Encode(encoder, codec, in.data() + at, frame * 2, coded.data(), static_cast<int>(coded.size()));
    const int got = Decode(decoder, codec, coded.data(), bytes, out.data(), static_cast<int>(out.size() * 2)) / 2;
    for (int i = 0; i < got; ++i) {
      if (std::abs(out[static_cast<size_t>(i)]) > 3000) return (static_cast<double>(at) + i - onset) * 1000 / rate;
    }
  }
  return -1;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

double Largest(const std::vector<double>& values) {
  return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "both";
  char pattern[] = "/tmp/korvo-latency-XXXXXX";
  const char* folder = mkdtemp(pattern);
  if (folder == nullptr) return 1;
  const std::string bursts = WriteBurstFile(folder);
  if (bursts.empty()) return 1;
  std::printf("%-6s %-7s %7s %7s %7s %9s %9s %8s %9s %9s %7s\n", "codec", "arrival", "packet", "queue", "design",
              "measured", "over", "codec", "ring med", "ring max", "bursts");
  for (const bool jittered : {false, true}) {
    if ((jittered && mode == "clean") || (!jittered && mode == "jitter")) continue;
    for (int codec : {0, 4, 10}) {
      const CallFigures f = MeasureCall(codec, jittered, bursts, folder);
      const double queue = Median(f.outputQueue);
      const double design = 2.0 * f.packetMs + queue + kOutputDeviceBufferMs + (jittered ? kJitterMs : 0);
      const double measured = Median(f.latencies);
      std::printf("%-6d %-7s %7d %7.0f %7.0f %9.1f %9.1f %8.1f %9.1f %9.1f %7zu\n", codec,
                  jittered ? "jitter" : "clean", f.packetMs, queue, design, measured, measured - design,
                  CodecDelayMs(codec), Median(f.ringDepth), Largest(f.ringDepth), f.latencies.size());
      std::fflush(stdout);
    }
  }
  std::remove((std::string(folder) + "/heard-call.wav").c_str());
  std::remove((std::string(folder) + "/heard-probe.wav").c_str());
  std::remove((std::string(folder) + "/heard-prompt.wav").c_str());
  std::remove(bursts.c_str());
  rmdir(folder);
  return 0;
}
