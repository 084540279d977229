/*
 * Parses a RIFF AVI from a file or a memory image into per-stream headers and sample lists, then
 * reads sample bytes on demand. Open and OpenImage pick an AviByteSource and call Parse. Parse
 * walks the top-level chunks and decodes hdrl through ParseHeaderList and ParseStreamList. It then
 * fills samples_ from idx1 through LoadIndex, falling back to WalkMovi when the index is rejected.
 * Both sample paths go through AddSample, which caps the total count. Every failure calls Close,
 * so a reader is either fully parsed or empty.
 */
#include "video/avi_reader.h"

#include <cstring>

// Random access to the bytes being parsed: a memory image or a file.
class AviByteSource {
 public:
  virtual ~AviByteSource() = default;
  virtual uint64_t size() const = 0;
  // Copies exactly n bytes at offset; false when they are not all there.
  virtual bool ReadAt(uint64_t offset, void* out, size_t n) = 0;
};

namespace {

class MemorySource final : public AviByteSource {
 public:
  MemorySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint64_t size() const override { return size_; }
  bool ReadAt(uint64_t offset, void* out, size_t n) override {
    // Testing offset against size_ first keeps size_ - offset from underflowing. Comparing n with
    // the remainder avoids computing offset + n, which could overflow.
    if (offset > size_ || n > size_ - offset) return false;
    // The copy is skipped for zero bytes because out may then be the null data() of an empty
    // vector.
    if (n > 0) std::memcpy(out, data_ + offset, n);
    return true;
  }

 private:
  // The bytes are not owned here. The caller's image must stay alive while the reader uses it.
  const uint8_t* data_;
  size_t size_;
};

class FileSource final : public AviByteSource {
 public:
  explicit FileSource(FILE* file) : file_(file) {
    // When the seek or ftell fails, or the file is empty, size_ stays 0, so every ReadAt fails and
    // Parse reports kAviNotAvi.
    if (std::fseek(file_, 0, SEEK_END) == 0) {
      const long end = std::ftell(file_);
      if (end > 0) size_ = static_cast<uint64_t>(end);
    }
  }
  // FileSource owns the FILE from Open, so resetting source_ is what closes the file.
  ~FileSource() override { std::fclose(file_); }
  uint64_t size() const override { return size_; }
  bool ReadAt(uint64_t offset, void* out, size_t n) override {
    if (offset > size_ || n > size_ - offset) return false;
    if (std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0) return false;
    return std::fread(out, 1, n, file_) == n;
  }

 private:
  FILE* file_;
  uint64_t size_ = 0;
};

// RIFF chunk bodies are padded to an even length: a 65-byte body takes 66 bytes.
uint64_t Padded(uint32_t size) { return static_cast<uint64_t>(size) + (size & 1); }

}  // namespace

int StreamOfChunk(const uint8_t id[4]) {
  if (id[0] < '0' || id[0] > '9' || id[1] < '0' || id[1] > '9') return -1;
  // Two leading digits give 0 to 99. Names such as "LIST", "rec " or "idx1" give -1.
  return (id[0] - '0') * 10 + (id[1] - '0');
}

AviReader::AviReader() = default;
AviReader::~AviReader() = default;

void AviReader::Close() {
  source_.reset();
  streams_.clear();
  samples_.clear();
  indexUsed_ = false;
}

int AviReader::Open(const std::string& path) {
  // Clearing first lets one reader be opened again, and it leaves no streams from an earlier file
  // mixed in.
  Close();
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return kAviReadIoError;
  source_ = std::make_unique<FileSource>(file);
  const int rc = Parse();
  // Closing on failure makes isOpen() false and drops any partly filled streams or samples.
  if (rc != kAviReadOk) Close();
  return rc;
}

int AviReader::OpenImage(const uint8_t* data, size_t size) {
  Close();
  source_ = std::make_unique<MemorySource>(data, size);
  const int rc = Parse();
  if (rc != kAviReadOk) Close();
  return rc;
}

int AviReader::FindStream(const FourCc& type) const {
  for (size_t i = 0; i < streams_.size(); ++i) {
    if (streams_[i].header.type == type) return static_cast<int>(i);
  }
  return -1;
}

