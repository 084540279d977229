/*
 * Builds and drives the small borderless closed-mode window. Everything it shows comes from the
 * ClosedPhoneView callbacks; an empty callback reads as false or as blank text. Refresh sets the
 * four lights from those callbacks, and OnPaint fetches the display and state texts at each paint.
 * The power key and closing the window both go to the hide callback, and the power-menu key goes
 * to powerMenu.
 */
#include "app/windows/closed_phone_window.h"

#include <QPainter>

#include "skin/string_table.h"
#include "skin/toolkit/skin_paint.h"

namespace {
QString FromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
}  // namespace

ClosedPhoneWindow::ClosedPhoneWindow(ClosedPhoneView view) : view_(std::move(view)) {
  // This object is the window's skin procedure, so commands, painting and close requests reach the
  // private overrides below.
  window_ = std::make_unique<SkinWindow>(SECTION_CLOSEDMAIN, SkinWindowKind::kBorderless,
                                         static_cast<SkinProcedure*>(this));
  window_->setObjectName(QStringLiteral("ClosedPhone"));
  window_->setWindowTitle(QStringLiteral("Kor-vo"));
  const SkinWidgets& w = window_->Widgets();
  // The window is shaped from the background only when widget 0 is a background with a face
  // present; this happens before the child controls are created.
  if (!w.empty() && w[0].type == WT_BKGND && w[0].faces[0]) ShapeWindow(window_.get(), *w[0].faces[0]);
  window_->CreateChildControls();
  window_->move(20, 20);
  // Runs once here so the lights match the state before the window is first shown.
  Refresh();
}

ClosedPhoneWindow::~ClosedPhoneWindow() = default;

void ClosedPhoneWindow::Refresh() {
  // Ids past the skin's widget list are skipped, and a widget already in the wanted state is left
  // alone, so repeated calls do no needless showing or hiding.
  auto show = [this](int id, bool on) {
    if (id < static_cast<int>(window_->Widgets().size()) && window_->Widgets()[id].visible != on) {
      ShowWidget(window_.get(), id, on);
    }
  };
  // An empty online callback counts as offline, so the offline light is shown.
  const bool online = view_.online && view_.online();
  show(CLOSEDMAIN_ONLINELED, online);
  show(CLOSEDMAIN_OFFLINELED, !online);
  show(CLOSEDMAIN_ACTIVELED, view_.inCall && view_.inCall());
  show(CLOSEDMAIN_MISSEDCALLS, view_.missedCall && view_.missedCall());
  window_->update();
}

int ClosedPhoneWindow::OnCommand(SkinWindow&, int id, int, QWidget*) {
  switch (id) {
    case CLOSEDMAIN_POWER:
      if (view_.hide) view_.hide();
      // 1 for the two keys handled here; any other id returns 0.
      return 1;
    case CLOSEDMAIN_POWERMENU:
      if (view_.powerMenu) view_.powerMenu();
      return 1;
    default:
      return 0;
  }
}

void ClosedPhoneWindow::OnPaint(SkinWindow& window, QPainter& p) {
  const SkinWidgets& w = window.Widgets();
  // A skin with no display widget gets no text.
  if (static_cast<int>(w.size()) <= CLOSEDMAIN_DISPLAY) return;
  const QRect display = ToQRect(w[CLOSEDMAIN_DISPLAY].actual).translated(-window.ClientOrigin());
  const std::string main = view_.displayText ? view_.displayText() : std::string();
  const std::string state = view_.stateText ? view_.stateText() : std::string();
  p.setPen(SectionColor(SECTION_MAIN, MAIN_TEXTCOLOR, QColor(159, 232, 255)));
  p.setFont(SectionFont(SECTION_MAIN, MAIN_MEDIUMFONT));
  // The display is split into two halves: the first line of the display text goes on top in the
  // medium font, and the state text goes below in the small font and a dimmer colour.
  const QRect top(display.left(), display.top(), display.width(), display.height() / 2);
  const QRect bottom(display.left(), display.top() + display.height() / 2, display.width(), display.height() / 2);
  // find returns npos when there is no newline, and substr then keeps the whole text.
  DrawSkinText(p, top, FromUtf8(main.substr(0, main.find('\n'))), Qt::AlignVCenter | Qt::AlignLeft, RightToLeftMode());
  p.setPen(QColor(110, 170, 200));
  p.setFont(SectionFont(SECTION_MAIN, MAIN_SMALLFONT));
  DrawSkinText(p, bottom, FromUtf8(state), Qt::AlignVCenter | Qt::AlignLeft, RightToLeftMode());
}

int ClosedPhoneWindow::OnClose(SkinWindow&) {
  if (view_.hide) view_.hide();
  return 1;
}
