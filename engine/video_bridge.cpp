#include "engine/video_bridge.h"

#include <algorithm>
#include <vector>

#include "audio/codec_table.h"
#include "engine/call_control.h"
#include "engine/events.h"
#include "engine/messages.h"
#include "engine/phone.h"
#include "platform/thread_start.h"
#include "video/camera.h"
#include "video/frame_pacer.h"
#include "video/video_packet.h"
#include "video/vp31_codec.h"

namespace {
// How long the capture thread waits for a picture before it looks again
// whether calls still want video.
constexpr int kPictureWaitMs = 100;
// The largest datagram the receive thread takes; the path probe is 1448.
constexpr int kMaxVideoDatagram = 1448;
constexpr uint8_t kCauseCannotDecode = 2;
constexpr uint32_t kBytesPerKbps = 125;

bool OnHold(const CallSlot& slot) { return slot.holdState != 0; }

bool TakesVideo(const CallSlot& slot) { return slot.connected && CarriesVideo(slot) && !OnHold(slot); }
}  // namespace

// What the receive thread keeps of one call's video.
struct VideoBridge::Receiver {
  VideoFrameJoiner joiner;
  Vp31Decoder decoder;
  VideoStats stats;
  VideoImage decoded;
  std::mutex pictureLock;  // the window copies `picture` without mediaLock
  VideoPicture picture;
};

VideoBridge::VideoBridge(tPhone& phone) : phone_(phone) { receivers_.reserve(kMaxSlots); }

VideoBridge::~VideoBridge() { StopCapture(); }

void VideoBridge::Install() {
  phone_.SetVideoHandler(this);
  phone_.AddSlotObserver(this);
  phone_.AddShutdownStep(this);
  auto previous = phone_.calls().services.startMedia;
  phone_.calls().services.startMedia = [this, previous](CallSlot& slot) {
    if (previous) previous(slot);
    StartSlotVideo(slot);
  };
}

void VideoBridge::SelectCamera(const std::string& name) {
  std::lock_guard<std::mutex> lock(control_);
  cameraName_ = name;
}

std::string VideoBridge::cameraName() const {
  std::lock_guard<std::mutex> lock(control_);
  return cameraName_;
}

bool VideoBridge::capturing() const {
  std::lock_guard<std::mutex> lock(control_);
  return captureRunning_;
}

VideoBudget VideoBridge::budget() const {
  std::lock_guard<std::mutex> lock(control_);
  return budget_;
}

// --- slots ---------------------------------------------------------------------

VideoBridge::Receiver* VideoBridge::ReceiverFor(const CallSlot& slot) {
  const auto found = receivers_.find(slot.callId);
  if (found != receivers_.end()) return found->second.get();
  if (!CarriesVideo(slot)) return nullptr;
  auto receiver = std::make_unique<Receiver>();
  // Only VP3.1 at the size every client of this kind captures is decoded:
  // the peer never chooses the decoder or the size.
  if (receiver->decoder.Open(kVp31Fourcc, kQcifWidth, kQcifHeight) != 0) return nullptr;
  Receiver* made = receiver.get();
  receivers_[slot.callId] = std::move(receiver);
  videoCalls_ = static_cast<int>(receivers_.size());
  return made;
}

void VideoBridge::StartSlotVideo(CallSlot& slot) {
  std::lock_guard<std::recursive_mutex> lock(phone_.mediaLock());
  if (!CarriesVideo(slot)) return;
  if (ReceiverFor(slot) == nullptr) {
    phone_.events().Post(EV_VIDEOOPENFAILED, -1);
    return;
  }
  restartCompressor_ = true;
  EnsureCapture();
}

void VideoBridge::OnBearersEnded(CallSlot& slot, uint32_t) {
  // Under mediaLock with the slot's remaining bearers.
  if (CarriesVideo(slot)) return;
  if (receivers_.erase(slot.callId) == 0) return;
  videoCalls_ = static_cast<int>(receivers_.size());
  restartCompressor_ = true;  // the budget is shared by fewer calls now
}

void VideoBridge::OnEngineShutdown() { StopCapture(); }

// --- receiving -------------------------------------------------------------------

void VideoBridge::AnswerNoVideo(const Endpoint& peer) {
  // The peer stops sending video to a call that cannot show it.
  SignalMessage release;
  release.BeginMessage(kUdpMessageCapacity, MSG_RELEASE);
  release.AddByte(IE_BEARER, BEARER_VIDEO);
  release.AddByte(IE_CAUSE, kCauseCannotDecode);
  phone_.SendMessage(peer, release);
}

