#pragma once
// The moving picture of a video call: a child widget laid over the skin's
// video rectangle. It paints the peer's latest decoded picture scaled to the
// rectangle with the window's brightness and contrast, and the own camera's
// picture over one quarter of it when the picture-in-picture is on. The
// engine's threads fill the pictures; the widget looks for new ones on the
// window's thread 25 times a second, so no thread ever touches a widget.

#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <vector>

#include "video/call_picture.h"
#include "video/video_image.h"

class SkinWindow;
class VideoBridge;

class CallPictureView final : public QWidget {
 public:
  static constexpr int kPollMs = 40;

  // Over control `rectControl` of the window, showing call `callId` (0: no
  // call yet). A click on the picture reports the quarter it fell in.
  CallPictureView(SkinWindow* window, int rectControl, VideoBridge& video,
                  std::function<void(PipQuarter)> quarterClicked);

  void SetCall(uint32_t callId);
  void SetAdjust(int brightness, int contrast);
  void ShowPip(bool shown, PipQuarter quarter);
  // A held call shows a still "on hold" picture instead of the peer's.
  void SetHeld(bool held);

  // Pictures of the peer shown so far in this window.
  uint32_t framesShown() const { return framesShown_; }
  // The peer's picture as received, and as it is drawn (RGB, adjusted);
  // empty before the first.
  const VideoImage& peerPicture() const { return peer_; }
  const std::vector<uint8_t>& shownRgb() const { return shownRgb_; }
  // Where the own picture is drawn, in the widget; empty when it is not.
  PictureRect pipPlace() const;
  bool pipShown() const { return pipShown_; }
  bool held() const { return held_; }

  // Looks for new pictures now (the timer does it on its own).
  void Poll();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void Readjust();

  SkinWindow* window_;
  int rectControl_;
  VideoBridge& video_;
  std::function<void(PipQuarter)> quarterClicked_;
  QTimer poll_;
  uint32_t callId_ = 0;
  uint32_t lastShown_ = 0;  // the engine's count of the call's pictures
  uint32_t framesShown_ = 0;
  VideoImage peer_;
  std::vector<uint8_t> shownRgb_;
  VideoImage own_;
  int brightness_ = 500;
  int contrast_ = 500;
  bool pipShown_ = false;
  PipQuarter quarter_ = PipQuarter::kTopLeft;
  bool held_ = false;
};
