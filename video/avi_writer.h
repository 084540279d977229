#pragma once
// Writes a RIFF AVI 1.0 file with one video stream followed by one audio
// stream and an idx1 index. Video frames and audio blocks may come from two
// threads at once (the camera's and the media pump's): every call takes the
// writer's lock and appends one chunk at the end of the "movi" list.
//
// The headers are written first with lengths of 0 and brought up to date by
// Close, which also appends the index. The layout of the headers is fixed:
// the first stream header's type and handler are at offsets 108 to 115 and
// its scale and rate at 128 and 132, where the frame-rate fix-up finds them.
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "video/avi_format.h"

enum AviWriteError : int {
  kAviWriteOk = 0,
  kAviWriteIoError = -1,    // cannot create or write the file
  kAviWriteNotOpen = -2,
  kAviWriteBadFormat = -3,  // a stream description that cannot be stored
  kAviWriteFull = -4,       // the file reached the size an AVI 1.0 reader accepts
};

struct AviVideoStream {
  FourCc handler = kFourCcVp31;
  uint32_t width = 176;
  uint32_t height = 144;
  uint32_t scale = 1;
  uint32_t rate = 10;  // frames per second = rate / scale
  uint32_t suggestedBufferSize = 30000;
};

struct AviAudioStream {
  std::vector<uint8_t> waveFormat;  // the complete wave format, 16 bytes or more
  uint32_t scale = 0;               // samples per block
  uint32_t rate = 0;                // samples per second
  uint32_t blockAlign = 0;          // bytes per block, the stream's sample size
  uint32_t suggestedBufferSize = 10000;
};

// The name of both streams in a video message.
inline constexpr char kAviStreamName[] = "Kor-vo videomessage";

// RIFF AVI 1.0 offsets are 32-bit and many readers stop at 1 GiB; a message
// is far below.
inline constexpr uint64_t kAviMaxFileBytes = 1ull << 30;

class AviWriter {
 public:
  AviWriter() = default;
  ~AviWriter();
  AviWriter(const AviWriter&) = delete;
  AviWriter& operator=(const AviWriter&) = delete;

  // Removes whatever is at path, creates the file and writes the headers.
  // 0 or an AviWriteError; on failure nothing stays open and no file is left.
  int Create(const std::string& path, const AviVideoStream& video, const AviAudioStream& audio);
  int AddVideoFrame(const uint8_t* data, size_t size, bool keyFrame);
  int AddAudioBlock(const uint8_t* data, size_t size);
  // Appends the index, fixes the lengths and closes. 0 or an AviWriteError
  // (the file is closed either way).
  int Close();

  bool isOpen() const;
  uint32_t videoFrames() const;
  uint32_t audioBlocks() const;
  // Bytes written so far.
  uint64_t fileBytes() const;

 private:
  struct IndexEntry {
    FourCc id;
    uint32_t flags;
    uint32_t offset;  // from the "movi" name
    uint32_t size;
  };
  int AppendChunk(const FourCc& id, const uint8_t* data, size_t size, uint32_t flags);
  int WriteHeaders();
  bool PatchLe32(uint64_t offset, uint32_t value);
  void Abandon();

  mutable std::mutex lock_;
  FILE* file_ = nullptr;
  std::string path_;
  AviVideoStream video_;
  AviAudioStream audio_;
  std::vector<IndexEntry> index_;
  uint64_t end_ = 0;             // next byte to write
  uint64_t moviListOffset_ = 0;  // of the "LIST" of the movi list
  uint64_t audioHeaderOffset_ = 0;  // of the audio strh body
  uint32_t videoFrames_ = 0;
  uint32_t audioBlocks_ = 0;
  uint32_t largestVideoFrame_ = 0;
  bool failed_ = false;
};
