/*
 * Applies mouse events to a window's widget copy. A press picks the first eligible widget in
 * vector order; a move updates the tooltip and then either drags the window or updates the hover;
 * a release toggles checkboxes and posts the command. WidgetInputState carries hover, press, drag
 * and tooltip state between these calls. Every visible effect, such as a redraw, capture, command,
 * tooltip or window movement, goes through the host. A press on empty space of a top-level window
 * starts a drag that each move continues until a release clears it.
 */
#include "skin/toolkit/widget_input.h"

#include "skin/toolkit/widget_layout.h"

namespace {

bool TakesPressAsBitmap(const SkinWidget& w, int x, int y) {
  // Only named bitmaps react; unnamed decoration bitmaps let the press fall through to later
  // widgets or to dragging.
  return w.type == WT_BMP && !w.Has(WF_UNNAMED) && w.Active() && RectContains(w.actual, x, y);
}

bool TakesPressAsButton(const SkinWidget& w, int x, int y) {
  // A disabled button still takes the press when it is flagged to react while hidden.
  const bool enabled = !w.Has(WF_DISABLED) || w.Has(WF_ACTIVEWHILEHIDDEN);
  return w.type == WT_BTN && w.Active() && enabled && RectContains(w.actual, x, y);
}

int ButtonUnder(const SkinWidgets& widgets, int x, int y) {
  for (int i = 0; i < static_cast<int>(widgets.size()); ++i) {
    const SkinWidget& w = widgets[i];
    // Disabled state is not checked here, so hover can land on any active button under the cursor;
    // on overlap the first match in vector order wins.
    if (w.type == WT_BTN && w.Active() && RectContains(w.actual, x, y)) return i;
  }
  return -1;
}

int TooltipWidgetUnder(const SkinWidgets& widgets, int x, int y) {
  for (int i = 0; i < static_cast<int>(widgets.size()); ++i) {
    const SkinWidget& w = widgets[i];
    if (!w.tooltip.empty() && w.Active() && RectContains(w.actual, x, y)) return i;
  }
  return -1;
}

void UpdateTooltip(const SkinWidgets& widgets, WidgetInputState& state, WidgetInputHost& host, int x, int y,
                   bool fromChild) {
  // A repeated report at the recorded point leaves the pending timer running.
  if (x == state.tooltipX && y == state.tooltipY) return;
  host.RemoveTooltip();
  const int index = TooltipWidgetUnder(widgets, x, y);
  if (index >= 0 || fromChild) {
    state.tooltipX = x;
    state.tooltipY = y;
    // A child's report with no tooltip widget under it hands the text over to the window when the
    // timer fires.
    state.tooltipWidget = index >= 0 ? index : kTooltipFromWindow;
    host.StartTooltipTimer();
    host.RequestMouseLeave();
    state.tracking = true;
    return;
  }
  host.StopTooltipTimer();
  state.tooltipWidget = kTooltipNone;
}

void UpdateHover(const SkinWidgets& widgets, WidgetInputState& state, WidgetInputHost& host, int x, int y) {
  // While a button is held, hover stays on it even after the cursor leaves it, so the release
  // still goes to that button.
  if (state.pressed) return;
  const int index = ButtonUnder(widgets, x, y);
  if (index >= 0) {
    if (index != state.hover) {
      if (state.hover >= 0) host.RedrawWidget(state.hover);
      state.hover = index;
      host.RedrawWidget(index);
    }
    // A mouse-leave notice is requested so that WidgetMouseLeave can clear the hover when the
    // cursor exits the window.
    host.RequestMouseLeave();
    state.tracking = true;
    return;
  }
  if (state.hover >= 0) {
    const int old = state.hover;
    state.hover = -1;
    host.RedrawWidget(old);
    host.SetMouseCapture(false);
  }
}

}  // namespace