void VideoBridge::HandleDatagram(Datagram& datagram) {
  std::lock_guard<std::recursive_mutex> lock(phone_.mediaLock());
  const int index = phone_.FindSlotOrRelease(datagram.from);
  if (index < 0) return;
  CallSlot& slot = phone_.slot(index);
  if (slot.mediaDeadline != 0) slot.mediaDeadline = phone_.Now() + kMediaTimeoutMs;
  Receiver* receiver = ReceiverFor(slot);
  if (receiver == nullptr || datagram.length <= static_cast<int>(kVideoHeaderBytes)) {
    AnswerNoVideo(datagram.from);
    return;
  }
  UpdateVideoStats(receiver->stats, datagram.data, datagram.length, datagram.receivedAt);
  const auto result = receiver->joiner.Receive(datagram.data, static_cast<size_t>(datagram.length));
  if (result != VideoFrameJoiner::Result::kShow && result != VideoFrameJoiner::Result::kCompleteHidden) return;
  const bool key = receiver->joiner.FrameIsKey();
  CountCompleteVideoFrame(receiver->stats, key);
  if (result != VideoFrameJoiner::Result::kShow) return;
  // Decoded even while held, so the decoder's reference pictures stay
  // whole; only the shown picture waits for the hold to end.
  const std::vector<uint8_t>& frame = receiver->joiner.Frame();
  if (receiver->decoder.Decode(frame.data(), frame.size(), &receiver->decoded) != 0) return;
  if (OnHold(slot)) return;
  std::lock_guard<std::mutex> pictureLock(receiver->pictureLock);
  std::swap(receiver->picture.image, receiver->decoded);
  ++receiver->picture.shown;
}

int VideoBridge::GetVideoStats(uint32_t callId, VideoStats* record) {
  std::lock_guard<std::recursive_mutex> lock(phone_.mediaLock());
  const auto found = receivers_.find(callId);
  if (found == receivers_.end() || record == nullptr) return -1;
  *record = found->second->stats;
  return 0;
}

int VideoBridge::TakePicture(uint32_t callId, uint32_t shownBefore, VideoPicture* picture) {
  std::lock_guard<std::recursive_mutex> lock(phone_.mediaLock());
  const auto found = receivers_.find(callId);
  if (found == receivers_.end()) return -1;
  Receiver& receiver = *found->second;
  std::lock_guard<std::mutex> pictureLock(receiver.pictureLock);
  if (receiver.picture.shown == shownBefore) return 0;
  *picture = receiver.picture;
  return 1;
}

bool VideoBridge::LocalPicture(VideoImage* picture) {
  std::lock_guard<std::mutex> lock(picture_);
  if (localPicture_.Empty()) return false;
  *picture = localPicture_;
  return true;
}

// --- capture ---------------------------------------------------------------------

void VideoBridge::EnsureCapture() {
  std::lock_guard<std::mutex> lock(control_);
  if (captureRunning_) return;
  // A thread that saw no video call any more has let go of everything.
  if (captureThread_.joinable()) captureThread_.join();
  stopCapture_ = false;
  captureRunning_ = true;
  captureThread_ = StartThread([this, name = cameraName_] { CaptureLoop(name); });
}

void VideoBridge::StopCapture() {
  stopCapture_ = true;
  std::thread ending;
  {
    std::lock_guard<std::mutex> lock(control_);
    ending = std::move(captureThread_);
  }
  if (ending.joinable()) ending.join();
}

bool VideoBridge::KeepCapturing() {
  std::lock_guard<std::mutex> lock(control_);
  if (!stopCapture_ && videoCalls_.load() > 0) return true;
  captureRunning_ = false;
  return false;
}

VideoBudget VideoBridge::ComputeBudget() {
  int videoCalls = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(phone_.mediaLock());
    for (int i = 0; i < phone_.slotCount(); ++i) videoCalls += CarriesVideo(phone_.slot(i)) ? 1 : 0;
  }
  AudioShare audio;
  if (const CodecRow* row = CodecRowAt(phone_.settings.codec)) {
    audio.codedBytesPerFrame = row->codedBytesPerFrame;
    audio.codecRate = static_cast<int>(row->sampleRate);
    audio.pcmBytesPerFrame = row->pcmBytesPerFrame;
  }
  audio.framesPerPacket = std::max(1, static_cast<int>(phone_.settings.framesPerPacket));
  const VideoBudget budget = ApplyBandwidthRule(static_cast<int>(phone_.settings.maxkbps), audio, videoCalls);
  std::lock_guard<std::mutex> lock(control_);
  budget_ = budget;
  return budget;
}

