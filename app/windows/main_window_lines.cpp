/*
 * Builds the rows of the in-call line list from call slots, and lays out, hit-tests and paints
 * those rows inside a given area. PartyLines turns each slot that carries voice or video into a
 * PartyLine with a caller text, a state word, a light and flags. CallLines::Refresh stores those
 * lines and keeps, per call id, the time each call was first seen and which call is selected. The
 * other members read that stored state, so Refresh must run before them. FirstShownRow is shared
 * by HitTest and Paint, so a click always lands on the row that was drawn there.
 */
#include "app/windows/main_window_lines.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/windows/event_texts.h"
#include "engine/call_hold.h"
#include "engine/call_slot.h"
#include "skin/string_table.h"
#include "skin/toolkit/skin_paint.h"
#include "skin/widget_def.h"
#include "skin/widget_names.h"

namespace {

// The length is passed explicitly, so the conversion stops at the string's size and does not look
// for a terminator.
QString FromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// What a line does, and its light: talking green, held here amber, held by
// the peer blue, not yet through black.
void DescribeState(const CallSlot& slot, PartyLine* line) {
  // Both flags set must be tested before either flag alone. Otherwise a call held both ways would
  // show as merely on hold.
  const bool here = (slot.holdState & kHeldHere) != 0;
  const bool peer = (slot.holdState & kHeldByPeer) != 0;
  if (!slot.connected) {
    line->light = MAIN_BLACKSTATUS;
    line->state = "connecting";
  } else if (here && peer) {
    line->light = MAIN_YELLOWSTATUS;
    line->state = "held both ways";
  } else if (here) {
    line->light = MAIN_YELLOWSTATUS;
    line->state = "on hold";
  } else if (peer) {
    line->light = MAIN_BLUESTATUS;
    line->state = "holds you";
  } else {
    line->light = MAIN_GREENSTATUS;
    line->state = "talking";
  }
}

// Minutes are not wrapped into hours. For example, 3725 seconds gives 62 and 5, shown as "62:05".
std::string Duration(int seconds) {
  char text[16];
  std::snprintf(text, sizeof text, "%d:%02d", seconds / 60, seconds % 60);
  return text;
}

}  // namespace

// Slots that carry neither voice nor video (chat, for instance) get no row. The rows keep the
// order of the slots.
std::vector<PartyLine> PartyLines(const std::vector<CallSlot>& calls) {
  std::vector<PartyLine> lines;
  for (const CallSlot& slot : calls) {
    if (!slot.CarriesVoiceOrVideo()) continue;
    PartyLine line;
    line.callId = slot.callId;
    // The slot's texts are fixed arrays: never read past them.
    const std::string name(slot.name, strnlen(slot.name, sizeof slot.name));
    const std::string number(slot.number, strnlen(slot.number, sizeof slot.number));
    // Falls back from the name, to the number, to the table's anonymous text.
    line.who = !name.empty() ? name : !number.empty() ? number : TableUtf8(STR_ANONYMOUS);
    DescribeState(slot, &line);
    // Only a hold made here sets held. A hold by the peer shows only through the blue light.
    line.held = (slot.holdState & kHeldHere) != 0;
    line.video = slot.Carries(BEARER_VIDEO);
    line.confSelected = (slot.confSelect & kSelectedHere) != 0;
    lines.push_back(std::move(line));
  }
  return lines;
}

// The since map is rebuilt from the new lines alone, so ended calls drop out of it. A call already
// known keeps its first-seen time, and a new call starts at now. If the selected call has gone,
// the selection is cleared to 0.
void CallLines::Refresh(const std::vector<CallSlot>& calls, Clock::time_point now) {
  lines_ = PartyLines(calls);
  std::map<uint32_t, Clock::time_point> since;
  bool selectedFound = false;
  for (const PartyLine& line : lines_) {
    const auto known = since_.find(line.callId);
    since[line.callId] = known != since_.end() ? known->second : now;
    selectedFound = selectedFound || line.callId == selectedCallId_;
  }
  since_ = std::move(since);
  if (!selectedFound) selectedCallId_ = 0;
}

// The list is hidden for a single call that is talking or still connecting. It shows for several
// calls, or for one call held here or held by the peer. A call held both ways has held set, so it
// shows too.
bool CallLines::Shown() const {
  return lines_.size() > 1 || (lines_.size() == 1 && (lines_[0].held || lines_[0].light == MAIN_BLUESTATUS));
}

// Selection is kept by call id, so it follows the call when rows reorder. The id 0 means no
// selection and yields -1.
int CallLines::selected() const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (selectedCallId_ != 0 && lines_[i].callId == selectedCallId_) return static_cast<int>(i);
  }
  return -1;
}

// Pressing the selected row clears it, and pressing any other row selects that row. Rows out of
// range are ignored.
void CallLines::ToggleSelection(int row) {
  if (row < 0 || row >= static_cast<int>(lines_.size())) return;
  const uint32_t id = lines_[static_cast<size_t>(row)].callId;
  selectedCallId_ = selectedCallId_ == id ? 0 : id;
}

// Counts from when Refresh first saw the call, which includes the time spent connecting. Rows out
// of range, or calls with no entry, give 0.
int CallLines::TalkingSeconds(int row, Clock::time_point now) const {
  if (row < 0 || row >= static_cast<int>(lines_.size())) return 0;
  const auto since = since_.find(lines_[static_cast<size_t>(row)].callId);
  if (since == since_.end()) return 0;
  return static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(now - since->second).count());
}

