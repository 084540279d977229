/*
 * Turns scores of synthesised notes into WAV images. Event sounds are 16-bit mono PCM at 16000
 * samples per second, and the answering machine beep is MS-GSM 6.10 at 8000. Scores holds one note
 * list per event file name. EventSoundWav looks a name up, renders it with RenderScore and wraps
 * the samples with Pcm16WavImage. DefaultSoundSchemeMembers walks kEventSounds to build the
 * scheme's members, while ProgramWavFiles builds the ring tone, test tune and beep from scores
 * made in code. LittleEndianWriter lays out the bytes of both image kinds in buffers sized before
 * writing.
 */
#include "assets/sounds/event_sounds.h"

#include <cstring>
#include <map>

#include "app/shell/event_sound_table.h"
#include "assets/sounds/tone_synth.h"
#include "audio/codec_coder.h"
#include "audio/wav_file.h"

namespace {

// RenderScore scales every sound so its loudest sample is this fraction of 32767, about 14745,
// whatever the note levels. Levels therefore only set the balance between notes of one score.
constexpr double kEventPeak = 0.45;  // about -7 dB: room for the volume setting

// Notes of the Western scale, so the scores read as music.
constexpr double kG4 = 392.00, kA4 = 440.00, kCs5 = 554.37, kD5 = 587.33, kE5 = 659.25, kFs5 = 739.99;
constexpr double kG5 = 783.99, kA5 = 880.00, kB5 = 987.77, kC5 = 523.25, kC6 = 1046.50, kE6 = 1318.51;
constexpr double kG6 = 1567.98;

// Bell and Soft differ in timbre and decay. A 300 ms bell decays with a 100 ms time constant,
// while a 300 ms soft note decays with 120 ms.
Note Bell(int startMs, int lengthMs, double hz, double level = 1.0) {
  return {startMs, lengthMs, hz, 0, level, Timbre::kBell, lengthMs / 3.0};
}
Note Soft(int startMs, int lengthMs, double hz, double level = 1.0) {
  return {startMs, lengthMs, hz, 0, level, Timbre::kSoft, lengthMs / 2.5};
}
// Glide moves linearly from fromHz to toHz and has no decay, so it holds full level until the
// release fade.
Note Glide(int startMs, int lengthMs, double fromHz, double toHz, double level = 1.0) {
  return {startMs, lengthMs, fromHz, toHz, level, Timbre::kSoft, 0};
}

// One score per event sound, by file name. Sounds that announce something
// rise; sounds that end something fall; rings repeat.
const std::map<std::string, Score>& Scores() {
  // Built once, on the first call. Where totalMs exceeds the last note's end, the rest is silence:
  // ChatRing.wav's last note ends at 460 of 900 ms, leaving 440 ms before a repeat. A note running
  // past totalMs lengthens the sound instead.
  static const std::map<std::string, Score> scores = {
      {"Dialing.wav", {{Soft(0, 120, kE5), Soft(130, 180, kA5)}, 340, kEventPeak}},
      {"NewVoiceMessage.wav", {{Bell(0, 220, kC5), Bell(160, 220, kE5), Bell(320, 420, kG5)}, 760, kEventPeak}},
      {"SmsSend.wav", {{Glide(0, 200, 500, 1600, 0.8)}, 220, kEventPeak}},
      {"NewSms.wav",
       {{Bell(0, 110, kE6), Bell(100, 160, kG6), Bell(300, 110, kE6), Bell(400, 200, kG6)}, 620, kEventPeak}},
      {"ChatInitiated.wav", {{Soft(0, 140, kC5), Soft(120, 220, kG5)}, 360, kEventPeak}},
      {"ChatRing.wav", {{Bell(0, 120, kA5), Bell(130, 120, kB5), Bell(260, 200, kA5)}, 900, kEventPeak}},
      {"NewChatMessage.wav", {{Bell(0, 90, kC6)}, 110, kEventPeak}},
      {"VideoInitiated.wav", {{Soft(0, 130, kG4), Soft(120, 130, kC5), Soft(240, 240, kE5)}, 500, kEventPeak}},
      {"VideoRing.wav",
       {{Bell(0, 150, kG5), Bell(140, 150, kB5), Bell(280, 150, kE6), Bell(600, 150, kG5), Bell(740, 150, kB5),
         Bell(880, 150, kE6)},
        1400,
        kEventPeak}},
      {"NewVideoMessage.wav", {{Bell(0, 220, kE5), Bell(160, 220, kC5), Bell(320, 420, kG5)}, 760, kEventPeak}},
      {"FileTransferInitiated.wav", {{Glide(0, 220, kD5, kA5)}, 240, kEventPeak}},
      {"FileTransferRing.wav",
       {{Bell(0, 110, kFs5), Bell(120, 110, kA5), Bell(240, 110, kFs5), Bell(360, 160, kA5)}, 900, kEventPeak}},
      {"FileTransferComplete.wav",
       {{Bell(0, 160, kC5), Bell(110, 160, kE5), Bell(220, 160, kG5), Bell(330, 480, kC6)}, 840, kEventPeak}},
      {"StartUp.wav",
       {{Bell(0, 300, kG4), Bell(200, 300, kC5), Bell(400, 300, kE5), Bell(600, 700, kG5, 0.9),
         Bell(600, 700, kC5, 0.5)},
        1350,
        kEventPeak}},
      {"ShutDown.wav",
       {{Bell(0, 300, kG5), Bell(200, 300, kE5), Bell(400, 300, kC5), Bell(600, 700, kG4, 0.9)}, 1350, kEventPeak}},
      // Played in a loop while every call is held: soft, with a long pause.
      {"CallHeld.wav", {{Soft(0, 350, kA4, 0.8), Soft(400, 500, kCs5, 0.8)}, 2500, 0.3}},
      {"CallResumed.wav", {{Soft(0, 110, kCs5), Soft(110, 200, kE5)}, 330, kEventPeak}},
      {"Click.wav", {{{0, 18, 0, 0, 1.0, Timbre::kNoise, 3}, {0, 25, 2200, 0, 0.6, Timbre::kSine, 5}}, 30, 0.3}},
      {"Generic.wav", {{Bell(0, 320, kA5)}, 340, kEventPeak}},
      {"Beep.wav", {{{0, 250, 1000, 0, 1.0, Timbre::kSine, 0}}, 260, kEventPeak}},
      {"Notification.wav", {{Soft(0, 120, kB5, 0.8), Soft(110, 260, kE6, 0.8)}, 400, kEventPeak}},
  };
  return scores;
}

// Writes little-endian fields into a buffer sized in advance.
class LittleEndianWriter {
 public:
  // Holds only a cursor, and each call advances it past what it wrote.
  explicit LittleEndianWriter(uint8_t* at) : at_(at) {}
  void Tag(const char* tag) {
    std::memcpy(at_, tag, 4);
    at_ += 4;
  }
  // Takes a 32-bit value but stores only its low 16 bits, low byte first, whatever the host byte
  // order.
  void U16(uint32_t value) {
    at_[0] = static_cast<uint8_t>(value);
    at_[1] = static_cast<uint8_t>(value >> 8);
    at_ += 2;
  }
  // Low half first, so 0x00010203 is stored as 03 02 01 00.
  void U32(uint32_t value) {
    U16(value & 0xFFFF);
    U16(value >> 16);
  }
  // With size zero the copy is skipped and the cursor stays where it is.
  void Bytes(const uint8_t* data, size_t size) {
    if (size > 0) std::memcpy(at_, data, size);
    at_ += size;
  }

