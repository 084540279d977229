/*
 * Builds the RIFF header, the hdrl list and the start of the movi list in memory, writes them at
 * once, then appends each frame or audio block as a chunk with an index entry. After Create,
 * AddVideoFrame and AddAudioBlock may run on different threads, since each holds lock_ while
 * AppendChunk writes and advances end_. Close appends idx1 and seeks back to fill in lengths,
 * counts and buffer sizes at offsets fixed by the header layout.
 */
#include "video/avi_writer.h"

#include <algorithm>
#include <cstring>

namespace {

// 12 bytes of RIFF, 12 of the hdrl list head, 8 + 56 of avih, 12 of the strl list head and 8 of
// strh id and length come to 108.
constexpr uint32_t kVideoHeaderBody = 108;  // the first strh body, fixed by the layout below

class Bytes {
 public:
  void Id(const FourCc& id) { out_.insert(out_.end(), id.begin(), id.end()); }
  void Id(const char (&text)[5]) { Id(MakeFourCc(text)); }
  void U16(uint16_t v) {
    uint8_t b[2];
    AviPutLe16(b, v);
    out_.insert(out_.end(), b, b + 2);
  }
  void U32(uint32_t v) {
    uint8_t b[4];
    AviPutLe32(b, v);
    out_.insert(out_.end(), b, b + 4);
  }
  void Raw(const uint8_t* data, size_t n) { out_.insert(out_.end(), data, data + n); }
  void PadToEven() {
    if (out_.size() % 2 == 1) out_.push_back(0);
  }
  // Starts a chunk or list; returns where its length goes.
  size_t Open(const char (&id)[5]) {
    Id(id);
    const size_t at = out_.size();
    U32(0);
    return at;
  }
  // The length counts only the bytes after the length field, so the pad byte added next stays
  // outside it; nested chunks close innermost first.
  void CloseAt(size_t lengthAt) {
    AviPutLe32(out_.data() + lengthAt, static_cast<uint32_t>(out_.size() - lengthAt - 4));
    PadToEven();
  }
  size_t size() const { return out_.size(); }
  const uint8_t* data() const { return out_.data(); }

 private:
  std::vector<uint8_t> out_;
};

void StreamName(Bytes& b) {
  const size_t at = b.Open("strn");
  b.Raw(reinterpret_cast<const uint8_t*>(kAviStreamName), sizeof kAviStreamName);
  b.CloseAt(at);
}

void StreamHeader(Bytes& b, const AviStreamHeader& h) {
  const size_t at = b.Open("strh");
  uint8_t body[kAviStreamHeaderBytes];
  EncodeStreamHeader(h, body);
  b.Raw(body, sizeof body);
  b.CloseAt(at);
}

}  // namespace

AviWriter::~AviWriter() { Close(); }

bool AviWriter::isOpen() const {
  std::lock_guard<std::mutex> hold(lock_);
  return file_ != nullptr;
}
uint32_t AviWriter::videoFrames() const {
  std::lock_guard<std::mutex> hold(lock_);
  return videoFrames_;
}
uint32_t AviWriter::audioBlocks() const {
  std::lock_guard<std::mutex> hold(lock_);
  return audioBlocks_;
}
uint64_t AviWriter::fileBytes() const {
  std::lock_guard<std::mutex> hold(lock_);
  return end_;
}

int AviWriter::Create(const std::string& path, const AviVideoStream& video, const AviAudioStream& audio) {
  // Close takes lock_ itself and std::mutex is not recursive, so an earlier file is closed before
  // locking.
  Close();
  std::lock_guard<std::mutex> hold(lock_);
  // Width and height go into the int16_t frame rectangle, hence 0x7FFF; a zero video rate would
  // divide by zero in the avih frame time.
  if (audio.waveFormat.size() < kWaveFormatMinBytes || audio.waveFormat.size() > 0xFFFF || audio.scale == 0 ||
      audio.rate == 0 || audio.blockAlign == 0 || video.scale == 0 || video.rate == 0 || video.width > 0x7FFF ||
      video.height > 0x7FFF) {
    return kAviWriteBadFormat;
  }
  std::remove(path.c_str());
  file_ = std::fopen(path.c_str(), "wb");
  if (file_ == nullptr) return kAviWriteIoError;
  path_ = path;
  video_ = video;
  audio_ = audio;
  index_.clear();
  videoFrames_ = audioBlocks_ = largestVideoFrame_ = 0;
  failed_ = false;
  // Abandon closes and removes the half-written file with lock_ still held.
  if (WriteHeaders() != 0) {
    Abandon();
    return kAviWriteIoError;
  }
  return kAviWriteOk;
}

