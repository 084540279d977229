/*
 * Drives the skinned vertical scroller from one stored position in 0..10000. SetPosition and thumb
 * drags change that position. PlaceThumb turns it into the thumb's rectangle each time, including
 * after every layout. Drags and the two line buttons report scroll codes, either to the handler
 * that was set or to the procedure of the nearest enclosing SkinWindow.
 */
#include "skin/toolkit/scroller.h"

#include "skin/toolkit/scroll_math.h"
#include "skin/toolkit/skin_paint.h"

SkinScroller::SkinScroller(QWidget* parent, bool secondStyle)
    : SkinWindow(secondStyle ? SECTION_VSCROLLER2 : SECTION_VSCROLLER, SkinWindowKind::kChild, nullptr, parent) {
  CreateChildControls();
}

int SkinScroller::Travel() const {
  const SkinWidgets& w = Widgets();
  // Without a thumb widget there is no travel.
  if (static_cast<int>(w.size()) <= VSCROLLER_SCROLL) return 0;
  // The travel is the track's laid-out height less the thumb's design height.
  return ScrollerTravel(RectHeight(w[VSCROLLER_SCROLLRECT].actual), RectHeight(w[VSCROLLER_SCROLL].rect));
}

SkinRect SkinScroller::ThumbRect() const {
  const SkinWidgets& w = Widgets();
  return static_cast<int>(w.size()) > VSCROLLER_SCROLL ? w[VSCROLLER_SCROLL].actual : SkinRect{};
}

void SkinScroller::PlaceThumb() {
  SkinWidgets& w = Widgets();
  if (static_cast<int>(w.size()) <= VSCROLLER_SCROLL) return;
  const SkinRect old = w[VSCROLLER_SCROLL].actual;
  const int offset = ThumbOffset(position_, Travel());
  // The layout put the thumb at its design place; move it down by the offset.
  SkinRect placed = LayoutRect(w[VSCROLLER_SCROLL].rect, ClientSize().width(), ClientSize().height(), Frame(),
                               w[VSCROLLER_SCROLL].Has(WF_RTL));
  placed.top += offset;
  placed.bottom += offset;
  w[VSCROLLER_SCROLL].actual = placed;
  if (!(old == placed)) {
    // The old place is repainted, widened by a pixel on each side, so no trace of the thumb
    // remains; the thumb is then redrawn at its new place.
    update(ToQRect(old).translated(ClientOrigin()).adjusted(-1, -1, 1, 1));
    RedrawWidget(VSCROLLER_SCROLL);
  }
}

// Layout resets the thumb to its design place, so the current position is applied again.
void SkinScroller::AfterLayout() { PlaceThumb(); }

void SkinScroller::SetPosition(int position) {
  position_ = ClampScrollPosition(position);
  PlaceThumb();
}

void SkinScroller::SetBarBitmap(SkinImage bitmap) {
  SkinWidgets& w = Widgets();
  if (static_cast<int>(w.size()) <= VSCROLLER_VBAR) return;
  w[VSCROLLER_VBAR].bitmapWidth = bitmap ? bitmap->width : 0;
  w[VSCROLLER_VBAR].bitmapHeight = bitmap ? bitmap->height : 0;
  w[VSCROLLER_VBAR].faces[FACE_NORMAL] = std::move(bitmap);
  RedrawWidget(VSCROLLER_VBAR);
}

void SkinScroller::SetBarLevel(int level, int marker) { SetWidgetLevel(this, VSCROLLER_VBAR, level, marker); }

bool SkinScroller::InterceptMouseMove(int /*x*/, int y, Qt::KeyboardModifiers modifiers) {
  const WidgetInputState& in = InputState();
  // Only a drag that started on the thumb moves it; any other move goes on to the default
  // handling.
  if (!in.pressed || in.hover != VSCROLLER_SCROLL) return false;
  const SkinWidgets& w = Widgets();
  position_ = DragPosition(y, w[VSCROLLER_SCROLLRECT].actual.top, Travel());
  // With Shift held, a drag sends kScrollThumbPosition instead of kScrollThumbTrack.
  Report((modifiers & Qt::ShiftModifier) != 0 ? kScrollThumbPosition : kScrollThumbTrack);
  PlaceThumb();
  return true;
}

bool SkinScroller::DeliverOwnCommand(int id) {
  if (id == VSCROLLER_SCROLLUP) {
    Report(kScrollLineUp);
  } else if (id == VSCROLLER_SCROLLDOWN) {
    Report(kScrollLineDown);
  }
  // Answers true for every id, whether or not it was reported.
  return true;
}

void SkinScroller::Report(int code) {
  if (handler_) {
    handler_(code, position_);
    return;
  }
  // The report goes to the first ancestor that is a SkinWindow with a procedure; if there is none,
  // the report is dropped.
  for (QWidget* p = parentWidget(); p != nullptr; p = p->parentWidget()) {
    SkinWindow* window = AsSkinWindow(p);
    if (window != nullptr && window->Procedure() != nullptr) {
      window->Procedure()->OnScroll(*window, code, position_, this);
      return;
    }
  }
}
