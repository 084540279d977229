/*
 * Plays 16-bit samples through the selected playback device by way of a ring buffer that holds 2.5
 * seconds at the current rate. Write copies samples in at writePos_ and records per-10-ms peaks. A
 * service thread, or ServiceCycle when service is manual, starts the stream, feeds it from
 * feedPos_, derives playCursor_ from the device delay and zeroes what has been played. All state
 * sits under lock_. A change of rate or device releases the buffer, and the next Write opens it
 * again.
 */
#include "audio/audio_output.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "platform/thread_start.h"
#include "platform/tick_clock.h"

namespace {

constexpr int kMaxRate = 192000;
constexpr int kMinOpenDelayMs = 50;

bool SameDevice(const AudioDeviceInfo& a, const AudioDeviceInfo& b) {
  return a.kind == b.kind && a.address == b.address;
}

// "/x/out.wav" labelled "call" becomes "/x/out-call.wav".
std::string LabelledPath(const std::string& path, const std::string& label) {
  if (label.empty()) return path;
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + "-" + label;
  return path.substr(0, dot) + "-" + label + path.substr(dot);
}

// The service thread feeds the device; it asks for the highest priority and
// goes on at normal priority when the system refuses.
void RaiseThreadPriority() {
  sched_param param{};
  param.sched_priority = sched_get_priority_max(SCHED_FIFO);
  // The result is not checked, so a refusal leaves the thread at its current priority.
  pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
}

}  // namespace

AudioOutput::AudioOutput(AudioOutputOptions options)
    : options_(std::move(options)), clock_(options_.clock != nullptr ? options_.clock : &SystemTickClock::Instance()) {
  // Fills the process-wide playback table before any selection is made.
  EnumerateAudioDevices(AudioDirection::kPlayback);
}

AudioOutput::~AudioOutput() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    shuttingDown_ = true;
  }
  // shuttingDown_ is set first, so a Write racing with destruction refuses instead of opening the
  // stream again.
  ReleaseBuffer();
}

AudioDeviceInfo AudioOutput::DeviceForOpen() const {
  if (selected_) return device_;
  const AudioDeviceTable table = EnumerateAudioDevices(AudioDirection::kPlayback);
  if (table.entries.empty()) return AudioDeviceInfo{};
  // Without a named selection, the stored index is clamped into the current table, so a table that
  // has shrunk still yields a device.
  return table.entries[static_cast<size_t>(std::clamp<int>(deviceIndex_, 0, static_cast<int>(table.entries.size()) - 1))];
}

int AudioOutput::OpenBufferLocked(int rate) {
  if (closing_) return -1;
  AudioDeviceInfo device = DeviceForOpen();
  // File devices get the output's label in their file name, so several outputs on one file device
  // write separate files.
  if (device.kind == AudioDeviceKind::kFile) device.address = LabelledPath(device.address, options_.label);
  AudioStreamParams params;
  params.sampleRate = rate;
  params.periodSamples = std::max(1, rate * kOutputServicePeriodMs / 1000);
  params.bufferSamples = std::max(2 * params.periodSamples, rate * kOutputDeviceBufferMs / 1000);
  params.clock = clock_;
  lastError_.clear();
  std::unique_ptr<PlaybackStream> stream = OpenPlaybackStream(device, params, &lastError_);
  if (stream == nullptr) return -1;

  // Each open raises the maximum delay to at least 50 ms, so the 30 ms that SetMaxDelay can set
  // lasts only until the next open.
  maxDelayMs_ = std::max(maxDelayMs_, kMinOpenDelayMs);
  sampleRate_ = rate;
  // 2.5 seconds, e.g. 80000 samples at 32000 Hz.
  ringSamples_ = rate * 5 / 2;
  ring_.assign(static_cast<size_t>(ringSamples_), 0);
  // One peak entry per 10 ms: at 32000 Hz the last sample, 79999, maps to 249, giving 250 entries.
  peaks_.assign(static_cast<size_t>(PeakIndex(ringSamples_ - 1) + 1), 0);
  writePos_ = lastCursor_ = clearedPos_ = feedPos_ = playCursor_ = 0;
  failed_ = false;
  stream_ = std::move(stream);
  return 0;
}

