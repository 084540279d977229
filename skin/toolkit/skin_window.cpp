/*
 * Paints the widgets of one skin section and hosts them in a QWidget that turns Qt events into
 * calls on the shared widget-input routines. SkinWindow keeps the section's widget table, the
 * frame offsets, child controls indexed by widget number and the input state; mouse events are
 * shifted into client coordinates and passed to WidgetMousePress, WidgetMouseMove and
 * WidgetMouseRelease, which call back through the WidgetInputHost overrides to post commands,
 * redraw and manage tooltips. A command goes first to the subclass, then to the radio groups, then
 * to the procedure. A paint runs background bitmaps, three widget passes, subclass and procedure
 * drawing, the frame clipped off the client area, and caption buttons last. The free functions at
 * the end change one widget by index and return -1 for a null window or an index out of range.
 */
#include "skin/toolkit/skin_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <algorithm>

#include "skin/string_table.h"
#include "skin/toolkit/child_controls.h"
#include "skin/toolkit/frame_qt.h"
#include "skin/toolkit/paint_math.h"
#include "skin/toolkit/popups.h"
#include "skin/toolkit/skin_paint.h"
#include "skin/window_shape.h"

namespace {

// Dynamic property that every SkinWindow constructor sets to true; AsSkinWindow reads it before
// its static_cast.
constexpr const char* kSkinWindowMark = "korvoSkinWindow";

// Fill colour of every window and of opaque text widgets: the DIALOGBOX section's background
// colour, or light grey when SectionColor falls back to its default.
QColor DialogBackground() { return SectionColor(SECTION_DIALOGBOX, DIALOGBOX_BKGCOLOR, QColor(236, 236, 236)); }

// Yields a face only when its slot holds a non-empty image, so callers test a single null; face
// must be a valid index into faces.
const BmpImage* Face(const SkinWidget& w, int face) {
  const SkinImage& image = w.faces[face];
  return image && !image->empty() ? image.get() : nullptr;
}

// The fill is drawn unless WF_TRANSPARENT is set, so an opaque text widget covers any background
// bitmap painted under it. The colour falls back from the widget's own colour to the TEXT section
// default and then to black. Text wraps only with WF_MULTILINE.
void PaintText(QPainter& p, const SkinWidget& w) {
  const QRect r = ToQRect(w.actual);
  if (!w.Has(WF_TRANSPARENT)) p.fillRect(r, DialogBackground());
  p.setPen(WidgetColor(w, SectionColor(SECTION_TEXT, TEXT_DEFAULTTEXTCOLOR, Qt::black)));
  p.setFont(WidgetFont(w, SECTION_TEXT, TEXT_DEFAULTFONT));
  int flags = Qt::AlignLeft | Qt::AlignTop;
  if (w.Has(WF_MULTILINE)) flags |= Qt::TextWordWrap;
  DrawSkinText(p, r, QString::fromUtf8(w.text.data(), static_cast<qsizetype>(w.text.size())), flags, w.Has(WF_RTL));
}

// A 1-pixel pen in drawRect covers width+1 columns. WT_OUTLINE shrinks the rect by one so the line
// stays inside it: a 40x20 widget at x=10 is outlined on columns 10..49. WF_OUTLINE on other types
// grows it up-left, putting the line one pixel outside every edge, columns 9..50.
void PaintRects(QPainter& p, const SkinWidget& w) {
  const QRect r = ToQRect(w.actual);
  const QColor color = WidgetColor(w, Qt::black);
  if (w.type == WT_OUTLINE) {
    p.setPen(color);
    p.setBrush(Qt::NoBrush);
    p.drawRect(r.adjusted(0, 0, -1, -1));
  } else if (w.type == WT_FILLRECT) {
    p.fillRect(r, color);
  } else if (w.Has(WF_OUTLINE)) {
    p.setPen(color);
    p.setBrush(Qt::NoBrush);
    p.drawRect(r.adjusted(-1, -1, 0, 0));
  }
}

// Empty text draws nothing. The colour falls back to control 0 of the given section, then to
// black.
void PaintCenteredText(QPainter& p, const SkinWidget& w, int defaultSection, int defaultControl) {
  if (w.text.empty()) return;
  p.setPen(WidgetColor(w, SectionColor(defaultSection, 0, Qt::black)));
  p.setFont(WidgetFont(w, defaultSection, defaultControl));
  int flags = Qt::AlignCenter;
  if (w.Has(WF_MULTILINE)) flags |= Qt::TextWordWrap;
  DrawSkinText(p, ToQRect(w.actual), QString::fromUtf8(w.text.data(), static_cast<qsizetype>(w.text.size())), flags,
               w.Has(WF_RTL));
}

// ButtonFace turns the hover and pressed state into a face index. The widget colour is passed as a
// tint only for colorized widgets that are not disabled, otherwise null. The text is drawn even
// when no face exists.
void PaintButton(QPainter& p, const SkinWidget& w, bool hovered, bool pressed) {
  const BmpImage* face = Face(w, ButtonFace(w, hovered, pressed));
  if (face != nullptr) {
    const QColor tint = WidgetColor(w, Qt::black);
    const bool colorize = w.Has(WF_COLORIZED) && !w.Has(WF_DISABLED);
    DrawFace(p, QPoint(w.actual.left, w.actual.top), *face, colorize ? &tint : nullptr);
  }
  PaintCenteredText(p, w, SECTION_BTN, BTN_DEFAULTFONT);
}

// VBarBlit or HBarBlit work out which part of the bitmap w.value shows and where it goes; false
// means nothing to copy. The test sees level 5000 leave the upper part of a vertical bar as
// background, with the bitmap's lower rows below it. Only vertical bars draw the yellow marker
// band, and only when MarkerBand yields one.
void PaintBar(QPainter& p, const SkinWidget& w) {
  const BmpImage* bitmap = Face(w, FACE_NORMAL);
  if (bitmap == nullptr) return;
  BarBlit blit;
  const bool any = w.type == WT_VBAR ? VBarBlit(w.value, bitmap->width, bitmap->height, w.actual, &blit)
                                     : HBarBlit(w.value, bitmap->width, bitmap->height, w.actual, &blit);
  if (any) p.drawImage(ToQRect(blit.target), ToQImage(*bitmap), ToQRect(blit.source));
  SkinRect band;
  if (w.type == WT_VBAR && MarkerBand(w.marker, w.actual, &band)) p.fillRect(ToQRect(band), QColor(255, 255, 0));
}

// Hover is compared with this widget's index, so only the hovered button lights. A frame bitmap
// uses its inactive face when the window is inactive and falls back to the active face when that
// slot is empty.
void PaintBitmap(QPainter& p, const SkinWidget& w, const WidgetInputState& input, int index, bool active) {
  switch (w.type) {
    case WT_BTN:
      PaintButton(p, w, input.hover == index, input.pressed);
      break;
    case WT_FRAMEBMP: {
      const BmpImage* face = Face(w, active ? FACE_ACTIVE : FACE_INACTIVE);
      if (face == nullptr) face = Face(w, FACE_ACTIVE);
      if (face != nullptr) p.drawImage(QPoint(w.actual.left, w.actual.top), ToQImage(*face));
      break;
    }
    case WT_BMP: {
      const BmpImage* face = Face(w, FACE_NORMAL);
      if (face != nullptr) p.drawImage(QPoint(w.actual.left, w.actual.top), ToQImage(*face));
      PaintCenteredText(p, w, SECTION_BMP, BMP_DEFAULTFONT);
      break;
    }
    case WT_VBAR:
    case WT_HBAR:
      PaintBar(p, w);
      break;
    default:
      break;
  }
}

}  // namespace

