/*
 * Holds the constant table of twelve codec rows and turns a row into the little-endian wave format
 * description of its coded side. CodecWaveFormatBytes checks the index and the buffer size, writes
 * the 18 common bytes from the row, and then hands over to WriteExtra for the codec's extra bytes.
 * ExtraBytes and WriteExtra must agree byte for byte, because the extra size in the format comes
 * from ExtraBytes while the bytes themselves come from WriteExtra. The writer keeps only an offset
 * into the caller's buffer and checks no bounds of its own.
 */
#include "audio/codec_table.h"

#include <cstring>

namespace {

// Row order is the codec index. bytesPerSecond is the coded frame over its length, rounded to
// nearest: row 1 gives (32 * 1000 + 15) / 30 = 1067.
constexpr CodecRow kRows[kCodecCount] = {
    {"MS-GSM 6.10 (13kbps)", 0x0031, 8000, 40, 640, 65, 1625, 0},
    {"Truespeech (8.5kbps)", 0x0022, 8000, 30, 480, 32, 1067, 1},
    {"MS G.723.1 (6.4kbps)", 0x0042, 8000, 30, 480, 24, 800, 0},
    {"Speex (8kbps)", 0xA109, 8000, 20, 320, 20, 1000, 4},
    {"Speex (12.8kbps)", 0xA109, 16000, 20, 640, 32, 1600, 4},
    {"Speex (18.2kbps)", 0xA109, 32000, 40, 2560, 93, 2325, 5},
    {"Speex (36kbps)", 0xA109, 32000, 20, 1280, 90, 4500, 9},
    {"Speex (5.9kbps)", 0xA109, 8000, 160, 2560, 119, 744, 2},
    {"GSM 6.10 (13.2kbps)", 0x0000, 8000, 20, 320, 33, 1650, 0},
    {"G.729 (8kbps)", 0x0000, 8000, 10, 160, 10, 1625, 0},
    {"G.711 A-law (64kbps)", 0x0006, 8000, 20, 320, 160, 8000, 8},
    {"G.711 mu-law (64kbps)", 0x0007, 8000, 20, 320, 160, 8000, 8},
};

// Speex stream header fields per row 3 to 7: mode, frame size, frames per packet.
struct SpeexHeaderRow {
  uint32_t mode;
  uint32_t frameSize;
  uint32_t framesPerPacket;
};
// Indexed by row minus 3, so the last entry belongs to row 7, whose 160 ms frame packs eight
// 160-sample frames.
constexpr SpeexHeaderRow kSpeexHeaders[5] = {{0, 160, 1}, {1, 320, 1}, {2, 640, 2}, {2, 640, 1}, {0, 160, 8}};

constexpr char kSpeexHomePage[] = "https://www.speex.org/";

class LittleEndianWriter {
 public:
  explicit LittleEndianWriter(uint8_t* out) : out_(out) {}
  void U16(uint32_t v) {
    out_[n_++] = static_cast<uint8_t>(v);
    out_[n_++] = static_cast<uint8_t>(v >> 8);
  }
  void U32(uint32_t v) {
    U16(v & 0xFFFF);
    U16(v >> 16);
  }
  // Copies at most width characters and fills the rest with pad: "Speex" at width 8 with a space
  // gives five letters and three spaces, and a longer text is cut at width.
  void Text(const char* text, int width, char pad) {
    const int len = static_cast<int>(std::strlen(text));
    for (int i = 0; i < width; ++i) out_[n_++] = static_cast<uint8_t>(i < len ? text[i] : pad);
  }
  void Zeros(int count) {
    for (int i = 0; i < count; ++i) out_[n_++] = 0;
  }
  int size() const { return n_; }

 private:
  uint8_t* out_;
  int n_ = 0;
};

// These counts must match what WriteExtra writes: row 1 writes 2 + 2 + 28 = 32, row 2 writes 2 + 8
// = 10, and the Speex rows write 2 + 80 + 32 = 114.
int ExtraBytes(int index) {
  switch (index) {
    case 0: return 2;
    case 1: return 32;
    case 2: return 10;
    case 3: case 4: case 5: case 6: case 7: return 114;
    default: return 0;
  }
}

void WriteSpeexExtra(LittleEndianWriter& w, const CodecRow& row, const SpeexHeaderRow& h) {
  // This leading word precedes the 80-byte stream header, made of 28 bytes of name fields and
  // thirteen 32-bit fields; the 32-byte home page text follows it.
  w.U16(1);
  w.Text("Speex", 8, ' ');
  w.Text("speex-1.0", 20, '\0');
  w.U32(1);   // version id
  w.U32(80);  // header size
  w.U32(row.sampleRate);
  w.U32(h.mode);
  w.U32(4);  // mode bitstream version
  w.U32(1);  // channels
  w.U32(0xFFFFFFFFu);  // bitrate -1
  w.U32(h.frameSize);
  w.U32(0);  // vbr
  w.U32(h.framesPerPacket);
  w.U32(0);  // extra headers
  w.U32(0);
  w.U32(0);
  w.Text(kSpeexHomePage, 32, '\0');
}

void WriteExtra(LittleEndianWriter& w, int index, const CodecRow& row) {
  switch (index) {
    case 0:
      w.U16(320);  // samples per block
      break;
    case 1:
      w.U16(1);    // revision
      w.U16(240);  // samples per block
      w.Zeros(28);
      break;
    case 2:
      // Configuration word and two code words; this build has no G.723.1
      // coder, so the row is only ever probed and the code words stay zero.
      w.U16(1);
      w.Zeros(8);
      break;
    case 3: case 4: case 5: case 6: case 7:
      WriteSpeexExtra(w, row, kSpeexHeaders[index - 3]);
      break;
    default:
      break;
  }
}

}  // namespace

const CodecRow* CodecRowAt(int index) {
  if (index < 0 || index >= kCodecCount) return nullptr;
  return &kRows[index];
}

// The capacity check comes before any write, because the writer never checks: index 0 needs 18 + 2
// = 20 bytes, and index 10 needs exactly 18.
int CodecWaveFormatBytes(int index, uint8_t* out, int capacity) {
  const CodecRow* row = CodecRowAt(index);
  if (row == nullptr || out == nullptr) return -1;
  const int extra = ExtraBytes(index);
  if (capacity < 18 + extra) return -1;
  LittleEndianWriter w(out);
  w.U16(row->formatTag);
  w.U16(1);
  w.U32(row->sampleRate);
  w.U32(row->bytesPerSecond);
  w.U16(static_cast<uint32_t>(row->codedBytesPerFrame));
  w.U16(row->bitsPerSample);
  w.U16(static_cast<uint32_t>(extra));
  WriteExtra(w, index, *row);
  return w.size();
}