void WidgetMousePress(SkinWidgets& widgets, WidgetInputState& state, WidgetInputHost& host, int x, int y) {
  for (int i = 0; i < static_cast<int>(widgets.size()); ++i) {
    SkinWidget& w = widgets[i];
    if (TakesPressAsBitmap(w, x, y)) {
      host.PostCommand(i);
      return;
    }
    if (TakesPressAsButton(w, x, y)) {
      const int old = state.hover;
      state.hover = i;
      state.pressed = true;
      if (old >= 0 && old != i) host.RedrawWidget(old);
      host.RedrawWidget(i);
      // An early-notify button posts its command now and takes no capture; its release then posts
      // nothing.
      if (w.Has(WF_EARLYNOTIFY)) {
        host.PostCommand(i);
      } else {
        host.SetMouseCapture(true);
      }
      return;
    }
  }
  // Child windows never drag, so a press there that hits no widget is ignored.
  if (!host.IsChildWindow()) {
    host.SetMouseCapture(true);
    state.dragging = true;
    state.dragX = x;
    state.dragY = y;
  }
}

void WidgetMouseMove(SkinWidgets& widgets, WidgetInputState& state, WidgetInputHost& host, int x, int y,
                     bool fromChild) {
  UpdateTooltip(widgets, state, host, x, y, fromChild);
  if (state.dragging) {
    host.DragWindow(state.dragX, state.dragY);
    return;
  }
  UpdateHover(widgets, state, host, x, y);
}

void WidgetMouseRelease(SkinWidgets& widgets, WidgetInputState& state, WidgetInputHost& host, MouseButton button) {
  // A hover index outside the vector, such as -1, only resets the state and drops capture.
  if (state.hover < 0 || state.hover >= static_cast<int>(widgets.size())) {
    state.hover = -1;
    state.dragging = false;
    state.pressed = false;
    host.SetMouseCapture(false);
    return;
  }
  const int index = state.hover;
  SkinWidget& w = widgets[index];
  // The checked bit is flipped before the redraw so the redraw shows the new face.
  if (w.Has(WF_CHECKBOX)) w.flags ^= WF_CHECKED;
  const bool wasPressed = state.pressed;
  state.hover = -1;
  state.pressed = false;
  state.dragging = false;
  host.RedrawWidget(index);
  if (wasPressed && !w.Has(WF_EARLYNOTIFY)) {
    // A right release sends the button's rclickId instead of its index.
    host.PostCommand(button == MouseButton::kRight ? w.rclickId : index);
  }
  host.SetMouseCapture(false);
}

void WidgetTooltipTimer(SkinWidgets& widgets, WidgetInputState& state, WidgetInputHost& host) {
  host.RemoveTooltip();
  host.StopTooltipTimer();
  if (state.tooltipWidget == kTooltipFromWindow) {
    host.RequestTooltip(state.tooltipX, state.tooltipY);
    return;
  }
  if (state.tooltipWidget < 0 || state.tooltipWidget >= static_cast<int>(widgets.size())) return;
  const SkinWidget& w = widgets[state.tooltipWidget];
  // The widget's tooltip appears only while keyboard focus is inside the window.
  if (!w.tooltip.empty() && host.HasKeyboardFocusWithin()) host.ShowTooltipText(w.tooltip);
}

void WidgetMouseLeave(SkinWidgets& /*widgets*/, WidgetInputState& state, WidgetInputHost& host) {
  if (state.hover >= 0) {
    const int old = state.hover;
    state.hover = -1;
    host.RedrawWidget(old);
    host.SetMouseCapture(false);
  }
  state.pressed = false;
  host.StopTooltipTimer();
  host.RemoveTooltip();
  state.tracking = false;
}

bool ApplyRadioGroup(SkinWidgets& widgets, int index, WidgetInputHost& host) {
  const int count = static_cast<int>(widgets.size());
  auto isRadio = [&](int i) { return widgets[i].type == WT_BTN && widgets[i].Has(WF_RADIO); };
  if (index < 0 || index >= count || !isRadio(index)) return false;
  int first = index;
  while (first > 0 && isRadio(first - 1)) --first;
  int last = index;
  while (last + 1 < count && isRadio(last + 1)) ++last;
  for (int i = first; i <= last; ++i) {
    const bool want = i == index;
    if (widgets[i].Has(WF_CHECKED) != want) {
      widgets[i].flags = want ? (widgets[i].flags | WF_CHECKED) : (widgets[i].flags & ~WF_CHECKED);
      host.RedrawWidget(i);
    }
  }
  return true;
}