// Each pass walks the table in order, but the passes are fixed: bitmaps land over rectangles and
// rectangles over texts, whatever the table order. save/restore keeps the pen, brush and font set
// here away from PaintExtra and the procedure's OnPaint.
void PaintWidgets(QPainter& p, const SkinWidgets& widgets, const WidgetInputState& input, bool active) {
  p.save();
  for (const SkinWidget& w : widgets) {
    if (w.visible && w.type == WT_TEXT && !w.text.empty()) PaintText(p, w);
  }
  for (const SkinWidget& w : widgets) {
    if (w.visible) PaintRects(p, w);
  }
  for (int i = 0; i < static_cast<int>(widgets.size()); ++i) {
    if (widgets[i].visible) PaintBitmap(p, widgets[i], input, i, active);
  }
  p.restore();
}

// Draws only the face picked by hover and pressed state, with no text or tint. PaintWindow calls
// this after the frame so the frame pieces never cover these buttons.
void PaintCaptionButtons(QPainter& p, const SkinWidgets& widgets, const WidgetInputState& input) {
  for (int i = 0; i < static_cast<int>(widgets.size()); ++i) {
    const SkinWidget& w = widgets[i];
    if (!w.visible || !IsCaptionButton(w)) continue;
    const BmpImage* face = Face(w, ButtonFace(w, input.hover == i, input.pressed));
    if (face != nullptr) p.drawImage(QPoint(w.actual.left, w.actual.top), ToQImage(*face));
  }
}

