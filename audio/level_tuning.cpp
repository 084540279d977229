/*
 * Holds the level-to-slider and meter conversions and the timer chain of the recording test. Start
 * arms the meter timer and the first stage timer. Advance fires each due timer in a fixed order,
 * and each stage timer arms the next one five seconds after it fired. MeterTick reads the capture
 * and regulates the level in quarter-second windows during the first 500 ticks. All effects go
 * through the hooks.
 */
#include "audio/level_tuning.h"

#include <algorithm>

#include "platform/tick_clock.h"

namespace {

constexpr int kNothingSeen = -5000;
constexpr int kClosedLevel = -10000;
constexpr int kLevelStep = 25;
constexpr int kTicksPerAdjustment = 25;
constexpr int kRegulatingTicks = 500;
constexpr int kMeterRedrawTicks = 10;
// A peak of -10 dB or more is too loud, one below -15 dB too soft.
constexpr int kTooLoudCdb = -999;
constexpr int kTooSoftCdb = -1500;

}  // namespace

// Ten levels share one bar step: 405 and 400 both give (100 - 40) * 100 = 6000.
int LevelToBarPosition(int level) { return (100 - std::clamp(level, 0, 1000) / 10) * 100; }

// Position 55 gives 1000 - 5 = 995; the outer clamp keeps the result within 0 to 1000.
int BarPositionToLevel(int position) { return std::clamp(1000 - std::clamp(position, 0, 10000) / 10, 0, 1000); }

int VuMeterValue(int levelCdb) {
  if (levelCdb <= kClosedLevel) return 0;
  // The floor of 50 makes every open level up to -4750 read 500; -4745 gives 255 / 5 = 51, which
  // is 510.
  return 10 * std::max((levelCdb + 5000) / 5, 50);
}

void RecordingTest::Start(uint32_t nowMs, int recordLevel) {
  Cancel();
  hooks_.StopRecording();
  hooks_.StopSound();
  hooks_.StartRecording();
  recordLevel_ = std::clamp(recordLevel, 0, 1000);
  // A closed device's -10000 never rises above this start, so such a device counts as too soft.
  highestLevel_ = kNothingSeen;
  ticks_ = 0;
  hooks_.ShowStage(RecordingTestStage::kRegulating);
  meterOn_ = true;
  meterAt_ = nowMs + kMeterTickMs;
  recordingDue_ = true;
  recordingAt_ = nowMs + kRecordingStageMs;
}

void RecordingTest::Cancel() { meterOn_ = recordingDue_ = playbackDue_ = endDue_ = false; }

void RecordingTest::Advance(uint32_t nowMs) {
  if (meterOn_ && TickReached(nowMs, meterAt_)) {
    // The next tick is counted from now, not from the missed due time, so a late call runs the
    // meter only once.
    meterAt_ = nowMs + kMeterTickMs;
    MeterTick();
  }
  if (recordingDue_ && TickReached(nowMs, recordingAt_)) {
    recordingDue_ = false;
    playbackDue_ = true;
    playbackAt_ = nowMs + kRecordingStageMs;
    StartRealTake();
  }
  if (playbackDue_ && TickReached(nowMs, playbackAt_)) {
    playbackDue_ = false;
    endDue_ = true;
    endAt_ = nowMs + kRecordingStageMs;
    PlayBack();
  }
  if (endDue_ && TickReached(nowMs, endAt_)) {
    endDue_ = false;
    Finish();
  }
}

int32_t RecordingTest::MsUntilDue(uint32_t nowMs) const {
  int32_t soonest = -1;
  auto consider = [&](bool on, uint32_t at) {
    if (!on) return;
    const int32_t wait = std::max<int32_t>(TickDiff(at, nowMs), 0);
    if (soonest < 0 || wait < soonest) soonest = wait;
  };
  consider(meterOn_, meterAt_);
  consider(recordingDue_, recordingAt_);
  consider(playbackDue_, playbackAt_);
  consider(endDue_, endAt_);
  return soonest;
}

void RecordingTest::MeterTick() {
  const int level = hooks_.CaptureLevel();
  highestLevel_ = std::max(highestLevel_, level);
  ++ticks_;
  // The level moves at most once every quarter second, and only during the
  // first five seconds; a voice in the band it aims for is left alone.
  if (ticks_ % kTicksPerAdjustment == kTicksPerAdjustment - 1 && ticks_ < kRegulatingTicks) {
    const bool tooLoud = highestLevel_ >= kTooLoudCdb;
    const bool tooSoft = highestLevel_ < kTooSoftCdb;
    if (tooLoud || tooSoft) {
      recordLevel_ = std::clamp(recordLevel_ + (tooLoud ? -kLevelStep : kLevelStep), 0, 1000);
      hooks_.SetRecordLevel(recordLevel_);
    }
    // Reset whether or not the level moved, so each window judges only its own peak.
    highestLevel_ = kNothingSeen;
  }
  meter_ = VuMeterValue(level);
  if (ticks_ % kMeterRedrawTicks == kMeterRedrawTicks - 1) hooks_.ShowMeter(meter_);
}

void RecordingTest::StartRealTake() {
  // What was recorded while the level moved is not kept.
  hooks_.StopRecording();
  hooks_.StartRecording();
  hooks_.ShowStage(RecordingTestStage::kRecording);
}

void RecordingTest::PlayBack() {
  hooks_.ShowStage(RecordingTestStage::kPlayingBack);
  // Clearing meterOn_ stops the ticks, so the meter's zero shown below stays.
  meterOn_ = false;
  hooks_.StopRecording();
  hooks_.PlayRecording();
  meter_ = 0;
  hooks_.ShowMeter(0);
}

void RecordingTest::Finish() { hooks_.ShowStage(RecordingTestStage::kIdle); }
