/*
 * Plays a decoded WAV sound on an AudioOutput from a thread of its own. PlayFile reads the file
 * whole and hands it to PlayMemory, which stops any earlier sound, decodes it to mono and starts
 * Run with the samples moved in. Run resamples slice by slice, paces its writes against the
 * output's queue, and at the end waits until the audio has been heard. lock_ guards stop_,
 * running_, starts_ and the progress counters shared with the caller's thread. wake_ both
 * interrupts Run's pauses on a stop and tells Wait that Run has ended.
 */
#include "audio/sound_file_player.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

#include "audio/audio_output.h"
#include "audio/resampler.h"
#include "audio/wav_decoder.h"
#include "audio/wav_file.h"
#include "platform/thread_start.h"

namespace {

// The player writes this much at a time and stays at most this far ahead of
// the device beyond one slice, so a stop cuts the sound within a slice.
constexpr int kSliceMs = 100;
constexpr int kLeadMs = 300;

// Reads in 16 KiB pieces and refuses the file as soon as a piece would take it past
// kSoundMaxFileBytes; a read error also ends with kSoundUnreadable.
int ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return kSoundUnreadable;
  uint8_t buffer[16384];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
    if (bytes->size() + n > kSoundMaxFileBytes) return kSoundUnreadable;
    bytes->insert(bytes->end(), buffer, buffer + n);
  }
  return std::ferror(file.get()) ? kSoundUnreadable : kSoundOk;
}

int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

int DecodeSoundImage(const uint8_t* image, std::size_t size, std::vector<int16_t>* samples, int* rate) {
  if (image == nullptr || size < kSoundMinImageBytes) return kSoundBadImage;
  const int rc = DecodeWavToMono(image, size, samples, rate);
  if (rc == kWavUnsupported) return kSoundUnsupported;
  if (rc != kWavOk) return kSoundBadImage;
  // The rate must lie in 1..192000 Hz; a WAV outside that range decodes but is reported as
  // unsupported.
  return *rate > 0 && *rate <= 192000 ? kSoundOk : kSoundUnsupported;
}

SoundFilePlayer::SoundFilePlayer(AudioOutput& output, int preferredRate)
    : output_(output), preferredRate_(preferredRate) {}

SoundFilePlayer::~SoundFilePlayer() { Stop(); }

int SoundFilePlayer::PlayFile(const std::string& path, bool loop) {
  std::vector<uint8_t> bytes;
  const int read = ReadWholeFile(path, &bytes);
  if (read != kSoundOk) {
    // A failed read still stops the earlier sound, as PlayMemory would.
    Stop();
    return read;
  }
  return PlayMemory(bytes.data(), bytes.size(), loop);
}

int SoundFilePlayer::PlayMemory(const uint8_t* image, std::size_t size, bool loop) {
  // Stop joins the old thread first, so thread_ is no longer joinable when it is assigned below.
  Stop();
  std::vector<int16_t> samples;
  int rate = 0;
  const int decoded = DecodeSoundImage(image, size, &samples, &rate);
  if (decoded != kSoundOk) return decoded;
  std::lock_guard<std::mutex> guard(lock_);
  stop_ = false;
  running_ = true;
  ++starts_;
  soundSamples_ = samples.size();
  playedSamples_ = 0;
  thread_ = StartThread(&SoundFilePlayer::Run, this, std::move(samples), rate, loop);
  return kSoundOk;
}

void SoundFilePlayer::Stop() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    // There is nothing to stop when no thread was started or Wait has already joined it.
    if (!thread_.joinable()) return;
    stop_ = true;
  }
  wake_.notify_all();
  // lock_ is released before the join because Run takes it on its way out; joining while holding
  // it would never return.
  thread_.join();
  // What is still queued would go on sounding: a stopped ring is silent now.
  output_.Stop();
}

bool SoundFilePlayer::Wait(int maxMs) {
  std::unique_lock<std::mutex> lk(lock_);
  const auto ended = [this] { return !running_; };
  if (maxMs < 0) {
    wake_.wait(lk, ended);
  } else if (!wake_.wait_for(lk, std::chrono::milliseconds(maxMs), ended)) {
    return false;
  }
  // The thread has only its return left.
  if (thread_.joinable()) thread_.join();
  return true;
}

bool SoundFilePlayer::playing() const {
  std::lock_guard<std::mutex> guard(lock_);
  return running_;
}

int SoundFilePlayer::startCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return starts_;
}

