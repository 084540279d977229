#pragma once
// The moving picture of the video message windows: a child widget laid over
// the skin's video rectangle that paints the latest picture of a
// VideoMessagePicture, scaled to the rectangle. The camera's or the
// player's thread fills the picture; the widget looks for a new one 40
// times a second on the window's thread, so no thread ever touches a
// widget.

#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <memory>

class SkinWindow;
class VideoMessagePicture;

class VideoPictureView final : public QWidget {
 public:
  static constexpr int kPollMs = 25;

  // Over control `rectControl` of the window.
  VideoPictureView(SkinWindow* window, int rectControl, std::shared_ptr<VideoMessagePicture> picture);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void Poll();

  SkinWindow* window_;
  int rectControl_;
  std::shared_ptr<VideoMessagePicture> picture_;
  QTimer poll_;
  uint64_t paintedSerial_ = 0;
};