int AviWriter::WriteHeaders() {
  Bytes b;
  b.Id("RIFF");
  b.U32(0);
  b.Id("AVI ");
  const size_t hdrl = b.Open("LIST");
  b.Id("hdrl");
  const size_t avih = b.Open("avih");
  b.U32(1000000 * video_.scale / video_.rate);  // microseconds per frame
  b.U32(0);                                     // maximum bytes per second: unknown
  b.U32(0);                                     // padding granularity
  b.U32(kAviHasIndex);
  b.U32(0);  // total frames, fixed by Close
  b.U32(0);  // initial frames
  b.U32(2);  // streams
  b.U32(video_.suggestedBufferSize);
  b.U32(video_.width);
  b.U32(video_.height);
  for (int i = 0; i < 4; ++i) b.U32(0);
  b.CloseAt(avih);

  const size_t videoList = b.Open("LIST");
  b.Id("strl");
  AviStreamHeader vh;
  vh.type = kFourCcVideo;
  vh.handler = video_.handler;
  vh.scale = video_.scale;
  vh.rate = video_.rate;
  vh.suggestedBufferSize = video_.suggestedBufferSize;
  vh.frame[2] = static_cast<int16_t>(video_.width);
  vh.frame[3] = static_cast<int16_t>(video_.height);
  // If the layout above changes, Create fails rather than write headers that Close and the
  // frame-rate fix-up would patch at wrong places.
  if (b.size() + 8 != kVideoHeaderBody) return -1;
  StreamHeader(b, vh);
  const size_t videoFormat = b.Open("strf");
  b.U32(kBitmapInfoHeaderBytes);
  b.U32(video_.width);
  b.U32(video_.height);
  b.U16(1);  // planes
  b.U16(0);  // bits per pixel: left to the compressor
  b.Id(video_.handler);
  for (int i = 0; i < 5; ++i) b.U32(0);
  b.CloseAt(videoFormat);
  StreamName(b);
  b.CloseAt(videoList);

  const size_t audioList = b.Open("LIST");
  b.Id("strl");
  AviStreamHeader ah;
  ah.type = kFourCcAudio;
  ah.scale = audio_.scale;
  ah.rate = audio_.rate;
  ah.suggestedBufferSize = audio_.suggestedBufferSize;
  ah.sampleSize = audio_.blockAlign;
  // Past the strh id and length: the offset of the audio strh body, whose length Close patches.
  audioHeaderOffset_ = b.size() + 8;
  StreamHeader(b, ah);
  const size_t audioFormat = b.Open("strf");
  b.Raw(audio_.waveFormat.data(), audio_.waveFormat.size());
  b.CloseAt(audioFormat);
  StreamName(b);
  b.CloseAt(audioList);
  b.CloseAt(hdrl);

  // The movi list stays open with length 0 until Close; index offsets count from moviListOffset_ +
  // 8, the "movi" name.
  moviListOffset_ = b.size();
  b.Open("LIST");
  b.Id("movi");
  if (std::fwrite(b.data(), 1, b.size(), file_) != b.size()) return -1;
  end_ = b.size();
  return 0;
}

int AviWriter::AddVideoFrame(const uint8_t* data, size_t size, bool keyFrame) {
  std::lock_guard<std::mutex> hold(lock_);
  const int rc = AppendChunk(VideoChunkId(0), data, size, keyFrame ? kAviIndexKeyFrame : 0);
  if (rc == 0) {
    ++videoFrames_;
    if (size > largestVideoFrame_) largestVideoFrame_ = static_cast<uint32_t>(size);
  }
  return rc;
}

int AviWriter::AddAudioBlock(const uint8_t* data, size_t size) {
  std::lock_guard<std::mutex> hold(lock_);
  // Every audio block stands alone, so each is a key frame to a reader.
  const int rc = AppendChunk(AudioChunkId(1), data, size, kAviIndexKeyFrame);
  if (rc == 0) ++audioBlocks_;
  return rc;
}

