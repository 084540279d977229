#pragma once
// Mouse handling of skinned windows: hover, press, capture, release,
// dragging of borderless windows, checkboxes, radio groups and the tooltip
// timer. The rules work on the window's widget copy; everything they make
// happen on screen goes through WidgetInputHost, which the window supplies.

#include <string>

#include "skin/toolkit/widget_types.h"

inline constexpr int kTooltipNone = -1;
inline constexpr int kTooltipFromWindow = -2;  // the window supplies the text itself
inline constexpr int kTooltipDelayMs = 1000;

struct WidgetInputState {
  int hover = -1;
  bool pressed = false;
  bool dragging = false;
  int dragX = 0;  // client coordinates of the click that started the drag
  int dragY = 0;
  bool tracking = false;
  int tooltipWidget = kTooltipNone;
  int tooltipX = 0;
  int tooltipY = 0;
};

class WidgetInputHost {
 public:
  virtual void PostCommand(int id) = 0;
  virtual void RedrawWidget(int index) = 0;
  virtual void SetMouseCapture(bool on) = 0;
  // Move the window so that the client point (originX, originY) stays under
  // the cursor.
  virtual void DragWindow(int originX, int originY) = 0;
  virtual bool IsChildWindow() const = 0;
  virtual void StartTooltipTimer() = 0;
  virtual void StopTooltipTimer() = 0;
  virtual void RemoveTooltip() = 0;
  virtual void ShowTooltipText(const std::string& text) = 0;
  virtual bool HasKeyboardFocusWithin() const = 0;
  // The window's own tooltip for a point (a list row, for example).
  virtual void RequestTooltip(int x, int y) = 0;
  virtual void RequestMouseLeave() = 0;

 protected:
  ~WidgetInputHost() = default;
};

enum class MouseButton { kLeft, kRight };

void WidgetMousePress(SkinWidgets& widgets, WidgetInputState& state, WidgetInputHost& host, int x, int y);
// fromChild: the move was reported by a child control (position already in
// this window's client coordinates).
void WidgetMouseMove(SkinWidgets& widgets, WidgetInputState& state, WidgetInputHost& host, int x, int y,
                     bool fromChild);
void WidgetMouseRelease(SkinWidgets& widgets, WidgetInputState& state, WidgetInputHost& host, MouseButton button);
void WidgetTooltipTimer(SkinWidgets& widgets, WidgetInputState& state, WidgetInputHost& host);
void WidgetMouseLeave(SkinWidgets& widgets, WidgetInputState& state, WidgetInputHost& host);

// A radio button's command arrived: the run of adjacent radio buttons around
// it is unchecked and the clicked one checked. Returns false when the widget
// is not a radio button.
bool ApplyRadioGroup(SkinWidgets& widgets, int index, WidgetInputHost& host);

// The index of the widget with that control id, or -1.
inline int WidgetIndexForId(const SkinWidgets& widgets, int id) {
  return id >= 0 && id < static_cast<int>(widgets.size()) ? id : -1;
}