size_t AviReader::sampleCount(int stream) const {
  if (stream < 0 || stream >= streamCount()) return 0;
  return samples_[stream].size();
}

const AviSample* AviReader::sample(int stream, size_t index) const {
  if (index >= sampleCount(stream)) return nullptr;
  return &samples_[stream][index];
}

size_t AviReader::KeyFrameAtOrBefore(int stream, size_t index) const {
  // The loop counts down from index to 0 without wrapping: i starts at index + 1 and is
  // decremented before each test. Indices past the end give null from sample() and are passed
  // over.
  for (size_t i = index + 1; i-- > 0;) {
    const AviSample* s = sample(stream, i);
    if (s != nullptr && s->keyFrame) return i;
  }
  return index;
}

int AviReader::ReadSample(int stream, size_t index, std::vector<uint8_t>* out) {
  const AviSample* s = sample(stream, index);
  // The size cap bounds the resize below, even for a sample list built by hand.
  if (s == nullptr || s->size > kAviMaxSampleBytes) return kAviBadSample;
  out->resize(s->size);
  if (!source_->ReadAt(s->offset, out->data(), s->size)) return kAviReadIoError;
  return static_cast<int>(s->size);
}

int AviReader::Parse() {
  uint8_t riff[12];
  if (!source_->ReadAt(0, riff, sizeof riff) || std::memcmp(riff, "RIFF", 4) != 0 ||
      std::memcmp(riff + 8, "AVI ", 4) != 0) {
    return kAviNotAvi;
  }
  // Clipping to the source size lets a RIFF length of 0xFFFFFFFF, or one from a cut file, end at
  // the real last byte.
  riffEnd_ = std::min<uint64_t>(8 + static_cast<uint64_t>(AviLe32(riff + 4)), source_->size());
  bool haveHeader = false;
  uint64_t indexOffset = 0;
  uint32_t indexSize = 0;
  moviStart_ = moviEnd_ = 0;
  // Top-level chunks of the RIFF body.
  for (uint64_t at = 12; at + 8 <= riffEnd_;) {
    uint8_t h[12];
    if (!source_->ReadAt(at, h, 8)) return kAviReadIoError;
    const uint32_t size = AviLe32(h + 4);
    // This is computed in 64 bits, so a 32-bit size near 0xFFFFFFFF cannot wrap back into the
    // file.
    const uint64_t bodyEnd = at + 8 + static_cast<uint64_t>(size);
    const bool isList = std::memcmp(h, "LIST", 4) == 0;
    // The list type is read into h[8..12] only for a LIST chunk that has room for it. A list
    // shorter than 4 bytes is stepped over like any chunk.
    if (isList && size >= 4 && source_->ReadAt(at + 8, h + 8, 4)) {
      if (std::memcmp(h + 8, "hdrl", 4) == 0 && !haveHeader) {
        // A cut-off hdrl is refused, while a cut-off movi below is clipped. Headers must be whole,
        // but samples may stop early.
        if (bodyEnd > riffEnd_) return kAviBadHeader;
        const int rc = ParseHeaderList(at + 12, size - 4);
        if (rc != kAviReadOk) return rc;
        haveHeader = true;
      } else if (std::memcmp(h + 8, "movi", 4) == 0 && moviStart_ == 0) {
        // The movi list's position is at least 20, so a 0 here reliably means no movi list has
        // been seen yet.
        moviStart_ = at + 8;
        moviEnd_ = std::min(bodyEnd, riffEnd_);
      }
    } else if (std::memcmp(h, "idx1", 4) == 0 && indexOffset == 0 && bodyEnd <= riffEnd_) {
      indexOffset = at + 8;
      indexSize = size;
    }
    at += 8 + Padded(size);
  }
  if (!haveHeader) return kAviBadHeader;
  if (moviStart_ == 0) return kAviNoMovi;
  samples_.assign(streams_.size(), {});
  if (indexOffset != 0 && LoadIndex(indexOffset, indexSize)) {
    indexUsed_ = true;
    return kAviReadOk;
  }
  // LoadIndex may have added samples before rejecting the index, so the lists are emptied again
  // before walking.
  samples_.assign(streams_.size(), {});
  return WalkMovi();
}

