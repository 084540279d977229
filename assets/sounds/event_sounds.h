#pragma once
// The default sound scheme (Sounds/Default.Kxo) and the program's own sound
// files (Wavs/), made at build time.
//
// Event sounds are played from memory on the ringer output and the hold
// sound ("CallHeld.wav") on the prompt output, both through the sound file
// player: a RIFF WAVE file whose 16-byte format chunk follows "WAVE"
// directly, 16-bit mono PCM, at least 160 bytes. They are made at 16000
// samples per second, which the call audio's resampler brings to the
// engine's 32000 by a whole factor.
//
// The answering machine streams Wavs/Beep.wav to the caller as it is, as
// codec 0 packets, so that file is MS-GSM 6.10 at 8000 samples per second.

#include <cstdint>
#include <string>
#include <vector>

#include "assets/zip_writer.h"

inline constexpr int kEventSoundRate = 16000;
inline constexpr int kGsmWavRate = 8000;

// The WAV image of the event sound stored as `file` (a name of
// kEventSounds); empty for another name.
std::vector<uint8_t> EventSoundWav(const std::string& file);

// The members of Default.Kxo: every event sound, in table order.
std::vector<ZipMember> DefaultSoundSchemeMembers();

// The program's Wavs folder: ring.wav (the default ring tone), Beep.wav (the
// answering machine's beep, MS-GSM) and TestSound.wav (the audio tuning
// wizard's playback test). Names are relative to the Wavs folder.
std::vector<ZipMember> ProgramWavFiles();

// A 16-bit mono PCM WAV image with a 16-byte format chunk.
std::vector<uint8_t> Pcm16WavImage(const std::vector<int16_t>& samples, int sampleRate);
// An MS-GSM 6.10 WAV image (format 0x0031, 65-byte blocks of 320 samples)
// of 8000-per-second samples; a last partial block is padded with silence.
std::vector<uint8_t> MsGsmWavImage(const std::vector<int16_t>& samples);
