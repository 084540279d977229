#pragma once
// The microphone: one object per engine that delivers 16-bit mono audio in
// fixed blocks, high-pass filtered, optionally boosted, gated against echo
// and measured. It is polled (the media pump asks for the next block every
// 10 ms); nothing calls back.
//
// Every operation takes the object's lock; the echo gate threshold alone is
// an atomic that the engine writes without it.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/audio_backend.h"
#include "audio/audio_devices.h"
#include "audio/capture_dsp.h"

class TickClock;

inline constexpr int kCaptureNotReady = -1;   // no complete block yet
inline constexpr int kCaptureSilent = -2;     // a quiet block that must not be sent
inline constexpr int kCaptureNotOpen = -3;
inline constexpr int kCaptureBadBuffer = -4;  // out cannot hold a block
inline constexpr int kLevelNone = -10000;     // Level of a closed device or silent output

class AudioCapture {
 public:
  // clock gives the capture clock and paces file and null devices; the
  // system tick clock when null.
  explicit AudioCapture(const TickClock* clock = nullptr);
  ~AudioCapture();
  AudioCapture(const AudioCapture&) = delete;
  AudioCapture& operator=(const AudioCapture&) = delete;

  // Opens the selected device (the first listed one before any selection)
  // for blocks of frameSamples at rate, with bufferMs of device buffering
  // (6 to 100 blocks). Closes first when open. 0 or -1. When the selected
  // device failed while recording and does not open again, the first other
  // listed device (at last the null device) is opened in its place.
  int Open(int rate, int frameSamples, int bufferMs);
  // Collects the next block into out (room for outSamples): returns
  // frameSamples × 2 bytes, or kCaptureNotReady, kCaptureSilent,
  // kCaptureNotOpen (also after the device failed; it is then closed) or
  // kCaptureBadBuffer.
  int Read(int16_t* out, int outSamples);
  int Close();
  bool isOpen() const;

  // Selects the input device of that name (a listed description or a
  // "file:" name). 0 when it exists, else -1. An open capture moves to a
  // newly chosen device at once, with the same block size and buffering.
  int SelectByName(const std::string& name);
  // Stores the recording line (empty: the microphone line) and applies the
  // mixer settings to the selected device.
  void SetRecordLine(const std::string& name);
  // Stores the level (0 to 1000) and applies it when open. -1 when the
  // device has no mixer (the level is then not stored) or a setting failed.
  int SetRecordLevel(int level);
  // Peak level of the last block in hundredths of a dB, kLevelNone when closed.
  int Level() const;
  // The selected device's recording lines; returns the index of the first
  // line of lineType (kLineTypeMicrophone), or -1.
  int ListRecordLines(int lineType, std::vector<std::string>* names) const;

  // Setting `InGain`: multiply by 3 with saturation.
  void SetBoost(bool on);
  // Setting `InputThreshold` in dB; above -50 quiet blocks are held back.
  void SetSilenceThreshold(int db);
  void SetGateMode(int mode);  // kGateModeHandsfree or kGateModeHandset
  void SetGateThresholdDb(int db) { gateThresholdDb_.store(db, std::memory_order_relaxed); }
  int gateThresholdDb() const { return gateThresholdDb_.load(std::memory_order_relaxed); }

  // The capture clock: the tick count at Open plus the duration of every
  // block collected since.
  uint32_t clockMs() const;
  int blocksRead() const;
  // How often a device failed while recording since construction.
  int devicesLost() const;
  int bufferCount() const;
  int recordLevel() const;
  // Why the last Open failed (empty after a success).
  std::string lastError() const;

  // The trimmed name of input device number index. 0 or -1.
  static int NameOfInput(int index, std::string* name);
  // 0 when an input device of that name exists; otherwise -1 and name becomes
  // the first device's name (empty when there is none).
  static int FindInputOrFallback(std::string* name);

 private:
  int OpenLocked(int rate, int frameSamples, int bufferMs);
  void CloseLocked();
  AudioDeviceInfo DeviceToOpen() const;
  static AudioDeviceInfo FallbackDevice(const AudioDeviceInfo& lost);
  // Moves what the device has recorded into the pending block; true when
  // the block is complete. Closes the device when it failed.
  bool FillPending();

  const TickClock* clock_;
  mutable std::mutex lock_;
  std::unique_ptr<CaptureStream> stream_;
  bool selected_ = false;   // deviceId ≠ -1: a device was chosen by name
  AudioDeviceInfo device_;
  bool deviceLost_ = false;  // the device failed while recording; not chosen again since
  int devicesLost_ = 0;
  std::string recordLine_;
  int recordLevel_ = 400;
  bool boost_ = false;
  int silenceThresholdDb_ = -50;
  int gateMode_ = kGateModeHandset;
  std::atomic<int> gateThresholdDb_{-100};

  int sampleRate_ = 0;
  int frameSamples_ = 0;
  int bufferMs_ = 0;
  int bufferCount_ = 0;
  int readIndex_ = 0;
  int blocksRead_ = 0;
  int quietCount_ = 0;
  int levelCdb_ = kLevelNone;
  uint32_t clockMs_ = 0;
  HighPassState filter_;
  EchoGateState gate_;
  std::vector<int16_t> pending_;  // the block being recorded, preallocated at Open
  int pendingFill_ = 0;
  std::string lastError_;
};