// Each edge thickness is the first face of that FRAME piece: width for left and right, height for
// top and bottom. It is 3 pixels when the piece or its bitmap is absent. Left and top are negated
// because ClientOrigin is (-left, -top): a 4-pixel left piece and a 20-pixel top piece give a
// client origin of (4, 20).
FrameOffsets SkinFrameOffsets() {
  auto size = [](int control, bool wide) {
    const WidgetDef* def = FindControlWidget(SECTION_FRAME, control);
    if (def == nullptr || !def->faces[0] || def->faces[0]->empty()) return 3;
    return wide ? def->faces[0]->width : def->faces[0]->height;
  };
  FrameOffsets f;
  f.left = -size(FRAME_LEFT, true);
  f.right = size(FRAME_RIGHT, true);
  f.top = -size(FRAME_TOP, false);
  f.bottom = size(FRAME_BOTTOM, false);
  return f;
}

// Only framed windows read frame offsets. Every non-child kind becomes a frameless top-level
// window, because the skin paints any frame itself. Mouse tracking lets hover and tooltips work
// with no button held. WA_OpaquePaintEvent matches PaintWindow filling the whole rect.
SkinWindow::SkinWindow(int section, SkinWindowKind kind, SkinProcedure* procedure, QWidget* parent)
    : QWidget(parent), section_(section), kind_(kind), procedure_(procedure), widgets_(AttachWidgets(section)) {
  if (kind_ == SkinWindowKind::kFramed) frame_ = SkinFrameOffsets();
  if (kind_ != SkinWindowKind::kChild) setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  setProperty(kSkinWindowMark, true);
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
  tooltipTimer_.setSingleShot(true);
  tooltipTimer_.setInterval(kTooltipDelayMs);
  QObject::connect(&tooltipTimer_, &QTimer::timeout, this, [this] { OnTooltipTimer(); });
  if (RightToLeftMode()) setLayoutDirection(Qt::RightToLeft);
}

// The tooltip is a separate widget, so it is scheduled for deletion here rather than left on
// screen.
SkinWindow::~SkinWindow() { RemoveTooltip(); }

// left is negative, so width + left - right subtracts both edge thicknesses: a 300-wide window
// with 4-pixel sides has a 292-wide client. The result is clamped at zero.
QSize SkinWindow::ClientSize() const {
  return QSize(std::max(0, width() + frame_.left - frame_.right), std::max(0, height() + frame_.top - frame_.bottom));
}

// Inverse of ClientSize, without its clamp: a 292 client gives a 300-wide window when the sides
// are 4 pixels.
void SkinWindow::SetClientSize(int w, int h) { resize(w - frame_.left + frame_.right, h - frame_.top + frame_.bottom); }

// Layout runs first so WidgetRect has actual rectangles. children_ matches the widget count so a
// control id equals its widget index; slots stay null for WF_DONTCREATE widgets and for types
// CreateChildControl does not build.
void SkinWindow::CreateChildControls() {
  LayoutWidgets();
  children_.assign(widgets_.size(), nullptr);
  for (int i = 0; i < static_cast<int>(widgets_.size()); ++i) {
    const SkinWidget& w = widgets_[i];
    if (w.Has(WF_DONTCREATE)) continue;
    QWidget* child = MakeChild(i, w);
    if (child == nullptr) continue;
    children_[i] = child;
    child->setGeometry(WidgetRect(i));
    child->setVisible(w.visible);
  }
}