bool VideoBridge::SkipForCongestion() {
  // The pacer flags a queue of more than a second; one frame is skipped for
  // it, and further ones while the engine still sends above Maxkbps.
  if (phone_.TakeVideoCongested()) skipNext_ = true;
  if (!skipNext_) return false;
  skipNext_ = false;
  const uint32_t maxKbps = phone_.settings.maxkbps;
  if (maxKbps != 0 && phone_.sentMeter().Value(phone_.Now()) > maxKbps * kBytesPerKbps) skipNext_ = true;
  return true;
}

void VideoBridge::CaptureLoop(std::string cameraName) {
  std::string error;
  std::unique_ptr<Camera> camera = OpenCamera(cameraName, &phone_.clock(), &error);
  if (!camera) {
    phone_.events().Post(EV_VIDEOOPENFAILED, -1);
  } else if (camera->Start(&error) != 0) {
    phone_.events().Post(EV_VIDEOSTARTFAILED, -2);
    camera.reset();
  }
  Vp31Encoder encoder;
  FramePacer pacer;
  CameraFrame picture;
  std::vector<uint8_t> frame;
  uint32_t lastStart = 0;
  int frameRate = 0;
  frameNumber_ = 0;
  skipNext_ = false;
  while (KeepCapturing()) {
    if (!camera) {
      // Nothing to capture with: wait until the calls end.
      SleepMs(kPictureWaitMs);
      continue;
    }
    const uint32_t now = phone_.Now();
    if (restartCompressor_.exchange(false) || !encoder.Started() ||
        TickDiff(now, lastStart) >= static_cast<int32_t>(kKeyFrameIntervalMs)) {
      const VideoBudget budget = ComputeBudget();
      if (encoder.Start(budget.dataRate, budget.frameRate) != 0) {
        phone_.events().Post(EV_VIDEOSTARTFAILED, -1);
        camera.reset();
        continue;
      }
      if (budget.frameRate != frameRate) {
        // The pacer counts kept pictures from its start: a new rate starts it again.
        frameRate = budget.frameRate;
        pacer.SetFrameRate(frameRate);
        pacer.Reset();
      }
      lastStart = now;
    }
    const int got = camera->NextFrame(kPictureWaitMs, &picture);
    if (got < 0) {
      phone_.events().Post(EV_VIDEOSTARTFAILED, -2);
      camera.reset();
      continue;
    }
    if (got == 0 || !pacer.Keep(picture.captureTimeMs)) continue;
    {
      std::lock_guard<std::mutex> lock(picture_);
      localPicture_ = picture.image;
    }
    if (SkipForCongestion()) continue;
    bool key = false;
    if (encoder.Encode(picture.image, &frame, &key) != 0) continue;  // that picture is not sent
    SendFrame(picture.captureTimeMs, frame.data(), frame.size(), key);
  }
  if (camera) camera->Stop();
}

void VideoBridge::SendFrame(uint32_t captureTimeMs, const uint8_t* data, size_t size, bool key) {
  std::lock_guard<std::recursive_mutex> lock(phone_.mediaLock());
  bool queueFull = false;
  for (int i = 0; i < phone_.slotCount() && !queueFull; ++i) {
    const CallSlot& slot = phone_.slot(i);
    if (!TakesVideo(slot)) continue;
    const size_t datagramSize = std::min<size_t>(slot.peerPathSize, kMaxVideoDatagram);
    const auto packets = FragmentVideoFrame(frameNumber_, key, captureTimeMs, data, size, datagramSize);
    for (const std::vector<uint8_t>& packet : packets) {
      // A full queue ends the frame for every call: the receivers lose it
      // and wait for the next key frame.
      if (phone_.SendTo(slot.peer, packet.data(), static_cast<int>(packet.size())) == 0) {
        queueFull = true;
        break;
      }
    }
  }
  frameNumber_ = static_cast<uint8_t>(frameNumber_ + 1);
  framesSent_.fetch_add(1);
  if (key) keyFramesSent_.fetch_add(1);
}
