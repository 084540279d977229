#pragma once
// A skinned window: a QWidget drawn from one section of the skin's widget
// table. The QWidget covers the whole window, frame included; the client
// area starts at ClientOrigin(). Widget rectangles are in client
// coordinates, so widgets placed in the frame or caption have negative
// coordinates and are painted there.
//
// The application's window code supplies a SkinProcedure: it receives the
// commands of the window's controls (a click on control N arrives as command
// N) and the few other notifications the toolkit passes on.

#include <QPointer>
#include <QRegion>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "skin/toolkit/widget_input.h"
#include "skin/toolkit/widget_layout.h"
#include "skin/toolkit/widget_types.h"

class QPainter;
class SkinWindow;

class SkinProcedure {
 public:
  // Hooks return nonzero when they handled the event.
  virtual int OnInitDialog(SkinWindow&, std::intptr_t /*parameter*/) { return 0; }
  virtual int OnCommand(SkinWindow&, int /*id*/, int /*code*/, QWidget* /*source*/) { return 0; }
  // Enter / Ctrl+Enter handed up by an edit field with parentcr or parentlf.
  virtual int OnChar(SkinWindow&, int /*ch*/) { return 0; }
  virtual int OnKey(SkinWindow&, int /*qtKey*/, int /*text*/) { return 0; }
  // A scroller child reports a scroll code (ScrollCode) and position.
  virtual int OnScroll(SkinWindow&, int /*code*/, int /*position*/, QWidget* /*scroller*/) { return 0; }
  // The mouse rested over a child control that has no tooltip of its own.
  virtual int OnTooltipRequest(SkinWindow&, int /*x*/, int /*y*/) { return 0; }
  // A right button press on a list child (after it selected the row), and
  // the release that follows it (released true).
  virtual int OnChildRightButton(SkinWindow&, int /*childId*/, QPoint /*clientPos*/, bool /*released*/) { return 0; }
  // Owner-drawn items of lists and drop-downs, and a drop-down tree's
  // chosen item (item is the selected index).
  virtual int OnDrawItem(SkinWindow&, int /*controlId*/, int /*item*/, QPainter&, const QRect&) { return 0; }
  // Paints the window's own contents after the widgets.
  virtual void OnPaint(SkinWindow&, QPainter&) {}
  virtual int OnClose(SkinWindow&) { return 0; }

 protected:
  ~SkinProcedure() = default;
};

enum class SkinWindowKind {
  kBorderless,  // top-level, shaped by its body; dragged by its empty area
  kFramed,      // top-level with the skin's frame pieces around the client
  kChild,       // a control inside another window
};

class SkinWindow : public QWidget, public WidgetInputHost {
 public:
  SkinWindow(int section, SkinWindowKind kind, SkinProcedure* procedure, QWidget* parent = nullptr);
  ~SkinWindow() override;

  int Section() const { return section_; }
  SkinWindowKind Kind() const { return kind_; }
  SkinWidgets& Widgets() { return widgets_; }
  const SkinWidgets& Widgets() const { return widgets_; }
  WidgetInputState& InputState() { return input_; }
  SkinProcedure* Procedure() const { return procedure_; }
  void SetProcedure(SkinProcedure* procedure) { procedure_ = procedure; }

  FrameOffsets Frame() const { return frame_; }
  QPoint ClientOrigin() const { return QPoint(-frame_.left, -frame_.top); }
  QSize ClientSize() const;
  // Resizes the window so its client area has this size.
  void SetClientSize(int width, int height);
  // Resizes the window to its outer (frame included) size.
  void SetWindowSize(int width, int height) { resize(width, height); }

  // Lays the widgets out and creates the child controls the section asks for.
  void CreateChildControls();
  void LayoutWidgets();
  // The child control of a widget (its control id is the widget index).
  QWidget* Child(int id) const;

  // A widget's actual rectangle in this QWidget's coordinates.
  QRect WidgetRect(int index) const;

  // Runs the command as if control `id` had been clicked.
  void DeliverCommand(int id, int code = 0, QWidget* source = nullptr);
  // Posts a command to be delivered from the event loop.
  void PostCommandLater(int id, int code = 0, QWidget* source = nullptr);

