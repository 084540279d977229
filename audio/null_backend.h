#pragma once
// The null device: a capture that records silence and an output that plays
// into nothing, both at the pace of a clock. Its mixer accepts every setting.

#include <memory>

#include "audio/audio_backend.h"

std::unique_ptr<CaptureStream> OpenNullCapture(const AudioStreamParams& params);
std::unique_ptr<PlaybackStream> OpenNullPlayback(const AudioStreamParams& params);
