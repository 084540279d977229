#pragma once
// The video of calls: a capture thread takes the camera's pictures, thins
// them to the frame rate the bandwidth rule allows, compresses them to
// VP3.1 and sends every frame in video packets to each call that carries
// video; the receive thread joins the peer's packets into frames, counts
// the statistics, and decodes the frames that may be shown into the call's
// picture, which the video window reads.
//
// A lost fragment freezes the peer's picture until the next key frame, so
// the compressor is restarted (giving a key frame) at least every
// kKeyFrameIntervalMs: the picture recovers within that bound whatever was
// lost, and the packets stay exactly what every peer expects.
//
// Lock order: mediaLock, then control_, then picture_.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "engine/call_slot.h"
#include "engine/engine_hooks.h"
#include "engine/video_stats.h"
#include "video/bandwidth_rule.h"
#include "video/video_image.h"

class tPhone;

inline constexpr uint32_t kKeyFrameIntervalMs = 2000;

// What the video window shows of one call.
struct VideoPicture {
  VideoImage image;      // the last decoded frame (empty before the first)
  uint32_t shown = 0;    // frames shown so far: a window redraws when it changes
};

class VideoBridge final : public DatagramHandler, public SlotObserver, public ShutdownStep {
 public:
  explicit VideoBridge(tPhone& phone);
  ~VideoBridge() override;
  VideoBridge(const VideoBridge&) = delete;
  VideoBridge& operator=(const VideoBridge&) = delete;

  // Registers the hooks; before OpenSocket.
  void Install();

  // The camera calls use (the setting VideoInDevice): a name ListCameras()
  // gives. Takes effect when capture next starts.
  void SelectCamera(const std::string& name);
  std::string cameraName() const;

  // A call's video started (call control's startMedia): capture runs while
  // any call carries video, and the compressor restarts under the new budget.
  void StartSlotVideo(CallSlot& slot);

  // --- for the video window ---------------------------------------------------
  // 0, or -1 when the call has no video.
  int GetVideoStats(uint32_t callId, VideoStats* record);
  // Copies the call's picture when a newer frame than `shownBefore` was
  // shown. 1 copied, 0 nothing newer, -1 the call has no video.
  int TakePicture(uint32_t callId, uint32_t shownBefore, VideoPicture* picture);
  // The camera's last picture (the picture-in-picture); false before one.
  bool LocalPicture(VideoImage* picture);
  // The budget the compressor runs under now.
  VideoBudget budget() const;
  // Frames compressed and sent (or offered to a full queue) so far.
  uint32_t framesSent() const { return framesSent_.load(); }
  uint32_t keyFramesSent() const { return keyFramesSent_.load(); }
  bool capturing() const;

  // The receive thread's video packets (first byte 0x7E).
  void HandleDatagram(Datagram& datagram) override;
  void OnBearersEnded(CallSlot& slot, uint32_t endedMask) override;
  void OnEngineShutdown() override;

 private:
  struct Receiver;
  Receiver* ReceiverFor(const CallSlot& slot);
  void AnswerNoVideo(const Endpoint& peer);
  void EnsureCapture();
  void StopCapture();
  void CaptureLoop(std::string cameraName);
  bool KeepCapturing();
  VideoBudget ComputeBudget();
  // Sends one compressed frame to every call that takes video; under mediaLock.
  void SendFrame(uint32_t captureTimeMs, const uint8_t* data, size_t size, bool key);
  bool SkipForCongestion();

  tPhone& phone_;
  std::unordered_map<uint32_t, std::unique_ptr<Receiver>> receivers_;  // by call id, under mediaLock

  // Capture thread control.
  mutable std::mutex control_;
  std::thread captureThread_;
  bool captureRunning_ = false;
  std::string cameraName_;
  std::atomic<bool> stopCapture_{false};
  std::atomic<bool> restartCompressor_{false};
  std::atomic<int> videoCalls_{0};
  VideoBudget budget_;
  uint8_t frameNumber_ = 0;  // capture thread only
  bool skipNext_ = false;    // capture thread only
  std::atomic<uint32_t> framesSent_{0};
  std::atomic<uint32_t> keyFramesSent_{0};

  std::mutex picture_;
  VideoImage localPicture_;
};

// Calls whose video this client sends and shows: a video or conference bearer.
inline bool CarriesVideo(const CallSlot& slot) {
  return slot.Carries(BEARER_VIDEO) || slot.Carries(BEARER_CONFERENCE);
}
