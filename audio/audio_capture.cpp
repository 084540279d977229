/*
 * Implements the polled microphone. Open sizes the device buffering in blocks, opens a backend
 * capture stream for the selected or first listed device and resets the per-stream DSP state. Read
 * then assembles one block from the stream into a preallocated pending buffer and filters, boosts,
 * gates and measures it. It also advances the capture clock and decides whether a quiet block is
 * held back. A failed stream read marks the device lost and closes it, so the next Open falls back
 * to another listed device. Public methods take the lock; the Locked helpers expect it held.
 */
#include "audio/audio_capture.h"

#include <algorithm>

#include "platform/tick_clock.h"

namespace {

// Bounds for bufferCount_, whatever buffering Open is asked for.
constexpr int kMinBuffers = 6;
constexpr int kMaxBuffers = 100;
// After this many quiet blocks in a row, further quiet blocks are held back.
constexpr int kMaxQuietBlocks = 10;
// A silence threshold at or below this value turns the quiet test off.
constexpr int kSilenceTestOffDb = -50;

bool SameDevice(const AudioDeviceInfo& a, const AudioDeviceInfo& b) {
  return a.kind == b.kind && a.address == b.address;
}

}  // namespace

AudioCapture::AudioCapture(const TickClock* clock)
    : clock_(clock != nullptr ? clock : &SystemTickClock::Instance()) {}

AudioCapture::~AudioCapture() { Close(); }

AudioDeviceInfo AudioCapture::DeviceToOpen() const {
  if (selected_) return device_;
  // Before any selection the system's first device serves, as the wave
  // mapper would.
  const AudioDeviceTable table = EnumerateAudioDevices(AudioDirection::kCapture);
  return table.entries.empty() ? AudioDeviceInfo{} : table.entries.front();
}

// With devices A and B listed and A lost, B is returned; with only A listed, the
// default-constructed device is returned.
AudioDeviceInfo AudioCapture::FallbackDevice(const AudioDeviceInfo& lost) {
  const AudioDeviceTable table = EnumerateAudioDevices(AudioDirection::kCapture);
  for (const AudioDeviceInfo& entry : table.entries) {
    if (!SameDevice(entry, lost)) return entry;
  }
  return AudioDeviceInfo{};  // the null device
}

int AudioCapture::Open(int rate, int frameSamples, int bufferMs) {
  std::lock_guard<std::mutex> guard(lock_);
  return OpenLocked(rate, frameSamples, bufferMs);
}

int AudioCapture::OpenLocked(int rate, int frameSamples, int bufferMs) {
  CloseLocked();
  lastError_.clear();
  // frameSamples may not exceed one second of audio, so rate / frameSamples below is at least 1.
  if (rate <= 0 || frameSamples <= 0 || frameSamples > rate || bufferMs < 0) {
    lastError_ = "invalid rate, block size or buffering";
    return -1;
  }
  frameSamples_ = frameSamples;
  sampleRate_ = rate;
  bufferMs_ = bufferMs;
  // Blocks per second times seconds of buffering: 32000 / 320 = 100 per second, × 500 ms / 1000 =
  // 50 blocks. 10 ms gives 1, raised to 6; 5000 ms gives 500, cut to 100.
  bufferCount_ = std::clamp(static_cast<int>((static_cast<int64_t>(rate / frameSamples) * bufferMs) / 1000),
                            kMinBuffers, kMaxBuffers);

  AudioStreamParams params;
  params.sampleRate = rate;
  params.periodSamples = frameSamples;
  params.bufferSamples = bufferCount_ * frameSamples;
  params.clock = clock_;
  AudioDeviceInfo device = DeviceToOpen();
  std::unique_ptr<CaptureStream> stream = OpenCaptureStream(device, params, &lastError_);
  // Retried only after a stream failed while reading; a device that simply does not open makes
  // Open fail.
  if (stream == nullptr && deviceLost_) {
    // The device went away while recording (a USB headset pulled out): the
    // call goes on with the next device the system has, and the selection
    // stays, so the check of the configured devices still sees it missing.
    device = FallbackDevice(device);
    lastError_.clear();
    stream = OpenCaptureStream(device, params, &lastError_);
  }
  if (stream == nullptr) return -1;
  // Sized here so that Read does not allocate while blocks flow.
  pending_.assign(static_cast<size_t>(frameSamples), 0);
  pendingFill_ = 0;
  filter_ = HighPassState{};
  readIndex_ = 0;
  blocksRead_ = 0;
  quietCount_ = 0;
  // CloseLocked has already run, so when Start fails stream_ stays null and the capture is closed.
  if (stream->Start() != 0) {
    lastError_ = "the device does not start";
    return -1;
  }
  stream_ = std::move(stream);
  clockMs_ = clock_->Now();
  // The result is not checked, so a refused mixer setting does not make Open fail.
  ApplyRecordSettings(device, recordLine_, recordLevel_);
  gate_ = EchoGateState{};
  // Each Open resets the gate threshold, so a value set before Open is lost.
  gateThresholdDb_.store(-100, std::memory_order_relaxed);
  return 0;
}

int AudioCapture::Close() {
  std::lock_guard<std::mutex> guard(lock_);
  CloseLocked();
  return 0;
}

void AudioCapture::CloseLocked() {
  stream_.reset();
  pendingFill_ = 0;
}

bool AudioCapture::isOpen() const {
  std::lock_guard<std::mutex> guard(lock_);
  return stream_ != nullptr;
}