// List boxes, and edits that pass Enter up to the parent, get this window as event filter. For
// scroll areas the filter also goes on the viewport, where mouse events arrive, and viewport
// tracking keeps hover and tooltip state current over the child.
QWidget* SkinWindow::MakeChild(int index, const SkinWidget& w) {
  QWidget* child = CreateChildControl(this, index, w);
  if (child == nullptr) return nullptr;
  const bool watchMoves =
      w.type == WT_LISTBOX || (w.type == WT_EDIT && (w.Has(WF_PARENTCR) || w.Has(WF_PARENTLF)));
  if (watchMoves) {
    child->installEventFilter(this);
    if (auto* area = qobject_cast<QAbstractScrollArea*>(child)) {
      area->viewport()->installEventFilter(this);
      area->viewport()->setMouseTracking(true);
    }
  }
  return child;
}

// Widgets are laid out in the client size. Existing children are then moved to their new rects,
// except drop-down trees, which keep their geometry. AfterLayout runs last so subclasses see final
// rects. resizeEvent calls this on every size change.
void SkinWindow::LayoutWidgets() {
  const QSize client = ClientSize();
  ::LayoutWidgets(widgets_, client.width(), client.height(), frame_);
  for (int i = 0; i < static_cast<int>(children_.size()); ++i) {
    QWidget* child = children_[i];
    if (child == nullptr || widgets_[i].type == WT_DROPTREE) continue;
    child->setGeometry(WidgetRect(i));
  }
  AfterLayout();
}

// Returns null for an id out of range, a slot with no control, or a control already destroyed,
// since QPointer clears itself.
QWidget* SkinWindow::Child(int id) const {
  return id >= 0 && id < static_cast<int>(children_.size()) ? children_[id].data() : nullptr;
}

// Client rect shifted by ClientOrigin. The test's close button at (-40, 5) in a 300-wide window
// comes out at (260, 5). An index out of range gives an empty QRect.
QRect SkinWindow::WidgetRect(int index) const {
  if (index < 0 || index >= static_cast<int>(widgets_.size())) return QRect();
  return ToQRect(widgets_[index].actual).translated(ClientOrigin());
}

// DeliverOwnCommand returning true stops everything. Radio groups change before the procedure
// runs, so OnCommand sees the new check states. The procedure's return value is ignored.
void SkinWindow::DeliverCommand(int id, int code, QWidget* source) {
  if (DeliverOwnCommand(id)) return;
  if (radioGroups_) ApplyRadioGroup(widgets_, id, *this);
  if (procedure_ != nullptr) procedure_->OnCommand(*this, id, code, source);
}

// Delivered by a zero-delay timer owned by this window, so the call is dropped if the window is
// destroyed first, and the procedure runs after the current event handler returns. The QPointer
// makes source null if it is deleted while the command waits.
void SkinWindow::PostCommandLater(int id, int code, QWidget* source) {
  QPointer<QWidget> from(source);
  QTimer::singleShot(0, this, [this, id, code, from] { DeliverCommand(id, code, from.data()); });
}

// ended_ is set even without a handler, so only the first result counts and closeEvent stops
// diverting closes.
void SkinWindow::EndWith(int result) {
  if (ended_) return;
  ended_ = true;
  if (endHandler_) endHandler_(result);
}

// The one-pixel margin also repaints WF_OUTLINE lines, which lie just outside the widget rect.
void SkinWindow::RedrawWidget(int index) {
  if (index < 0 || index >= static_cast<int>(widgets_.size())) return;
  update(WidgetRect(index).adjusted(-1, -1, 1, 1));
}

// Moves the window so the client point (originX, originY) sits under the last global mouse
// position. In the test, a press at (150,185) and a move to (180,195) shift the window by (30,10).
// lastGlobal_ is updated by each mouse handler before the input routines run.
void SkinWindow::DragWindow(int originX, int originY) {
  move(lastGlobal_ - QPoint(originX, originY) - ClientOrigin());
}

