#pragma once
// The recording test of the audio tuning wizard, without any window: a
// chain of four timers. For five seconds the recording level is regulated
// toward a voice peaking between -15 and -10 dB while the meter follows the
// microphone; then five seconds of the voice are recorded at the level
// found; then the recording is played back; five seconds later the test is
// over. The window drives it from its own timer and shows what it reports.

#include <cstdint>

// Levels are 0 to 1000; the skinned sliders run from 0 (top) to 10000, so
// a louder level sits higher on the bar.
int LevelToBarPosition(int level);
int BarPositionToLevel(int position);

// The VU meter's value (0 to 10000) for a capture level in hundredths of a
// dB (kLevelNone when the device is closed).
int VuMeterValue(int levelCdb);

// What the second instruction line tells during the test.
enum class RecordingTestStage { kIdle, kRegulating, kRecording, kPlayingBack };

// What the test acts on.
class RecordingTestHooks {
 public:
  virtual ~RecordingTestHooks() = default;
  // Starts recording into the test file, replacing what it held.
  virtual void StartRecording() = 0;
  virtual void StopRecording() = 0;
  // Plays the test file once.
  virtual void PlayRecording() = 0;
  virtual void StopSound() = 0;
  // The capture's peak level of its last block, hundredths of a dB.
  virtual int CaptureLevel() = 0;
  // A regulated recording level for the capture and the mode's level bar
  // (kept in memory only).
  virtual void SetRecordLevel(int level) = 0;
  virtual void ShowStage(RecordingTestStage stage) = 0;
  virtual void ShowMeter(int value) = 0;
};

inline constexpr int kRecordingStageMs = 5000;
inline constexpr int kMeterTickMs = 10;

class RecordingTest {
 public:
  explicit RecordingTest(RecordingTestHooks& hooks) : hooks_(hooks) {}

  // Starts the test at nowMs with the current mode's recording level (the
  // device settings are applied by the caller first).
  void Start(uint32_t nowMs, int recordLevel);
  // Cuts the test off (a page is shown or the wizard ends): no timer runs
  // any more. Stopping the sound and the recording is the caller's.
  void Cancel();
  // Runs the timers that are due at nowMs, in their order; a periodic timer
  // runs once however late it is, as a window timer does.
  void Advance(uint32_t nowMs);
  // Milliseconds until the next timer is due; -1 when none runs.
  int32_t MsUntilDue(uint32_t nowMs) const;

  bool running() const { return meterOn_ || recordingDue_ || playbackDue_ || endDue_; }
  int recordLevel() const { return recordLevel_; }
  int ticks() const { return ticks_; }
  int meterValue() const { return meter_; }

 private:
  void MeterTick();      // timer 1
  void StartRealTake();  // timer 2
  void PlayBack();       // timer 3
  void Finish();         // timer 4

  RecordingTestHooks& hooks_;
  int recordLevel_ = 0;
  int highestLevel_ = -5000;
  int ticks_ = 0;
  int meter_ = 0;
  bool meterOn_ = false;
  bool recordingDue_ = false;
  bool playbackDue_ = false;
  bool endDue_ = false;
  uint32_t meterAt_ = 0;
  uint32_t recordingAt_ = 0;
  uint32_t playbackAt_ = 0;
  uint32_t endAt_ = 0;
};
