/*
 * Connects the recording test's hooks to real audio. StartRecording opens a WAV writer in a
 * private folder made by mkdtemp and opens the capture at 32000 Hz mono. Collect drains captured
 * blocks into the file, StopRecording drains the rest and finishes the file, and PlayRecording
 * hands the file to the shared SoundFilePlayer.
 */
#include "audio/voice_check.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "audio/audio_capture.h"
#include "audio/sound_file_player.h"

namespace {

constexpr int kRate = 32000;
// 320 samples at 32000 Hz make 10 ms blocks.
constexpr int kBlockSamples = 320;
constexpr int kBufferMs = 500;

std::string MakePrivateFolder() {
  const char* tmp = getenv("TMPDIR");
  // TMPDIR is used only when it is set and not empty; mkdtemp replaces the Xs in place.
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/korvo-voice-check-XXXXXX";
  // On failure the folder stays empty, and every recording step that needs the file does nothing.
  if (mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

}  // namespace

VoiceCheck::VoiceCheck(AudioCapture& capture, SoundFilePlayer& player, VoiceCheckViews views)
    : capture_(capture), player_(player), views_(std::move(views)), folder_(MakePrivateFolder()) {
  if (!folder_.empty()) recordingPath_ = folder_ + "/" + kVoiceCheckFileName;
}

VoiceCheck::~VoiceCheck() {
  // Recording is stopped first so the file is finished before the folder is removed; errors while
  // removing it are ignored.
  StopRecording();
  StopSound();
  if (!folder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
}

void VoiceCheck::DeleteRecording() {
  if (!recordingPath_.empty()) std::remove(recordingPath_.c_str());
}

void VoiceCheck::Collect() {
  if (!capture_.isOpen()) return;
  int16_t block[kBlockSamples];
  for (;;) {
    const int got = capture_.Read(block, kBlockSamples);
    // Any other result keeps the loop reading until the capture runs dry.
    if (got == kCaptureNotReady || got == kCaptureNotOpen || got == kCaptureBadBuffer) return;
    // A quiet block held back from sending is still part of the voice.
    if (writer_.isOpen()) writer_.Write(block, kBlockSamples);
  }
}

void VoiceCheck::StartRecording() {
  // A second start finishes the previous recording before the file is opened again.
  StopRecording();
  // Without the file the test still regulates and shows the level.
  if (!recordingPath_.empty()) writer_.Open(recordingPath_, kRate, 1);
  capture_.Open(kRate, kBlockSamples, kBufferMs);
}

void VoiceCheck::StopRecording() {
  if (writer_.isOpen()) {
    Collect();
    writer_.Finish();
  }
  capture_.Close();
}

void VoiceCheck::PlayRecording() {
  if (!recordingPath_.empty()) player_.PlayFile(recordingPath_, false);
}

void VoiceCheck::StopSound() { player_.Stop(); }

int VoiceCheck::CaptureLevel() { return capture_.Level(); }

void VoiceCheck::SetRecordLevel(int level) {
  capture_.SetRecordLevel(level);
  if (views_.recordLevelChanged) views_.recordLevelChanged(level);
}

void VoiceCheck::ShowStage(RecordingTestStage stage) {
  if (views_.stageChanged) views_.stageChanged(stage);
}

void VoiceCheck::ShowMeter(int value) {
  if (views_.meterChanged) views_.meterChanged(value);
}