bool AudioCapture::FillPending() {
  while (pendingFill_ < frameSamples_) {
    const int got = stream_->Read(pending_.data() + pendingFill_, frameSamples_ - pendingFill_);
    if (got < 0) {
      deviceLost_ = true;
      ++devicesLost_;
      CloseLocked();
      return false;
    }
    // Nothing more waiting: the partial block stays in pending_ and the next Read continues
    // filling it.
    if (got == 0) break;
    pendingFill_ += got;
  }
  return pendingFill_ == frameSamples_;
}

int AudioCapture::Read(int16_t* out, int outSamples) {
  std::lock_guard<std::mutex> guard(lock_);
  if (stream_ == nullptr) return kCaptureNotOpen;
  if (out == nullptr || outSamples < frameSamples_) return kCaptureBadBuffer;
  // FillPending closes the stream when the device failed, which is reported as kCaptureNotOpen.
  if (!FillPending()) return stream_ == nullptr ? kCaptureNotOpen : kCaptureNotReady;

  const int n = frameSamples_;
  HighPassFilter(&filter_, pending_.data(), out, n);
  if (boost_) BoostBy3(out, n);
  pendingFill_ = 0;  // the device buffer goes back to the device
  readIndex_ = (readIndex_ + 1) % bufferCount_;
  ++blocksRead_;
  ApplyEchoGate(&gate_, gateThresholdDb_.load(std::memory_order_relaxed), gateMode_, out, n);
  levelCdb_ = BlockLevelCdb(out, n);
  // Every collected block counts for the clock, also one held back as quiet.
  clockMs_ += static_cast<uint32_t>(static_cast<int64_t>(n) * 1000 / sampleRate_);

  // The threshold is in dB and the level in hundredths: at -30 dB, a block under -3000 is quiet.
  // The first ten quiet blocks in a row are still delivered. From the eleventh on, quietCount_
  // stays at ten and each quiet block returns kCaptureSilent until a louder block resets the
  // count.
  if (silenceThresholdDb_ > kSilenceTestOffDb && levelCdb_ < silenceThresholdDb_ * 100) {
    if (quietCount_ == kMaxQuietBlocks) return kCaptureSilent;
    ++quietCount_;
  } else {
    quietCount_ = 0;
  }
  // Bytes, two per 16-bit sample: 320 samples give 640.
  return n * 2;
}

int AudioCapture::SelectByName(const std::string& name) {
  AudioDeviceInfo device;
  if (FindAudioDevice(AudioDirection::kCapture, name, &device) < 0) return -1;
  std::lock_guard<std::mutex> guard(lock_);
  // Selecting the current device again does nothing, so an open capture is not reopened.
  if (selected_ && SameDevice(device, device_)) return 0;
  selected_ = true;
  device_ = device;
  deviceLost_ = false;
  // Reopens with the rate, block size and buffering of the last Open; SelectByName still returns
  // 0.
  if (stream_ != nullptr) OpenLocked(sampleRate_, frameSamples_, bufferMs_);
  return 0;
}

void AudioCapture::SetRecordLine(const std::string& name) {
  std::lock_guard<std::mutex> guard(lock_);
  recordLine_ = name;
  ApplyRecordSettings(DeviceToOpen(), recordLine_, recordLevel_);
}

int AudioCapture::SetRecordLevel(int level) {
  std::lock_guard<std::mutex> guard(lock_);
  const AudioDeviceInfo device = DeviceToOpen();
  // Checked before storing, so a refused level leaves recordLevel_ unchanged.
  if (!DeviceHasMixer(device)) return -1;
  recordLevel_ = std::clamp(level, 0, 1000);
  // While closed the level is only stored; the next Open applies it.
  if (stream_ == nullptr) return 0;
  return ApplyRecordSettings(device, recordLine_, recordLevel_);
}

int AudioCapture::Level() const {
  std::lock_guard<std::mutex> guard(lock_);
  return stream_ != nullptr ? levelCdb_ : kLevelNone;
}

int AudioCapture::ListRecordLines(int lineType, std::vector<std::string>* names) const {
  std::lock_guard<std::mutex> guard(lock_);
  return ListDeviceRecordLines(DeviceToOpen(), lineType, names);
}

void AudioCapture::SetBoost(bool on) {
  std::lock_guard<std::mutex> guard(lock_);
  boost_ = on;
}

void AudioCapture::SetSilenceThreshold(int db) {
  std::lock_guard<std::mutex> guard(lock_);
  silenceThresholdDb_ = db;
}

void AudioCapture::SetGateMode(int mode) {
  std::lock_guard<std::mutex> guard(lock_);
  gateMode_ = mode;
}

uint32_t AudioCapture::clockMs() const {
  std::lock_guard<std::mutex> guard(lock_);
  return clockMs_;
}

int AudioCapture::devicesLost() const {
  std::lock_guard<std::mutex> guard(lock_);
  return devicesLost_;
}

int AudioCapture::blocksRead() const {
  std::lock_guard<std::mutex> guard(lock_);
  return blocksRead_;
}

int AudioCapture::bufferCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return bufferCount_;
}

int AudioCapture::recordLevel() const {
  std::lock_guard<std::mutex> guard(lock_);
  return recordLevel_;
}

std::string AudioCapture::lastError() const {
  std::lock_guard<std::mutex> guard(lock_);
  return lastError_;
}

int AudioCapture::NameOfInput(int index, std::string* name) {
  const AudioDeviceTable table = EnumerateAudioDevices(AudioDirection::kCapture);
  // Checked against a fresh enumeration on each call.
  if (index < 0 || static_cast<size_t>(index) >= table.entries.size()) return -1;
  *name = table.entries[static_cast<size_t>(index)].description;
  return 0;
}

int AudioCapture::FindInputOrFallback(std::string* name) {
  return FindDeviceOrFallback(AudioDirection::kCapture, name);
}