// Deletion waits for the event loop, but the pointer is cleared at once, so ShownTooltip reports
// null immediately.
void SkinWindow::RemoveTooltip() {
  if (tooltip_ != nullptr) tooltip_->deleteLater();
  tooltip_ = nullptr;
}

void SkinWindow::ShowTooltipText(const std::string& text) { tooltip_ = ShowTooltip(this, text); }

// True when this widget's window is active, or when the focus widget is this window or one of its
// descendants.
bool SkinWindow::HasKeyboardFocusWithin() const {
  const QWidget* focus = QApplication::focusWidget();
  return isActiveWindow() || (focus != nullptr && (focus == this || isAncestorOf(focus)));
}

void SkinWindow::RequestTooltip(int x, int y) {
  if (procedure_ != nullptr) procedure_->OnTooltipRequest(*this, x, y);
}

void SkinWindow::OnTooltipTimer() { WidgetTooltipTimer(widgets_, input_, *this); }

// The whole rect is filled first, as WA_OpaquePaintEvent requires. Client content is drawn
// translated to the client origin, with WT_BKGND bitmaps under everything. Widgets count as active
// in child windows or when the window is active. The frame comes after the client content, and the
// caption buttons are drawn last so they sit over the frame.
void SkinWindow::PaintWindow(QPainter& p) {
  p.fillRect(rect(), DialogBackground());
  p.save();
  p.translate(ClientOrigin());
  for (const SkinWidget& w : widgets_) {
    if (w.type == WT_BKGND && w.visible && w.faces[0]) {
      p.drawImage(QPoint(w.actual.left, w.actual.top), ToQImage(*w.faces[0]));
    }
  }
  PaintWidgets(p, widgets_, input_, kind_ == SkinWindowKind::kChild || isActiveWindow());
  PaintExtra(p);
  if (procedure_ != nullptr) procedure_->OnPaint(*this, p);
  p.restore();
  // Only framed windows have frame pieces to draw.
  if (kind_ == SkinWindowKind::kFramed) {
    // The frame never paints over the client area.
    p.save();
    p.setClipRegion(QRegion(rect()) - QRegion(QRect(ClientOrigin(), ClientSize())));
    PaintSkinFrame(p, size());
    p.restore();
  }
  p.save();
  p.translate(ClientOrigin());
  PaintCaptionButtons(p, widgets_, input_);
  p.restore();
}

void SkinWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  PaintWindow(p);
}

// The mask depends on the new size, so it is applied after the layout.
void SkinWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayoutWidgets();
  ApplyMask();
}

// Only framed windows take a mask. An empty region leaves the current mask unchanged.
void SkinWindow::ApplyMask() {
  if (kind_ == SkinWindowKind::kFramed) {
    const QRegion region = SkinFrameRegion(size());
    if (!region.isEmpty()) setMask(region);
  }
}

// lastGlobal_ is stored before anything else because DragWindow reads it from within the input
// routines. Middle and other buttons reach no widget but still update it.
void SkinWindow::mousePressEvent(QMouseEvent* event) {
  lastGlobal_ = event->globalPosition().toPoint();
  const QPoint c = event->position().toPoint() - ClientOrigin();
  if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton) {
    WidgetMousePress(widgets_, input_, *this, c.x(), c.y());
  }
}

// A double click comes in place of a second press, so it is handled as one and fast clicks are not
// lost.
void SkinWindow::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

// A subclass can take the move first, such as a thumb drag; false marks the move as coming from
// this window itself.
void SkinWindow::mouseMoveEvent(QMouseEvent* event) {
  lastGlobal_ = event->globalPosition().toPoint();
  const QPoint c = event->position().toPoint() - ClientOrigin();
  if (InterceptMouseMove(c.x(), c.y(), event->modifiers())) return;
  WidgetMouseMove(widgets_, input_, *this, c.x(), c.y(), false);
}

// The release needs no position; the button alone tells the routine which command set applies.
void SkinWindow::mouseReleaseEvent(QMouseEvent* event) {
  lastGlobal_ = event->globalPosition().toPoint();
  if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton) {
    WidgetMouseRelease(widgets_, input_, *this,
                       event->button() == Qt::RightButton ? MouseButton::kRight : MouseButton::kLeft);
  }
}

