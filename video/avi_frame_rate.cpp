/*
 * Rewrites the timing of a finished recording so that its video plays at the rate the audio clock
 * measured. RecordedAudioMs turns the audio block count into milliseconds. CorrectedVideoScale
 * turns that duration into microseconds per frame, or 0 when nothing should change.
 * CorrectFrameRate opens the file only for a non-zero scale and patches its first 256 bytes in
 * place.
 */
#include "video/avi_frame_rate.h"

#include <cstdio>
#include <cstring>

#include "video/avi_format.h"

uint64_t RecordedAudioMs(const RecordedLength& length) {
  if (length.sampleRate == 0) return 0;
  // Each block holds pcmBytesPerBlock bytes of 2-byte samples, so bytes / 2 × 1000 / rate becomes
  // bytes × 500 / rate. For example, 250 × 640 × 500 / 8000 = 10000 ms.
  return length.audioBlocks * length.pcmBytesPerBlock * 500 / length.sampleRate;
}

uint32_t CorrectedVideoScale(const RecordedLength& length) {
  const uint64_t d = RecordedAudioMs(length);
  const uint64_t f = length.videoFrames;
  // Without audio the duration is unknown, and a scale of 0 would make the
  // file unplayable: the nominal rate stays.
  if (f == 0 || d == 0) return 0;
  // d / (f × 100) within 0.95 to 1.05.
  if (d * 100 >= f * 9500 && d * 100 <= f * 10500) return 0;
  // This is microseconds per frame, truncated: 10000 ms over 80 frames is 125000, and over 106
  // frames it is 94339. The mask keeps the low 24 bits, so a larger scale wraps.
  return static_cast<uint32_t>((d * 1000 / f) & 0x00FFFFFFu);
}

int CorrectFrameRate(const std::string& path, const RecordedLength& length) {
  const uint32_t scale = CorrectedVideoScale(length);
  // Returning before the file is opened means a missing file still gives 0 when no correction is
  // due.
  if (scale == 0) return 0;
  FILE* file = std::fopen(path.c_str(), "r+b");
  if (file == nullptr) return -1;
  uint8_t head[256];
  int rc = -1;
  // A file shorter than 256 bytes fails this read and gives -1. A longer file whose first stream
  // is not "vidsVP31" gives 0 and keeps its bytes.
  if (std::fread(head, 1, sizeof head, file) == sizeof head) {
    rc = 0;
    if (std::memcmp(head + kFirstStreamTypeOffset, "vidsVP31", 8) == 0) {
      AviPutLe32(head + kFirstStreamScaleOffset, scale);
      AviPutLe32(head + kFirstStreamRateOffset, 1000000);
      // After the read, the position is at 256, and an update stream needs a seek between reading
      // and writing. The whole head is then written back from offset 0.
      if (std::fseek(file, 0, SEEK_SET) != 0 || std::fwrite(head, 1, sizeof head, file) != sizeof head) rc = -1;
    }
  }
  if (std::fclose(file) != 0) rc = -1;
  return rc;
}
