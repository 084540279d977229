/*
 * Connects skin windows to Qt. JoinScroller ties a skin scroller to a scroll area's vertical bar
 * in both directions, MakeSectionWindow builds a section's framed window sized from its skin, and
 * the two size helpers restore and save the user's window size through Settings.
 */
#include "app/windows/chat_window_controls.h"

#include <QAbstractScrollArea>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>

#include "app/settings.h"
#include "app/windows/event_texts.h"
#include "skin/toolkit/scroll_math.h"
#include "skin/toolkit/scroller.h"
#include "skin/widget_def.h"

namespace {
constexpr int kScrollerRange = 10000;  // a scroller's positions
}

void JoinScroller(SkinWindow& window, int scrollerId, QAbstractScrollArea* area) {
  // The scroller id must index the window's widget definitions and name a vertical scroller;
  // otherwise nothing is joined.
  if (area == nullptr || scrollerId >= static_cast<int>(window.Widgets().size())) return;
  if (window.Widgets()[scrollerId].type != WT_VSCROLLER) return;
  auto* scroller = static_cast<SkinScroller*>(window.Child(scrollerId));
  if (scroller == nullptr) return;
  QScrollBar* bar = area->verticalScrollBar();
  // Line codes step the bar. Any other code maps the scroller position from 0..kScrollerRange onto
  // the bar: position 5000 with a bar maximum of 300 gives 150. The product is taken in long long
  // so it cannot overflow int.
  scroller->SetScrollHandler([bar](int code, int position) {
    if (code == kScrollLineUp) {
      bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    } else if (code == kScrollLineDown) {
      bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    } else if (bar->maximum() > 0) {
      bar->setValue(static_cast<int>(static_cast<long long>(position) * bar->maximum() / kScrollerRange));
    }
  });
  // Maps back the other way. It runs on both value and range changes, so the thumb also moves when
  // the content grows; an empty range puts the scroller at 0.
  auto follow = [bar, scroller] {
    const int max = bar->maximum();
    scroller->SetPosition(max > 0 ? static_cast<int>(static_cast<long long>(bar->value()) * kScrollerRange / max) : 0);
  };
  QObject::connect(bar, &QScrollBar::valueChanged, scroller, follow);
  QObject::connect(bar, &QScrollBar::rangeChanged, scroller, follow);
}

std::unique_ptr<SkinWindow> MakeSectionWindow(int section, SkinProcedure* procedure, int titlePosition) {
  auto window = std::make_unique<SkinWindow>(section, SkinWindowKind::kFramed, procedure);
  window->setWindowTitle(QtText(TableUtf8(titlePosition)));
  // Control 0 of the section gives the window size when it is a rectangle with positive size;
  // otherwise the window is 400 by 320.
  const WidgetDef* size = FindControlWidget(section, 0);
  int width = 400, height = 320;
  if (size != nullptr && size->type == WT_RECT && size->width > 0 && size->height > 0) {
    width = size->width;
    height = size->height;
  }
  window->SetWindowSize(width, height);
  window->CreateChildControls();
  return window;
}

void RestoreSectionWindowSize(SkinWindow& window, const Settings* settings, const char* name) {
  if (settings == nullptr) return;
  WindowSize size{window.width(), window.height()};
  // Only a result of 1 applies the stored size; otherwise the window keeps its skin size.
  if (RestoreWindowSize(*settings, name, &size) == 1) window.SetWindowSize(size.width, size.height);
}

void KeepSectionWindowSize(const SkinWindow& window, Settings* settings, const char* name) {
  // The size of a minimized window is not saved.
  if (settings == nullptr || window.isMinimized()) return;
  SaveWindowSize(*settings, name, WindowSize{window.width(), window.height()});
}