void SkinWindow::leaveEvent(QEvent*) {
  // While a button is held the mouse belongs to this window; the release
  // still fires the command even off the window.
  if (captured_ || QApplication::mouseButtons() != Qt::NoButton) return;
  WidgetMouseLeave(widgets_, input_, *this);
}

// Frame-bitmap widgets choose faces by activation, so they are repainted when it changes. The base
// call keeps Qt's own handling.
void SkinWindow::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ActivationChange) {
    for (int i = 0; i < static_cast<int>(widgets_.size()); ++i) {
      if (widgets_[i].type == WT_FRAMEBMP) RedrawWidget(i);
    }
  }
  QWidget::changeEvent(event);
}

// ch is the first UTF-16 unit of the key text, or 0 for keys without text. A nonzero return from
// OnKey consumes the key; otherwise the base class passes it on to the parent.
void SkinWindow::keyPressEvent(QKeyEvent* event) {
  const QString text = event->text();
  const int ch = text.isEmpty() ? 0 : text.at(0).unicode();
  if (procedure_ != nullptr && procedure_->OnKey(*this, event->key(), ch) != 0) return;
  QWidget::keyPressEvent(event);
}

// A nonzero OnClose vetoes the close. While a dialog's end handler is set and has not run, a close
// becomes EndWith(0) and the window stays open. Once ended_ is true, later closes go through.
void SkinWindow::closeEvent(QCloseEvent* event) {
  if (procedure_ != nullptr && procedure_->OnClose(*this) != 0) {
    event->ignore();
    return;
  }
  if (endHandler_ && !ended_) {
    event->ignore();
    EndWith(0);
    return;
  }
  QWidget::closeEvent(event);
}

// Linear search over the children and their scroll viewports; -1 for any other object.
int SkinWindow::ChildIndex(QObject* watched) const {
  for (int i = 0; i < static_cast<int>(children_.size()); ++i) {
    QWidget* child = children_[i];
    if (child == nullptr) continue;
    if (watched == child) return i;
    if (auto* area = qobject_cast<QAbstractScrollArea*>(child); area != nullptr && watched == area->viewport()) {
      return i;
    }
  }
  return -1;
}