// For example, 4000 of 8000 samples handed over gives 5000; the min keeps the result at 10000 at
// most.
int SoundFilePlayer::Progress() const {
  std::lock_guard<std::mutex> guard(lock_);
  if (!running_) return -1;
  if (soundSamples_ == 0) return 0;
  return static_cast<int>(std::min<uint64_t>(10000, uint64_t{playedSamples_} * 10000 / soundSamples_));
}

bool SoundFilePlayer::Pause(int ms) {
  std::unique_lock<std::mutex> lk(lock_);
  // Returns true when the whole wait ran out and false as soon as stop_ is set; a request below 1
  // ms is raised to 1.
  return !wake_.wait_for(lk, std::chrono::milliseconds(std::max(ms, 1)), [this] { return stop_; });
}

// An output that is already open decides the rate, otherwise preferredRate_ does; a negative
// OutputCount marks a pair the resampler cannot join.
int SoundFilePlayer::OutputRate(int soundRate) const {
  const int open = output_.sampleRate();
  const int target = open > 0 ? open : preferredRate_;
  // Rates the resampler cannot join are played as they are; the output
  // opens at the sound's rate then.
  return Resampler::OutputCount(soundRate, target, 1) < 0 ? soundRate : target;
}

void SoundFilePlayer::Run(std::vector<int16_t> samples, int rate, bool loop) {
  const int outRate = OutputRate(rate);
  Resampler resampler(rate, outRate);
  // One slice of input: 16000 Hz gives 1600 samples, which is 100 ms; the floor of 1 keeps very
  // low rates moving.
  const int sliceIn = std::max(1, rate * kSliceMs / 1000);
  // Room for one converted slice plus 8 samples of slack.
  std::vector<int16_t> converted(static_cast<size_t>(Resampler::OutputCount(rate, outRate, sliceIn)) + 8);
  const int64_t started = NowMs();
  int64_t writtenMs = 0;  // of output audio handed to the device
  size_t pos = 0;
  bool ok = !samples.empty();
  while (ok) {
    if (pos >= samples.size()) {
      if (!loop) break;
      // Looping restarts at sample 0 with the same resampler, so its state carries across the
      // join.
      pos = 0;
    }
    const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(sliceIn), samples.size() - pos));
    const int out = resampler.Convert(rate, outRate, samples.data() + pos, n, converted.data(),
                                      static_cast<int>(converted.size()));
    pos += static_cast<size_t>(n);
    // When the resampler yields nothing for this slice, the input is still consumed and nothing is
    // written.
    if (out <= 0) continue;
    // Until the device runs, QueuedMs knows nothing: count from the clock.
    int queued = output_.QueuedMs();
    // What was written minus the time elapsed: 600 ms written after 250 ms leaves an estimate of
    // 350 ms.
    if (queued < 0) queued = static_cast<int>(std::max<int64_t>(0, writtenMs - (NowMs() - started)));
    // The lead is kept 100 ms below the output's maximum delay and at most kLeadMs, so a 250 ms
    // maximum gives 150 ms.
    const int lead = std::min(kLeadMs, std::max(0, output_.maxDelayMs() - 100));
    // Sleeps off whatever exceeds the lead; a stop during the sleep ends the loop.
    if (queued > lead && !Pause(queued - lead)) break;
    if (output_.Write(outRate, converted.data(), out * 2) == kOutputRefused) break;
    // 3200 samples at 32000 Hz add 100 ms.
    writtenMs += static_cast<int64_t>(out) * 1000 / outRate;
    std::lock_guard<std::mutex> guard(lock_);
    // Progress counts from the latest loop start, because pos returns to 0 there.
    playedSamples_ = pos;
    ok = !stop_;
  }
  // A sound that ran out is heard to its end before the output is let go.
  if (ok) {
    const int64_t end = started + writtenMs + kOutputDeviceBufferMs;
    while (ok) {
      const int queued = output_.QueuedMs();
      // Waits for whichever comes later: the clock's estimate of the end, or the device's reported
      // queue plus one device buffer.
      const int64_t wait = std::max<int64_t>(end - NowMs(), queued > 0 ? queued + kOutputDeviceBufferMs : 0);
      if (wait <= 0) break;
      ok = Pause(static_cast<int>(wait));
    }
    // After a stop, Stop() stops the output itself once it has joined this thread.
    if (ok) output_.Stop();
  }
  std::lock_guard<std::mutex> guard(lock_);
  // Clearing running_ and notifying wakes Wait, which then joins this thread.
  running_ = false;
  wake_.notify_all();
}