int AviReader::ParseHeaderList(uint64_t offset, uint32_t size) {
  // Capping at 64 KiB keeps a stated list length from driving a large allocation.
  if (size > kAviMaxHeaderListBytes) return kAviBadHeader;
  std::vector<uint8_t> list(size);
  if (!source_->ReadAt(offset, list.data(), size)) return kAviReadIoError;
  for (uint32_t at = 0; at + 8 <= size;) {
    const uint8_t* h = list.data() + at;
    const uint32_t bytes = AviLe32(h + 4);
    // The loop condition keeps at + 8 <= size, so this subtraction cannot underflow. Any chunk
    // running past the list refuses the whole file.
    if (bytes > size - at - 8) return kAviBadHeader;
    if (std::memcmp(h, "LIST", 4) == 0 && bytes >= 4 && std::memcmp(h + 8, "strl", 4) == 0) {
      // This limits streams to eight. A ninth strl makes the file invalid rather than being
      // dropped.
      if (streams_.size() >= kAviMaxStreams) return kAviBadHeader;
      const int rc = ParseStreamList(h + 12, bytes - 4);
      if (rc != kAviReadOk) return rc;
    }
    // The values fit in 32 bits because both at and bytes are at most size, which is at most 64
    // KiB. A padding byte past the end simply ends the loop.
    at += 8 + static_cast<uint32_t>(Padded(bytes));
  }
  return kAviReadOk;
}

int AviReader::ParseStreamList(const uint8_t* body, uint32_t size) {
  AviStream stream;
  bool haveHeader = false;
  for (uint32_t at = 0; at + 8 <= size;) {
    const uint8_t* h = body + at;
    const uint32_t bytes = AviLe32(h + 4);
    if (bytes > size - at - 8) return kAviBadHeader;
    // Only the first strh counts. Its length must cover the fields DecodeStreamHeader reads.
    if (std::memcmp(h, "strh", 4) == 0 && !haveHeader) {
      if (bytes < kAviStreamHeaderMinBytes) return kAviBadHeader;
      stream.header = DecodeStreamHeader(h + 8, bytes);
      haveHeader = true;
    } else if (std::memcmp(h, "strf", 4) == 0 && stream.format.empty()) {
      // A zero-length strf is refused, because an empty format is how "no strf seen yet" is told.
      if (bytes == 0 || bytes > kAviMaxFormatBytes) return kAviBadHeader;
      stream.format.assign(h + 8, h + 8 + bytes);
    }
    at += 8 + static_cast<uint32_t>(Padded(bytes));
  }
  if (!haveHeader) return kAviBadHeader;
  // The decoded format is filled in only for a known type with enough bytes. Otherwise formatKnown
  // stays false, but the stream is still kept.
  if (stream.header.type == kFourCcVideo && stream.format.size() >= kBitmapInfoHeaderBytes) {
    stream.bitmap = DecodeBitmapInfo(stream.format.data());
    stream.formatKnown = true;
  } else if (stream.header.type == kFourCcAudio && stream.format.size() >= kWaveFormatMinBytes) {
    stream.wave = DecodeWaveFormat(stream.format.data());
    stream.formatKnown = true;
  }
  streams_.push_back(std::move(stream));
  return kAviReadOk;
}

int AviReader::AddSample(int stream, uint64_t offset, uint32_t size, bool keyFrame) {
  if (stream < 0 || stream >= streamCount()) return kAviReadOk;  // a stream without a header: ignored
  size_t total = 0;
  // The cap counts samples across all streams together, so many streams cannot each hold the
  // maximum.
  for (const auto& s : samples_) total += s.size();
  if (total >= kAviMaxSamples) return kAviTooManySamples;
  samples_[stream].push_back({offset, size, keyFrame});
  return kAviReadOk;
}