// Example with room for 3 rows and 5 lines: with no selection, last is 4 and the first row is 2.
// With row 1 selected, last is max(1, 2) = 2, so the first row is 0. The clamp keeps the first row
// within 0..2.
int CallLines::FirstShownRow(const QRect& area) const {
  const int fits = std::max(1, area.height() / kRowHeight);
  const int count = static_cast<int>(lines_.size());
  if (count <= fits) return 0;
  const int chosen = selected();
  // The selected line stays in view; without one the newest lines show.
  const int last = chosen >= 0 ? std::max(chosen, fits - 1) : count - 1;
  return std::clamp(last - fits + 1, 0, count - fits);
}

QRect CallLines::RowRect(const QRect& area, int shownIndex) const {
  return QRect(area.left(), area.top() + shownIndex * kRowHeight, area.width(), kRowHeight);
}

// The light sits 2 px from the left edge and is centred vertically in the row.
QRect CallLines::HoldLightRect(const QRect& row) {
  return QRect(row.left() + 2, row.top() + (row.height() - kLightSize) / 2, kLightSize, kLightSize);
}

// The conference light sits to the right of the hold light, with a 4 px gap between them.
QRect CallLines::ConfLightRect(const QRect& row) { return HoldLightRect(row).translated(kLightSize + 4, 0); }

// A row cut off at the bottom of the area does not count, matching Paint, which draws only whole
// rows. The conference light can be hit only on video lines, the only lines where Paint draws it.
CallLines::Hit CallLines::HitTest(const QRect& area, const QPoint& point) const {
  Hit hit;
  if (!area.contains(point)) return hit;
  const int first = FirstShownRow(area);
  const int shown = (point.y() - area.top()) / kRowHeight;
  const int row = first + shown;
  if (row >= static_cast<int>(lines_.size()) || (shown + 1) * kRowHeight > area.height()) return hit;
  hit.row = row;
  const QRect rect = RowRect(area, shown);
  // The lights are small: a few pixels around them count.
  hit.holdLight = HoldLightRect(rect).adjusted(-2, -2, 2, 2).contains(point);
  hit.confLight = lines_[static_cast<size_t>(row)].video && ConfLightRect(rect).adjusted(-2, -2, 2, 2).contains(point);
  return hit;
}

// The skin's status pictures, with their white ground left out so they sit
// on the display's glass.
QImage CallLines::Light(int control) {
  const WidgetDef* def = FindControlWidget(SECTION_MAIN, control);
  if (def == nullptr || !def->faces[0]) return QImage();
  QImage image = ToQImage(*def->faces[0]).convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      // Pixels above 240 in all three channels become fully transparent (the value 0).
      if (qRed(line[x]) > 240 && qGreen(line[x]) > 240 && qBlue(line[x]) > 240) line[x] = 0;
    }
  }
  return image;
}

// The state and time columns use fixed widths measured from "00:00" and "held both ways", the
// longest state text. This keeps the columns lined up from row to row, and the caller's text is
// cut short to fit the width that remains. The save and restore calls keep the font and pen
// changes inside this method.
void CallLines::Paint(QPainter& p, const QRect& area, const Look& look, Clock::time_point now) const {
  const int fits = std::max(1, area.height() / kRowHeight);
  const int first = FirstShownRow(area);
  const int chosen = selected();
  p.save();
  p.setFont(look.font);
  const QFontMetrics metrics(look.font);
  for (int shown = 0; shown < fits && first + shown < static_cast<int>(lines_.size()); ++shown) {
    const int row = first + shown;
    const PartyLine& line = lines_[static_cast<size_t>(row)];
    const QRect rect = RowRect(area, shown);
    if (row == chosen) {
      QColor band = look.selected;
      // The selection band is drawn mostly transparent, so the display's background shows through
      // it.
      band.setAlpha(60);
      p.fillRect(rect, band);
    }
    const QImage light = Light(line.light);
    if (!light.isNull()) p.drawImage(HoldLightRect(rect).topLeft(), light);
    int textLeft = HoldLightRect(rect).right() + 6;
    if (line.video) {
      const QImage conf = Light(line.confSelected ? MAIN_GREENSTATUS2 : MAIN_BLACKSTATUS2);
      if (!conf.isNull()) p.drawImage(ConfLightRect(rect).topLeft(), conf);
      textLeft = ConfLightRect(rect).right() + 6;
    }
    const QString time = FromUtf8(Duration(TalkingSeconds(row, now)));
    const QString state = FromUtf8(line.state);
    const int timeWidth = metrics.horizontalAdvance(QStringLiteral("00:00"));
    const int stateWidth = metrics.horizontalAdvance(QStringLiteral("held both ways"));
    const QRect timeRect(rect.right() - timeWidth, rect.top(), timeWidth, rect.height());
    const QRect stateRect(timeRect.left() - stateWidth - 4, rect.top(), stateWidth, rect.height());
    const QRect whoRect(textLeft, rect.top(), stateRect.left() - textLeft - 4, rect.height());
    p.setPen(row == chosen ? look.selected : look.text);
    const QString who = metrics.elidedText(FromUtf8(line.who), Qt::ElideRight, whoRect.width());
    DrawSkinText(p, whoRect, who, Qt::AlignVCenter | Qt::AlignLeft, look.rightToLeft);
    p.setPen(look.dim);
    DrawSkinText(p, stateRect, state, Qt::AlignVCenter | Qt::AlignRight, look.rightToLeft);
    DrawSkinText(p, timeRect, time, Qt::AlignVCenter | Qt::AlignRight, look.rightToLeft);
  }
  // For example, 5 lines with room for 3 show "+2".
  const int hidden = static_cast<int>(lines_.size()) - fits;
  if (hidden > 0) {
    // More lines than fit: a small count at the corner says so.
    p.setPen(look.dim);
    p.drawText(area.adjusted(0, 0, -2, 0), Qt::AlignTop | Qt::AlignRight, QStringLiteral("+%1").arg(hidden));
  }
  p.restore();
}
