#pragma once
// File devices: a capture that reads a WAV file as its microphone, and an
// output that writes what it plays into a WAV file, both at the pace of a
// clock (the system clock in a call, a hand-moved clock in tests).
//
// The capture file must be 16-bit PCM with one channel at the rate the
// capture is opened with (32000 samples per second for calls); any other
// file is refused with a sentence saying what was found, rather than
// converted. After its last sample the file goes on as silence.

#include <memory>
#include <string>

#include "audio/audio_backend.h"

std::unique_ptr<CaptureStream> OpenWavFileCapture(const std::string& path, const AudioStreamParams& params,
                                                  std::string* error);
// Creates or truncates the file; every opening of the output starts it anew.
std::unique_ptr<PlaybackStream> OpenWavFilePlayback(const std::string& path, const AudioStreamParams& params,
                                                    std::string* error);