// idx1 offsets count from the "movi" name in most files and from the start
// of the file in some; the first entry tells which.
bool AviReader::LoadIndex(uint64_t offset, uint32_t size) {
  // A trailing partial entry is ignored. The cap bounds the buffer at 16 bytes per sample.
  const size_t entries = size / 16;
  if (entries == 0 || entries > kAviMaxSamples) return false;
  std::vector<uint8_t> raw(entries * 16);
  if (!source_->ReadAt(offset, raw.data(), raw.size())) return false;
  uint64_t base = moviStart_;
  uint8_t firstChunk[8];
  // The first entry's offset is tried relative to the movi name. If no chunk with the same name is
  // there, offsets are taken as absolute.
  if (!source_->ReadAt(moviStart_ + AviLe32(raw.data() + 8), firstChunk, 8) ||
      std::memcmp(firstChunk, raw.data(), 4) != 0) {
    base = 0;
  }
  for (size_t i = 0; i < entries; ++i) {
    const uint8_t* e = raw.data() + 16 * i;
    const int stream = StreamOfChunk(e);
    // "rec " entries mark grouping lists, not samples.
    if (std::memcmp(e, "rec ", 4) == 0) continue;
    const uint64_t chunk = base + AviLe32(e + 8);
    const uint32_t bytes = AviLe32(e + 12);
    // The chunk's header and body must lie inside the movi list.
    if (chunk < moviStart_ + 4 || chunk + 8 + static_cast<uint64_t>(bytes) > moviEnd_) return false;
    if (bytes > kAviMaxSampleBytes) return false;
    // Entries for streams with no header still had to pass the bounds check above.
    if (stream < 0 || stream >= streamCount()) continue;
    if (AddSample(stream, chunk + 8, bytes, (AviLe32(e + 4) & kAviIndexKeyFrame) != 0) != kAviReadOk) return false;
  }
  // Spot-check: the first sample of every stream must have the chunk header
  // the index claims.
  for (int s = 0; s < streamCount(); ++s) {
    if (samples_[s].empty()) continue;
    uint8_t h[8];
    const AviSample& first = samples_[s][0];
    // Here first.offset is at least moviStart_ + 12, so reading 8 bytes before it stays inside
    // movi.
    if (!source_->ReadAt(first.offset - 8, h, 8) || StreamOfChunk(h) != s || AviLe32(h + 4) != first.size) return false;
  }
  return true;
}

int AviReader::WalkMovi() {
  bool firstVideo = true;
  // Entry 0 is the movi list itself. Up to three nested lists, such as "rec " groups, can be open
  // at once.
  uint64_t listEnds[4];
  int depth = 0;
  listEnds[0] = moviEnd_;
  for (uint64_t at = moviStart_ + 4;;) {
    // When the next header no longer fits the current list, the walk jumps to that list's padded
    // end and pops it. This can close several levels at once.
    while (depth > 0 && at + 8 > listEnds[depth]) {
      at = listEnds[depth] + (listEnds[depth] & 1);
      --depth;
    }
    if (at + 8 > listEnds[depth]) break;
    uint8_t h[12];
    if (!source_->ReadAt(at, h, 8)) return kAviReadIoError;
    const uint32_t size = AviLe32(h + 4);
    const uint64_t bodyEnd = at + 8 + static_cast<uint64_t>(size);
    // This stops the whole walk, so samples found before a truncated chunk are kept.
    if (bodyEnd > listEnds[depth]) break;  // a sample cut off by the end of the file
    // A deeper LIST is stepped over as a whole: StreamOfChunk gives -1 for it.
    if (std::memcmp(h, "LIST", 4) == 0 && size >= 4 && depth < 3) {
      listEnds[++depth] = bodyEnd;
      at += 12;
      continue;
    }
    const int stream = StreamOfChunk(h);
    if (stream >= 0 && stream < streamCount() && size <= kAviMaxSampleBytes) {
      const bool video = streams_[stream].header.type == kFourCcVideo;
      // Without index flags, only the first video sample of any video stream is marked key. Every
      // non-video sample is marked key.
      const bool key = !video || firstVideo;
      if (video) firstVideo = false;
      const int rc = AddSample(stream, at + 8, size, key);
      if (rc != kAviReadOk) return rc;
    }
    at = bodyEnd + (size & 1);
  }
  return kAviReadOk;
}