  // Dialog support: radio groups are kept by the toolkit in dialogs.
  void SetRadioGroups(bool on) { radioGroups_ = on; }
  // Called with the result when EndSkinnedDialog ends this window.
  void SetEndHandler(std::function<void(int)> handler) { endHandler_ = std::move(handler); }
  void EndWith(int result);
  bool Ended() const { return ended_; }

  // The tooltip timer (1000 ms, one shot); public so tests can fire it.
  void OnTooltipTimer();
  bool TooltipTimerActive() const { return tooltipTimer_.isActive(); }
  QWidget* ShownTooltip() const { return tooltip_; }

  // WidgetInputHost
  void PostCommand(int id) override { PostCommandLater(id); }
  void RedrawWidget(int index) override;
  void SetMouseCapture(bool on) override { captured_ = on; }
  void DragWindow(int originX, int originY) override;
  bool IsChildWindow() const override { return kind_ == SkinWindowKind::kChild; }
  void StartTooltipTimer() override { tooltipTimer_.start(); }
  void StopTooltipTimer() override { tooltipTimer_.stop(); }
  void RemoveTooltip() override;
  void ShowTooltipText(const std::string& text) override;
  bool HasKeyboardFocusWithin() const override;
  void RequestTooltip(int x, int y) override;
  void RequestMouseLeave() override {}

  // Paints everything of the window (background, widgets, frame and caption
  // buttons, the procedure's contents) onto a painter in window coordinates.
  void PaintWindow(QPainter& painter);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

  // Subclasses draw after the widgets (the drop-down tree's item).
  virtual void PaintExtra(QPainter&) {}
  // Subclasses react to sizing after the layout (the scroller's thumb).
  virtual void AfterLayout() {}
  // Subclasses may take mouse moves first (thumb drag); true when taken.
  virtual bool InterceptMouseMove(int /*clientX*/, int /*clientY*/, Qt::KeyboardModifiers) { return false; }
  virtual bool DeliverOwnCommand(int /*id*/) { return false; }

 private:
  QWidget* MakeChild(int index, const SkinWidget& w);
  void ApplyMask();
  int ChildIndex(QObject* child) const;

  int section_;
  SkinWindowKind kind_;
  SkinProcedure* procedure_;
  SkinWidgets widgets_;
  WidgetInputState input_;
  FrameOffsets frame_;
  std::vector<QPointer<QWidget>> children_;
  QTimer tooltipTimer_;
  QPointer<QWidget> tooltip_;
  QPoint lastGlobal_;
  bool captured_ = false;
  bool radioGroups_ = false;
  bool ended_ = false;
  std::function<void(int)> endHandler_;
};

// The SkinWindow behind a QWidget, or null (no RTTI: windows mark themselves).
SkinWindow* AsSkinWindow(QWidget* widget);

// Paints all widgets of a window in their three passes (texts; outlines and
// filled rectangles; bitmaps) onto a painter in client coordinates.
void PaintWidgets(QPainter& painter, const SkinWidgets& widgets, const WidgetInputState& input, bool active);
// Paints the buttons that lie outside the client area; the painter is in
// client coordinates (the frame lies at negative coordinates).
void PaintCaptionButtons(QPainter& painter, const SkinWidgets& widgets, const WidgetInputState& input);

// Frame thickness of a framed window, from the skin's FRAME edge pieces.
FrameOffsets SkinFrameOffsets();

// The region of a bitmap's non-white pixels.
QRegion BitmapMask(const BmpImage& image);
// Sizes a borderless window to a bitmap and cuts it to the bitmap's shape.
int ShapeWindow(QWidget* window, const BmpImage& bitmap);

int SetWidgetChecked(SkinWindow* window, int id, bool checked);
bool IsWidgetChecked(const SkinWindow* window, int id);
// Replaces a widget's text (a copy); null clears it.
int SetWidgetText(SkinWindow* window, int index, const char* text);
int ShowWidget(SkinWindow* window, int id, bool shown);
// Sets a bar's level (clamped to 0..10000) and marker and redraws it.
int SetWidgetLevel(SkinWindow* window, int id, int level, int marker = 0);