int AviWriter::AppendChunk(const FourCc& id, const uint8_t* data, size_t size, uint32_t flags) {
  if (file_ == nullptr) return kAviWriteNotOpen;
  if (failed_) return kAviWriteIoError;
  const uint64_t padded = size + (size & 1);
  // Room for this chunk, its index entry and the index chunk's header.
  const uint64_t indexBytes = 8 + 16 * (index_.size() + 1);
  // Checking size alone first keeps the uint32_t casts in range. Example: with an empty index a
  // 99-byte chunk needs 8 + 100 + 24 bytes past end_.
  if (size > kAviMaxFileBytes || end_ + 8 + padded + indexBytes > kAviMaxFileBytes) return kAviWriteFull;
  uint8_t header[8];
  std::memcpy(header, id.data(), 4);
  AviPutLe32(header + 4, static_cast<uint32_t>(size));
  const uint8_t pad = 0;
  if (std::fwrite(header, 1, 8, file_) != 8 || (size > 0 && std::fwrite(data, 1, size, file_) != size) ||
      (size & 1 && std::fwrite(&pad, 1, 1, file_) != 1)) {
    // failed_ stays set: later appends fail, and Close skips the index and patches but still
    // closes the file.
    failed_ = true;
    return kAviWriteIoError;
  }
  // The first chunk sits right after the "movi" name and gets offset 4; the size is stored
  // unpadded.
  index_.push_back({id, flags, static_cast<uint32_t>(end_ - (moviListOffset_ + 8)), static_cast<uint32_t>(size)});
  end_ += 8 + padded;
  return kAviWriteOk;
}

bool AviWriter::PatchLe32(uint64_t offset, uint32_t value) {
  uint8_t b[4];
  AviPutLe32(b, value);
  return std::fseek(file_, static_cast<long>(offset), SEEK_SET) == 0 && std::fwrite(b, 1, 4, file_) == 4;
}

int AviWriter::Close() {
  std::lock_guard<std::mutex> hold(lock_);
  if (file_ == nullptr) return kAviWriteNotOpen;
  bool ok = !failed_;
  if (ok) {
    std::vector<uint8_t> idx(8 + 16 * index_.size());
    std::memcpy(idx.data(), "idx1", 4);
    AviPutLe32(idx.data() + 4, static_cast<uint32_t>(16 * index_.size()));
    uint8_t* p = idx.data() + 8;
    for (const IndexEntry& e : index_) {
      std::memcpy(p, e.id.data(), 4);
      AviPutLe32(p + 4, e.flags);
      AviPutLe32(p + 8, e.offset);
      AviPutLe32(p + 12, e.size);
      p += 16;
    }
    const uint64_t moviEnd = end_;
    ok = std::fwrite(idx.data(), 1, idx.size(), file_) == idx.size();
    end_ += idx.size();
    // Raised to the largest frame written so a reader's buffer holds every frame.
    const uint32_t videoBuffer = std::max(video_.suggestedBufferSize, largestVideoFrame_);
    // Offsets 48 and 60 are avih's total frames and suggested buffer; +32 and +36 into a strh body
    // are its length and suggested buffer. The audio length is the block count.
    ok = ok && PatchLe32(4, static_cast<uint32_t>(end_ - 8)) &&
         PatchLe32(moviListOffset_ + 4, static_cast<uint32_t>(moviEnd - moviListOffset_ - 8)) &&
         PatchLe32(48, videoFrames_) && PatchLe32(60, videoBuffer) && PatchLe32(kVideoHeaderBody + 32, videoFrames_) &&
         PatchLe32(kVideoHeaderBody + 36, videoBuffer) && PatchLe32(audioHeaderOffset_ + 32, audioBlocks_);
  }
  // The calls come before && ok so fflush and fclose still run after a failure.
  ok = std::fflush(file_) == 0 && ok;
  ok = std::fclose(file_) == 0 && ok;
  // Cleared in every case, so the destructor's Close only returns kAviWriteNotOpen.
  file_ = nullptr;
  return ok ? kAviWriteOk : kAviWriteIoError;
}

void AviWriter::Abandon() {
  std::fclose(file_);
  file_ = nullptr;
  std::remove(path_.c_str());
}