int AudioOutput::PeakIndex(int position) const {
  // Maps a ring position to its 10 ms bucket: position 3200 at 32000 Hz falls in bucket 10.
  return static_cast<int>(static_cast<int64_t>(position) * 100 / sampleRate_);
}

void AudioOutput::ReleaseBuffer() {
  std::unique_lock<std::mutex> lk(lock_);
  // closing_ marks a release in progress; a second caller returns at once, and Write and opening
  // refuse in the meantime.
  if (closing_) return;
  closing_ = true;
  stream_.reset();
  sampleRate_ = 0;
  // The thread is taken out and the lock dropped before joining, because the service loop needs
  // lock_ to see closing_ and exit.
  std::thread service = std::move(thread_);
  wake_.notify_all();
  lk.unlock();
  if (service.joinable()) service.join();
  lk.lock();
  // State 0 lets the next Write start a new service.
  threadState_ = 0;
  closing_ = false;
}

void AudioOutput::Stop() { ReleaseBuffer(); }

int AudioOutput::Write(int rate, const void* data, int bytes) {
  if (rate <= 0 || rate > kMaxRate || data == nullptr || bytes <= 0) return kOutputRefused;
  std::unique_lock<std::mutex> lk(lock_);
  if (shuttingDown_ || closing_) return kOutputRefused;
  // A new rate needs a new stream and ring; the release happens outside the lock because
  // ReleaseBuffer locks and joins by itself.
  if (rate != sampleRate_) {
    lk.unlock();
    ReleaseBuffer();
    lk.lock();
    if (shuttingDown_ || closing_) return kOutputRefused;
    if (sampleRate_ != 0 && sampleRate_ != rate) return kOutputRefused;  // another writer reopened it meanwhile
    if (sampleRate_ == 0 && OpenBufferLocked(rate) != 0) return kOutputRefused;
  }
  if (failed_) {
    // The device broke while playing: give it up, the next Write opens it anew.
    lk.unlock();
    ReleaseBuffer();
    return kOutputRefused;
  }
  // An odd last byte is ignored, and a block longer than the ring is refused.
  const int samples = bytes / 2;
  if (samples == 0 || samples > ringSamples_) return kOutputRefused;

  int cursor = lastCursor_;
  // Once the stream runs, the device is fed first so the cursor is current, and an underrun moves
  // writePos_ up to the cursor.
  if (threadState_ == 2) {
    if (FeedDeviceLocked() != 0) return kOutputRefused;
    cursor = feedPos_;
    ApplyUnderrunRuleLocked(cursor);
  }
  // This is the drop rule: with 50 ms at 32000 Hz, a writePos_ more than 1600 samples ahead of the
  // cursor makes the block dropped instead of queued.
  if (Ahead(cursor, writePos_) > maxDelayMs_ * rate / 1000) return kOutputDropped;

  const auto* bytesIn = static_cast<const uint8_t*>(data);
  const int first = std::min(samples, ringSamples_ - writePos_);
  std::memcpy(ring_.data() + writePos_, bytesIn, static_cast<size_t>(first) * 2);
  // The second copy takes the wrapped remainder and copies zero bytes when the block fits before
  // the end of the ring.
  std::memcpy(ring_.data(), bytesIn + static_cast<size_t>(first) * 2, static_cast<size_t>(samples - first) * 2);
  for (int i = 0; i < samples; ++i) {
    const int pos = (writePos_ + i) % ringSamples_;
    int16_t& s = ring_[static_cast<size_t>(pos)];
    // Boost triples each sample with saturation, so 15000 becomes 32767.
    if (boost_) s = static_cast<int16_t>(std::clamp(s * 3, -32768, 32767));
    uint16_t& peak = peaks_[static_cast<size_t>(PeakIndex(pos))];
    // Computed as int, |−32768| is 32768, which still fits the uint16_t peak.
    peak = std::max(peak, static_cast<uint16_t>(std::abs(static_cast<int>(s))));
  }
  writePos_ = (writePos_ + samples) % ringSamples_;
  if (threadState_ == 0) StartServiceLocked();
  return 0;
}