 private:
  uint8_t* at_;
};

// The ring tone: two bursts of a two-tone ring, then silence; it loops.
std::vector<int16_t> RingTone() {
  // Each burst plays 425 Hz and 475 Hz reed notes together for 400 ms. Bursts start at 0 and 600
  // ms, so the second ends at 1000 ms and the last 2000 ms of the 3000 ms score is silence.
  Score score{{}, 3000, kEventPeak};
  for (int burst = 0; burst < 2; ++burst) {
    const int start = burst * 600;
    score.notes.push_back({start, 400, 425, 0, 1.0, Timbre::kReed, 0});
    score.notes.push_back({start, 400, 475, 0, 0.8, Timbre::kReed, 0});
  }
  return RenderScore(score, kEventSoundRate);
}

// The playback test: a short rising and falling tune, long enough to judge
// the volume by.
std::vector<int16_t> TestTune() {
  // Seven notes 300 ms apart, each 420 ms long, so each overlaps the next by 120 ms. The last ends
  // at 2220 ms, inside the 2400 ms score.
  const double tune[] = {kC5, kE5, kG5, kC6, kG5, kE5, kC5};
  Score score{{}, 2400, kEventPeak};
  for (int i = 0; i < 7; ++i) score.notes.push_back(Bell(i * 300, 420, tune[i]));
  return RenderScore(score, kEventSoundRate);
}

}  // namespace

