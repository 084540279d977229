#pragma once
// ALSA: listing of the sound cards' PCM devices, capture and playback
// streams (non-blocking, polled and fed by the callers) and the simple mixer
// for recording line, recording level and volume.

#include <memory>
#include <string>
#include <vector>

#include "audio/audio_backend.h"
#include "audio/audio_devices.h"

// The PCM devices of every card for the direction, each with the
// description "<card name>, <device name>", opened through the plug layer
// (so the rate and format always fit). ALSA's "default" device comes first
// when any card exists or a sound server's device is defined; the sound
// servers' devices ("pulse", "pipewire") follow the cards' under their own
// descriptions.
void AlsaListDevices(AudioDirection direction, std::vector<RawAudioDevice>* out);

std::unique_ptr<CaptureStream> OpenAlsaCapture(const std::string& pcmName, const AudioStreamParams& params,
                                               std::string* error);
std::unique_ptr<PlaybackStream> OpenAlsaPlayback(const std::string& pcmName, const AudioStreamParams& params,
                                                 std::string* error);

// The recording lines are the items of the capture source selector when
// the card has one, else the elements that can record; a microphone line is
// one whose name holds "Mic".
int AlsaSetVolume(const std::string& mixerName, int level);
int AlsaApplyRecordSettings(const std::string& mixerName, const std::string& line, int level);
int AlsaListRecordLines(const std::string& mixerName, int lineType, std::vector<std::string>* names);

// True when ALSA's "default" device opens for the direction.
bool AlsaDefaultDeviceOpens(AudioDirection direction);