int AudioOutput::FeedDeviceLocked() {
  int space = stream_->Space();
  if (space < 0) {
    failed_ = true;
    return -1;
  }
  while (space > 0) {
    // Chunks never cross the end of the ring, and a short write means the device is full for now.
    const int chunk = std::min(space, ringSamples_ - feedPos_);
    const int taken = stream_->Write(ring_.data() + feedPos_, chunk);
    if (taken < 0) {
      failed_ = true;
      return -1;
    }
    feedPos_ = (feedPos_ + taken) % ringSamples_;
    space -= taken;
    if (taken < chunk) break;
  }
  const int delay = std::min(stream_->Delay(), ringSamples_ - 1);
  // The playing position is the fed position minus what the device still holds, wrapped: feedPos_
  // 100 with a delay of 300 in an 80000 ring gives 79800.
  playCursor_ = (feedPos_ - delay + ringSamples_) % ringSamples_;
  return 0;
}

void AudioOutput::ApplyUnderrunRuleLocked(int cursor) {
  const int moved = Ahead(lastCursor_, cursor);
  // When the cursor has passed writePos_, the device ran out of written data, so writing restarts
  // at the cursor and new audio plays next. For example, last 0, writePos_ 1000 and cursor 1500
  // give writePos_ 1500.
  if (moved > Ahead(lastCursor_, writePos_)) writePos_ = cursor;
  lastCursor_ = cursor;
}

void AudioOutput::EraseBehindLocked() {
  // Zeroing the played samples makes a later underrun replay silence, and zeroing their peaks
  // keeps Level from reporting old audio.
  if (playCursor_ == clearedPos_) return;
  const auto zeroRing = [this](int from, int to) {
    std::fill(ring_.begin() + from, ring_.begin() + to, int16_t{0});
  };
  const auto zeroPeaks = [this](int from, int to) {
    std::fill(peaks_.begin() + from, peaks_.begin() + to, uint16_t{0});
  };
  const int firstEntry = PeakIndex(clearedPos_);
  const int lastEntry = PeakIndex(playCursor_);  // the entry being heard stays
  if (playCursor_ > clearedPos_) {
    zeroRing(clearedPos_, playCursor_);
    // max keeps the range valid when both positions share a bucket.
    zeroPeaks(firstEntry, std::max(firstEntry, lastEntry));
  } else {
    zeroRing(clearedPos_, ringSamples_);
    zeroRing(0, playCursor_);
    zeroPeaks(firstEntry, static_cast<int>(peaks_.size()));
    zeroPeaks(0, lastEntry);
  }
  clearedPos_ = playCursor_;
}

void AudioOutput::StartServiceLocked() {
  threadState_ = 1;
  // With manual service no thread runs, and ServiceCycle must be called to start and feed the
  // stream.
  if (!options_.manualService) thread_ = StartThread(&AudioOutput::ServiceLoop, this);
}

int AudioOutput::ServiceCycleLocked() {
  if (closing_ || stream_ == nullptr || threadState_ == 0) return -1;
  if (threadState_ == 1) {
    // A failed start still moves to state 2; failed_ then makes this cycle, and the next Write,
    // give up the stream.
    if (stream_->Start() != 0) failed_ = true;
    threadState_ = 2;
  }
  if (failed_ || FeedDeviceLocked() != 0) return -1;
  ApplyUnderrunRuleLocked(feedPos_);
  EraseBehindLocked();
  return 0;
}

int AudioOutput::ServiceCycle() {
  std::lock_guard<std::mutex> guard(lock_);
  return ServiceCycleLocked();
}

void AudioOutput::ServiceLoop() {
  RaiseThreadPriority();
  std::unique_lock<std::mutex> lk(lock_);
  while (!closing_) {
    ServiceCycleLocked();
    // Wakes once per service period, or at once when ReleaseBuffer notifies.
    wake_.wait_for(lk, std::chrono::milliseconds(kOutputServicePeriodMs), [this] { return closing_; });
  }
}