// ChildIndex only matches child widgets and their viewports, so the cast to QWidget holds for any
// object that gets past the index check.
bool SkinWindow::eventFilter(QObject* watched, QEvent* event) {
  const int index = ChildIndex(watched);
  if (index < 0) return QWidget::eventFilter(watched, event);
  const SkinWidget& w = widgets_[index];
  auto* watchedWidget = static_cast<QWidget*>(watched);
  switch (event->type()) {
    case QEvent::KeyPress: {
      auto* key = static_cast<QKeyEvent*>(event);
      const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
      // parentcr hands up every Enter, as '\r', or as '\n' when Ctrl is held. parentlf hands up
      // only Ctrl+Enter, as '\n'; a plain Enter reaches the edit. A handed-up key is consumed even
      // without a procedure.
      if (!enter || w.type != WT_EDIT) break;
      const bool lineFeed = (key->modifiers() & Qt::ControlModifier) != 0;
      if (w.Has(WF_PARENTCR) || (w.Has(WF_PARENTLF) && lineFeed)) {
        if (procedure_ != nullptr) procedure_->OnChar(*this, lineFeed ? '\n' : '\r');
        return true;
      }
      break;
    }
    case QEvent::MouseMove: {
      auto* move = static_cast<QMouseEvent*>(event);
      // The position is mapped from the child into client coordinates; true marks the move as
      // coming from a child. The event is not consumed.
      const QPoint c = watchedWidget->mapTo(this, move->position().toPoint()) - ClientOrigin();
      WidgetMouseMove(widgets_, input_, *this, c.x(), c.y(), true);
      break;
    }
    case QEvent::MouseButtonPress: {
      auto* press = static_cast<QMouseEvent*>(event);
      if (w.type != WT_LISTBOX || press->button() != Qt::RightButton) break;
      auto* list = qobject_cast<QListWidget*>(children_[index].data());
      if (list != nullptr) {
        // mapFrom works whether the event came to the list itself or to its viewport.
        if (QListWidgetItem* item = list->itemAt(list->viewport()->mapFrom(watchedWidget, press->position().toPoint()))) {
          list->setCurrentItem(item);
        }
      }
      const QPoint c = watchedWidget->mapTo(this, press->position().toPoint()) - ClientOrigin();
      if (procedure_ != nullptr) procedure_->OnChildRightButton(*this, index, c, false);
      // Consumed, so the list does not also handle the right press itself.
      return true;
    }
    case QEvent::MouseButtonRelease: {
      auto* release = static_cast<QMouseEvent*>(event);
      if (w.type != WT_LISTBOX || release->button() != Qt::RightButton) break;
      const QPoint c = watchedWidget->mapTo(this, release->position().toPoint()) - ClientOrigin();
      if (procedure_ != nullptr) procedure_->OnChildRightButton(*this, index, c, true);
      return true;
    }
    case QEvent::Leave:
      // Leaving a list clears hover state, since its moves came through this filter.
      if (w.type == WT_LISTBOX) WidgetMouseLeave(widgets_, input_, *this);
      break;
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

// Works only because SkinWindow alone sets the mark property.
SkinWindow* AsSkinWindow(QWidget* widget) {
  if (widget == nullptr || !widget->property(kSkinWindowMark).toBool()) return nullptr;
  return static_cast<SkinWindow*>(widget);
}

// BitmapRegion gives right and bottom as end coordinates, so a run from left 2 to right 5 becomes
// a QRect 3 pixels wide.
QRegion BitmapMask(const BmpImage& image) {
  QRegion region;
  for (const RegionRect& r : BitmapRegion(image)) region += QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
  return region;
}

// Returns -1 for a null window or an empty bitmap. The window is resized even when the region is
// empty, and that case still returns 0 with the mask unchanged.
int ShapeWindow(QWidget* window, const BmpImage& bitmap) {
  if (window == nullptr || bitmap.empty()) return -1;
  window->resize(bitmap.width, bitmap.height);
  const QRegion region = BitmapMask(bitmap);
  if (!region.isEmpty()) window->setMask(region);
  return 0;
}

// Changes only WF_CHECKED; other radio buttons of a group are not cleared here.
int SetWidgetChecked(SkinWindow* window, int id, bool checked) {
  if (window == nullptr || id < 0 || id >= static_cast<int>(window->Widgets().size())) return -1;
  SkinWidget& w = window->Widgets()[id];
  w.flags = checked ? (w.flags | WF_CHECKED) : (w.flags & ~WF_CHECKED);
  window->RedrawWidget(id);
  return 0;
}

bool IsWidgetChecked(const SkinWindow* window, int id) {
  if (window == nullptr || id < 0 || id >= static_cast<int>(window->Widgets().size())) return false;
  return window->Widgets()[id].Has(WF_CHECKED);
}

// Only the painted text changes; a child control made for this widget is not updated.
int SetWidgetText(SkinWindow* window, int index, const char* text) {
  if (window == nullptr || index < 0 || index >= static_cast<int>(window->Widgets().size())) return -1;
  window->Widgets()[index].text = text != nullptr ? std::string(text) : std::string();
  window->RedrawWidget(index);
  return 0;
}

// The visible flag is set in both cases so the paint passes skip the widget; a child control is
// shown or hidden directly instead of being repainted.
int ShowWidget(SkinWindow* window, int id, bool shown) {
  if (window == nullptr || id < 0 || id >= static_cast<int>(window->Widgets().size())) return -1;
  window->Widgets()[id].visible = shown;
  if (QWidget* child = window->Child(id)) {
    child->setVisible(shown);
  } else {
    window->RedrawWidget(id);
  }
  return 0;
}

int SetWidgetLevel(SkinWindow* window, int id, int level, int marker) {
  if (window == nullptr || id < 0 || id >= static_cast<int>(window->Widgets().size())) return -1;
  SkinWidget& w = window->Widgets()[id];
  // Both values are held to 0..kBarLevelMax; the test sets 99999 and reads back 10000.
  w.value = std::clamp(level, 0, kBarLevelMax);
  w.marker = std::clamp(marker, 0, kBarLevelMax);
  window->RedrawWidget(id);
  return 0;
}
