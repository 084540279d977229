#pragma once
// Reads RIFF AVI 1.0 files. Files come from peers and from wherever the user
// picks them, so every length and offset is checked against what holds it
// before it is used, and nothing is allocated from a size the file states
// beyond what the file really holds.
//
// The samples of each stream are found through the idx1 index. An index
// that is missing, or has an entry that points outside the "movi" list, is
// not trusted: the samples are then found by walking the "movi" list (only
// the first video frame then counts as a key frame). A RIFF or movi length
// that runs past the end of the file is cut to what is there, so a
// recording that was cut short still plays as far as it got.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "video/avi_format.h"

enum AviReadError : int {
  kAviReadOk = 0,
  kAviReadIoError = -1,    // cannot open or read
  kAviNotAvi = -2,         // no "RIFF" ... "AVI " at the start
  kAviBadHeader = -3,      // hdrl missing, too large, or a chunk in it that does not fit
  kAviNoMovi = -4,         // no "movi" list
  kAviTooManySamples = -5, // more samples than the reader keeps track of
  kAviBadSample = -6,      // a sample that is not where the index says, or out of range
};

inline constexpr int kAviMaxStreams = 8;
inline constexpr uint32_t kAviMaxHeaderListBytes = 1u << 16;
inline constexpr uint32_t kAviMaxFormatBytes = 4096;
inline constexpr size_t kAviMaxSamples = 4u << 20;
inline constexpr uint32_t kAviMaxSampleBytes = 1u << 20;

struct AviStream {
  AviStreamHeader header;
  std::vector<uint8_t> format;  // the strf body as stored
  // The decoded format: bitmap for "vids" (40 bytes or more), wave for
  // "auds" (16 bytes or more); the other one stays zero.
  AviBitmapInfo bitmap;
  AviWaveFormat wave;
  bool formatKnown = false;
};

struct AviSample {
  uint64_t offset = 0;  // of the sample's bytes in the file
  uint32_t size = 0;
  bool keyFrame = false;
};

class AviByteSource;

class AviReader {
 public:
  AviReader();
  ~AviReader();
  AviReader(const AviReader&) = delete;
  AviReader& operator=(const AviReader&) = delete;

  // Opens the file read-only and parses it. 0 or an AviReadError.
  int Open(const std::string& path);
  // Parses an in-memory image that must outlive the reader's use of it.
  int OpenImage(const uint8_t* data, size_t size);
  void Close();
  bool isOpen() const { return source_ != nullptr; }

  int streamCount() const { return static_cast<int>(streams_.size()); }
  const AviStream& stream(int index) const { return streams_[index]; }
  // The first stream of that type, or -1.
  int FindStream(const FourCc& type) const;
  // True when the samples came from a trusted idx1 index.
  bool indexUsed() const { return indexUsed_; }

  size_t sampleCount(int stream) const;
  const AviSample* sample(int stream, size_t index) const;
  // The nearest key frame at or before index; index when none is flagged.
  size_t KeyFrameAtOrBefore(int stream, size_t index) const;
  // Reads a sample's bytes into out. Its size, or a negative AviReadError.
  int ReadSample(int stream, size_t index, std::vector<uint8_t>* out);

 private:
  int Parse();
  int ParseHeaderList(uint64_t offset, uint32_t size);
  int ParseStreamList(const uint8_t* body, uint32_t size);
  bool LoadIndex(uint64_t offset, uint32_t size);
  int WalkMovi();
  int AddSample(int stream, uint64_t offset, uint32_t size, bool keyFrame);

  std::unique_ptr<AviByteSource> source_;
  std::vector<AviStream> streams_;
  std::vector<std::vector<AviSample>> samples_;
  uint64_t riffEnd_ = 0;
  uint64_t moviStart_ = 0;  // of the "movi" name
  uint64_t moviEnd_ = 0;
  bool indexUsed_ = false;
};

// "00dc" → 0, "01wb" → 1; -1 when the name is not a sample of a stream.
int StreamOfChunk(const uint8_t id[4]);
