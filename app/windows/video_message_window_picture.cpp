#include "app/windows/video_message_window_picture.h"

#include <QImage>
#include <QPainter>
#include <vector>

#include "skin/toolkit/skin_window.h"
#include "video/video_message_picture.h"

VideoPictureView::VideoPictureView(SkinWindow* window, int rectControl, std::shared_ptr<VideoMessagePicture> picture)
    : QWidget(window), window_(window), rectControl_(rectControl), picture_(std::move(picture)) {
  // Clicks go to the skin below: the rectangle is part of its layout.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setGeometry(window_->WidgetRect(rectControl_));
  poll_.setInterval(kPollMs);
  QObject::connect(&poll_, &QTimer::timeout, this, [this] { Poll(); });
  poll_.start();
  show();
}

void VideoPictureView::Poll() {
  // The window may have been laid out anew (resized).
  const QRect place = window_->WidgetRect(rectControl_);
  if (place != geometry()) setGeometry(place);
  if (picture_->serial() != paintedSerial_) update();
}

void VideoPictureView::paintEvent(QPaintEvent*) {
  paintedSerial_ = picture_->serial();
  std::vector<uint8_t> rgb;
  int width = 0, height = 0;
  // Without a picture the skin's own ground shows through.
  if (!picture_->TakeRgb(&rgb, &width, &height)) return;
  const QImage image(rgb.data(), width, height, width * 3, QImage::Format_RGB888);
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(rect(), image);
}