std::vector<uint8_t> Pcm16WavImage(const std::vector<int16_t>& samples, int sampleRate) {
  // Two bytes per sample: one second at 16000 samples gives 32000 data bytes and a 32044-byte
  // image.
  const auto dataBytes = static_cast<uint32_t>(samples.size() * 2);
  std::vector<uint8_t> image(44 + size_t{dataBytes});
  BuildPcm16WavHeader(static_cast<uint32_t>(sampleRate), 1, dataBytes, image.data());
  // The first 44 bytes are left to BuildPcm16WavHeader, which gets the rate, one channel and the
  // data size. The cast to uint16_t keeps a negative sample's two's-complement bits.
  LittleEndianWriter out(image.data() + 44);
  for (int16_t sample : samples) out.U16(static_cast<uint16_t>(sample));
  return image;
}

std::vector<uint8_t> MsGsmWavImage(const std::vector<int16_t>& samples) {
  constexpr int kBlockSamples = 320;
  constexpr int kBlockBytes = 65;
  // 12 bytes for RIFF, size and WAVE; 8 + 20 for the fmt chunk; 8 + 4 for fact; 8 for the data
  // chunk header. That makes 60 bytes before the GSM data.
  constexpr size_t kHeaderBytes = 12 + 8 + 20 + 8 + 4 + 8;  // RIFF, fmt, fact, data headers
  std::vector<int16_t> padded = samples;
  // Rounds up to whole 320-sample blocks with trailing zeros. 3200 samples stay 3200 (10 blocks,
  // 650 bytes), while 3201 become 3520 (11 blocks).
  padded.resize((padded.size() + kBlockSamples - 1) / kBlockSamples * kBlockSamples, 0);
  std::vector<uint8_t> data(padded.size() / kBlockSamples * kBlockBytes);
  CodecContext coder;
  size_t written = 0;
  // Each call hands Encode one block as 640 bytes of PCM, plus the space left in data. The byte
  // counts it returns are summed, and that sum, not data.size(), sizes the image.
  for (size_t block = 0; block * kBlockSamples < padded.size(); ++block) {
    written += static_cast<size_t>(Encode(coder, 0, padded.data() + block * kBlockSamples, kBlockSamples * 2,
                                          data.data() + written, static_cast<int>(data.size() - written)));
  }
  CloseCoder(coder);

  std::vector<uint8_t> image(kHeaderBytes + written);
  LittleEndianWriter out(image.data());
  out.Tag("RIFF");
  // The RIFF size counts everything after its own 8-byte header.
  out.U32(static_cast<uint32_t>(image.size() - 8));
  out.Tag("WAVE");
  out.Tag("fmt ");
  out.U32(20);
  out.U16(0x0031);  // MS-GSM 6.10
  out.U16(1);
  out.U32(kGsmWavRate);
  out.U32(kGsmWavRate * kBlockBytes / kBlockSamples);  // 1625 bytes a second
  out.U16(kBlockBytes);
  out.U16(0);
  out.U16(2);  // two extra bytes: samples per block
  out.U16(kBlockSamples);
  out.Tag("fact");
  out.U32(4);
  // The sample count covers the padded blocks, so it includes any silence added as padding.
  out.U32(static_cast<uint32_t>(written / kBlockBytes * kBlockSamples));
  out.Tag("data");
  out.U32(static_cast<uint32_t>(written));
  out.Bytes(data.data(), written);
  return image;
}

std::vector<uint8_t> EventSoundWav(const std::string& file) {
  const auto found = Scores().find(file);
  // An unknown name gives an empty vector. A known one is rendered afresh on each call, with
  // nothing cached.
  if (found == Scores().end()) return {};
  return Pcm16WavImage(RenderScore(found->second, kEventSoundRate), kEventSoundRate);
}

std::vector<ZipMember> DefaultSoundSchemeMembers() {
  std::vector<ZipMember> members;
  // Members keep kEventSounds order. Each row's file name serves as both the member name and the
  // Scores key.
  for (const EventSoundRow& row : kEventSounds) members.push_back({row.file, EventSoundWav(row.file)});
  return members;
}

std::vector<ZipMember> ProgramWavFiles() {
  // The beep is 400 ms of 1000 Hz at half scale, rendered at 8000 samples per second: 3200
  // samples, exactly ten GSM blocks, so no padding is added. It shares its name with the 250 ms
  // Beep.wav event sound, but it goes to the Wavs folder, not the scheme.
  Score beep{{{0, 400, 1000, 0, 1.0, Timbre::kSine, 0}}, 400, 0.5};
  return {
      {"ring.wav", Pcm16WavImage(RingTone(), kEventSoundRate)},
      {"Beep.wav", MsGsmWavImage(RenderScore(beep, kGsmWavRate))},
      {"TestSound.wav", Pcm16WavImage(TestTune(), kEventSoundRate)},
  };
}
