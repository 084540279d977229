#pragma once
// The skin's vertical scroller: a skinned child window built from section
// VSCROLLER (or VSCROLLER2 for the second style) with a thumb, two line
// buttons and an optional level bar (meter mode). Positions run 0..10000.

#include <functional>

#include "skin/toolkit/skin_window.h"

class SkinScroller : public SkinWindow {
 public:
  explicit SkinScroller(QWidget* parent, bool secondStyle = false);

  int Position() const { return position_; }
  // Above 10000 counts as 10000; the thumb moves.
  void SetPosition(int position);
  // Meter mode: the bitmap and level of the VSCROLLER_VBAR widget.
  void SetBarBitmap(SkinImage bitmap);
  void SetBarLevel(int level, int marker);

  // Where the scroller's reports go (code is a ScrollCode). Without a
  // handler they go to the procedure of the SkinWindow it lives in.
  void SetScrollHandler(std::function<void(int code, int position)> handler) { handler_ = std::move(handler); }

  int Travel() const;
  // The thumb's actual rectangle (client coordinates).
  SkinRect ThumbRect() const;

 protected:
  void AfterLayout() override;
  bool InterceptMouseMove(int x, int y, Qt::KeyboardModifiers modifiers) override;
  bool DeliverOwnCommand(int id) override;

 private:
  void PlaceThumb();
  void Report(int code);

  int position_ = 0;
  std::function<void(int, int)> handler_;
};
