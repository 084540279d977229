/*
 * Shows the peer's moving picture of one call with the own camera's picture in a quarter of it. A
 * timer asks the VideoBridge for the peer's newest picture and for the local camera picture. Each
 * new peer picture is converted to RGB and adjusted for brightness and contrast once, in Readjust,
 * and the result is kept in shownRgb_ for painting and for snapshots. paintEvent scales that
 * result to the widget, or writes a hold notice instead, then draws the own picture with a light
 * edge. A left click reports the quarter it fell in through the callback.
 */
#include "app/windows/video_window_picture.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include "engine/video_bridge.h"
#include "skin/toolkit/skin_window.h"
#include "video/video_message_picture.h"

namespace {

QImage RgbImage(const std::vector<uint8_t>& rgb, int width, int height) {
  // A view of the bytes; they outlive the painting.
  return QImage(rgb.data(), width, height, width * 3, QImage::Format_RGB888);
}

}  // namespace

CallPictureView::CallPictureView(SkinWindow* window, int rectControl, VideoBridge& video,
                                 std::function<void(PipQuarter)> quarterClicked)
    : QWidget(window),
      window_(window),
      rectControl_(rectControl),
      video_(video),
      quarterClicked_(std::move(quarterClicked)) {
  // Starts over the skin control's rectangle; Poll follows it when the window is laid out anew.
  setGeometry(window_->WidgetRect(rectControl_));
  setCursor(Qt::PointingHandCursor);
  poll_.setInterval(kPollMs);
  QObject::connect(&poll_, &QTimer::timeout, this, [this] { Poll(); });
  poll_.start();
  show();
}

void CallPictureView::SetCall(uint32_t callId) {
  if (callId == callId_) return;
  callId_ = callId;
  // The picture count restarts, so the new call's pictures are asked for from 0.
  lastShown_ = 0;
  update();
}

void CallPictureView::SetAdjust(int brightness, int contrast) {
  brightness_ = brightness;
  contrast_ = contrast;
  Readjust();
  update();
}

void CallPictureView::ShowPip(bool shown, PipQuarter quarter) {
  pipShown_ = shown;
  quarter_ = quarter;
  // A hidden own picture is dropped, so showing it again paints nothing stale until the camera
  // delivers.
  if (!shown) own_ = VideoImage{};
  update();
}

void CallPictureView::SetHeld(bool held) {
  if (held == held_) return;
  held_ = held;
  update();
}

PictureRect CallPictureView::pipPlace() const {
  if (!pipShown_) return {};
  return PipPlace(width(), height(), quarter_);
}

// Runs on each new peer picture and each brightness or contrast change. With no peer picture the
// drawn bytes are cleared.
void CallPictureView::Readjust() {
  if (peer_.Empty()) {
    shownRgb_.clear();
    return;
  }
  I420ToRgb(peer_, &shownRgb_);
  AdjustBytes(&shownRgb_, brightness_, contrast_);
}

void CallPictureView::Poll() {
  // The window may have been laid out anew (resized).
  const QRect place = window_->WidgetRect(rectControl_);
  if (place != geometry()) setGeometry(place);
  bool changed = false;
  if (callId_ != 0) {
    VideoPicture picture;
    // lastShown_ is passed in and replaced by the picture's count. Only a result of 1 with a
    // non-empty image counts as new.
    if (video_.TakePicture(callId_, lastShown_, &picture) == 1 && !picture.image.Empty()) {
      lastShown_ = picture.shown;
      peer_ = std::move(picture.image);
      ++framesShown_;
      Readjust();
      changed = true;
    }
  }
  // The camera picture is fetched only while the own picture is shown.
  if (pipShown_ && video_.LocalPicture(&own_)) changed = true;
  if (changed) update();
}

void CallPictureView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(22, 26, 34));
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  if (held_) {
    // The peer's picture stands still while the call is held: say why.
    painter.setPen(QColor(232, 237, 245));
    QFont font = painter.font();
    font.setPixelSize(16);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(rect(), Qt::AlignCenter, "On hold");
  } else if (!shownRgb_.empty()) {
    // Stretched to the whole widget; the aspect ratio is not kept.
    painter.drawImage(rect(), RgbImage(shownRgb_, peer_.width, peer_.height));
  }
  if (!pipShown_ || own_.Empty()) return;
  std::vector<uint8_t> own;
  // Converted on each paint; only the raw camera picture is stored.
  I420ToRgb(own_, &own);
  const PictureRect p = pipPlace();
  const QRect target(p.x, p.y, p.width, p.height);
  painter.drawImage(target, RgbImage(own, own_.width, own_.height));
  // A thin light edge parts the own picture from the peer's.
  painter.setPen(QColor(240, 242, 246));
  // Shrunk by one pixel, so the outline falls inside the own picture's rectangle.
  painter.drawRect(target.adjusted(0, 0, -1, -1));
}

void CallPictureView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !quarterClicked_) return;
  const QPoint at = event->position().toPoint();
  quarterClicked_(QuarterAt(width(), height(), at.x(), at.y()));
}