int AudioOutput::QueuedMs() {
  std::lock_guard<std::mutex> guard(lock_);
  // Returns -1 until a service cycle has started the stream.
  if (stream_ == nullptr || threadState_ != 2 || failed_) return -1;
  if (FeedDeviceLocked() != 0) return -1;
  ApplyUnderrunRuleLocked(feedPos_);
  // Measured from the write cursor, like the drop rule: once the device has
  // taken everything, the underrun rule brings this to 0.
  return static_cast<int>(static_cast<int64_t>(Ahead(feedPos_, writePos_)) * 1000 / sampleRate_);
}

int AudioOutput::Level() {
  std::lock_guard<std::mutex> guard(lock_);
  if (stream_ == nullptr || threadState_ != 2 || failed_ || FeedDeviceLocked() != 0) return -10000;
  const int peak = peaks_[static_cast<size_t>(PeakIndex(playCursor_))];
  if (peak == 0) return -10000;
  // 2000·log10 of the fraction of full scale gives hundredths of a decibel: full scale gives 0,
  // and a peak of 3277 gives about -2000.
  return static_cast<int>(2000.0 * std::log10(peak / 32768.0));
}

void AudioOutput::SetMaxDelay(int ms) {
  std::lock_guard<std::mutex> guard(lock_);
  // Below 50 ms the limit becomes 30; otherwise it is capped at 2000.
  if (ms < 50) {
    maxDelayMs_ = 30;
  } else {
    maxDelayMs_ = std::min(ms, 2000);
  }
}

int AudioOutput::maxDelayMs() const {
  std::lock_guard<std::mutex> guard(lock_);
  return maxDelayMs_;
}

void AudioOutput::SetBoost(bool on) {
  std::lock_guard<std::mutex> guard(lock_);
  boost_ = on;
}

int AudioOutput::SelectByName(const std::string& name) {
  AudioDeviceInfo device;
  // The device is looked up before locking, since the lookup enumerates devices.
  const int index = FindAudioDevice(AudioDirection::kPlayback, name, &device);
  bool release = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (index < 0) {
      // A miss clears the selection, so the next open falls back to table entry 0.
      deviceIndex_ = 0;
      selected_ = false;
      hasMixer_ = false;
      return -1;
    }
    hasMixer_ = DeviceHasMixer(device);
    // The device is compared with what an open would use now, so selecting the device already in
    // use by index keeps the stream.
    const AudioDeviceInfo current = DeviceForOpen();
    release = !SameDevice(current, device);
    deviceIndex_ = index;
    device_ = device;
    selected_ = true;
  }
  // The release happens outside the lock, and the next Write opens the new device.
  if (release) ReleaseBuffer();
  return 0;
}

int AudioOutput::SetVolume(int level) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!selected_ || !hasMixer_) return -1;
  // Only a selected device with a mixer takes a volume, and the level is clamped to 0..1000.
  return SetDeviceVolume(device_, std::clamp(level, 0, 1000));
}

int AudioOutput::Beep(int k) {
  if (k != 1 && k != 2) return kOutputRefused;
  int16_t tone[800];
  const int count = 400 * k;
  // Both variants give 400·k samples at 8000·k Hz, which is 50 ms at the same pitch, because the
  // phase step 1/(2k) halves as the rate doubles.
  for (int n = 0; n < count; ++n) tone[n] = static_cast<int16_t>(10000.0 * std::sin(n / (2.0 * k)));
  return Write(8000 * k, tone, count * 2);
}

int AudioOutput::sampleRate() const {
  std::lock_guard<std::mutex> guard(lock_);
  return sampleRate_;
}

int AudioOutput::threadState() const {
  std::lock_guard<std::mutex> guard(lock_);
  return threadState_;
}

std::string AudioOutput::lastError() const {
  std::lock_guard<std::mutex> guard(lock_);
  return lastError_;
}

int AudioOutput::FindOutputOrFallback(std::string* name) {
  return FindDeviceOrFallback(AudioDirection::kPlayback, name);
}

int AudioOutput::DefaultOutputName(std::string* name) {
  const AudioDeviceTable table = EnumerateAudioDevices(AudioDirection::kPlayback);
  if (table.entries.empty()) {
    name->clear();
    return -1;
  }
  *name = table.entries[static_cast<size_t>(table.usbIndex)].description;
  return 0;
}
