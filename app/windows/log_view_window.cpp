/*
 * Shows the call log in a skinned window and keeps it matched to the log. LogViewWindow reads the
 * log's day maps into a day list and reads the chosen day's lines, through the stored view filter,
 * into rows_, whose indices match the event list's rows; OnDrawItem paints every row from rows_.
 * Each edit to an entry goes through EditLogRows and is followed by Reload, so days_, day_ and
 * rows_ follow the log again. LogViewWindows owns at most one viewer, opens it from the main
 * window's log command, and passes the log's change notices to its own thread.
 */
#include "app/windows/log_view_window.h"

#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QTimer>
#include <sys/stat.h>

#include "app/setting_names.h"
#include "app/settings.h"
#include "app/windows/address_book_window.h"
#include "app/windows/chat_window_controls.h"
#include "app/windows/event_texts.h"
#include "app/windows/main_window.h"
#include "app/windows/notice_box.h"
#include "data/call_log.h"
#include "data/contact_text.h"
#include "data/voice_message_names.h"
#include "engine/call_control.h"
#include "engine/phone.h"
#include "skin/string_table.h"
#include "skin/toolkit/skin_paint.h"
#include "skin/widget_names.h"

namespace {

// Height of each event row's size hint; OnDrawItem paints inside whatever rect the list then hands
// it.
constexpr int kRowHeight = 18;

// The size is passed explicitly, so the whole string is converted and does not stop at a zero
// byte.
QString FromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// The type buttons and the type each shows (-1 all).
struct TypeButton {
  int control;
  int type;
};
// OnCommand and OnFilter scan this table to recognise type buttons; ShowFilterButtons checks the
// one whose type equals filter.type, so -1 checks the All button.
constexpr TypeButton kTypeButtons[] = {{LOGVIEW_ALL, -1},       {LOGVIEW_VOICE, LOG_VOICE}, {LOGVIEW_VIDEO, LOG_VIDEO},
                                       {LOGVIEW_CHAT, LOG_CHAT}, {LOGVIEW_SMS, LOG_SMS},     {LOGVIEW_FILE, LOG_FILE},
                                       {LOGVIEW_VIDEOMSG, LOG_VIDEOMSG}};
// The filter buttons that exclude their partner.
struct FilterButton {
  int control;
  uint32_t bit;
  uint32_t partner;
};
// Turning one of these bits on clears its partner, so the buttons never leave both incoming and
// outgoing (or answered and unanswered) set; both may be off.
constexpr FilterButton kFilterButtons[] = {{LOGVIEW_IN, kLogShowIncoming, kLogShowOutgoing},
                                           {LOGVIEW_OUT, kLogShowOutgoing, kLogShowIncoming},
                                           {LOGVIEW_ANS, kLogShowAnswered, kLogShowUnanswered},
                                           {LOGVIEW_UNANS, kLogShowUnanswered, kLogShowAnswered}};

struct TypeLook {
  int icon;
  int name;
};
// Any type not listed falls to voice; a voice number starting with '+' gets the gateway icon
// instead of the voice icon.
TypeLook TypeLookOf(const LogLine& l) {
  switch (LogEntryType(l.flags)) {
    case LOG_VIDEO: return {LOGVIEW_ICONVIDEO, STR_VIDEO};
    case LOG_CHAT: return {LOGVIEW_ICONCHAT, STR_CHAT};
    case LOG_SMS: return {LOGVIEW_ICONSMS, STR_SMS};
    case LOG_FILE: return {LOGVIEW_ICONFILE, STR_FILE};
    case LOG_VIDEOMSG: return {LOGVIEW_ICONVIDEOMSG, STR_VIDEOMSG};
    default: return {!l.number.empty() && l.number[0] == '+' ? LOGVIEW_ICONGATEWAY : LOGVIEW_ICONVOICE, STR_VOICE};
  }
}

// The return after the switch covers a value outside the listed cases and falls back to the
// answered icon.
int AnswerIconControl(uint32_t flags) {
  switch (AnswerIconOf(flags)) {
    case LogAnswerIcon::kAnswered: return LOGVIEW_ANSWERED;
    case LogAnswerIcon::kUnanswered: return LOGVIEW_UNANSWERED;
    case LogAnswerIcon::kAutoRefused: return LOGVIEW_AUTOREFUSED;
    case LogAnswerIcon::kDeflected: return LOGVIEW_DEFLECTED;
    case LogAnswerIcon::kAnsweringMachine: return LOGVIEW_ANSWERMACHINE;
    case LogAnswerIcon::kAutoAccepted: return LOGVIEW_AUTOACCEPTED;
  }
  return LOGVIEW_ANSWERED;
}

// The colour an icon is drawn in when the skin gives no picture for it.
QColor IconColor(int control) {
  switch (control) {
    case LOGVIEW_UNANSWERED:
    case LOGVIEW_AUTOREFUSED: return QColor(214, 69, 65);
    case LOGVIEW_FLAG: return QColor(232, 163, 23);
    case LOGVIEW_NEWFLAG: return QColor(47, 124, 246);
    case LOGVIEW_NOFLAG:
    case LOGVIEW_OLDFLAG: return QColor(222, 226, 233);
    default: return QColor(46, 160, 67);
  }
}

// An empty path is false without calling stat; only a regular file counts, so a directory with
// that name does not.
bool FileExists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// ---------------------------------------------------------------------------
// The window

LogViewWindow::LogViewWindow(LogViewWindows& owner) : owner_(owner) {
  // Passing this as the SkinProcedure routes the window's commands, item drawing, right clicks and
  // close to this object.
  window_ = std::make_unique<SkinWindow>(SECTION_LOGVIEW, SkinWindowKind::kFramed, static_cast<SkinProcedure*>(this));
  window_->setWindowTitle(FromUtf8(TableUtf8(STR_W_LOG)));
  window_->setObjectName(QStringLiteral("LogViewer"));
  // The LOGVIEW_SIZE widget holds the design's bounds; e.g. left 0, right 600 gives a client width
  // of 600.
  const SkinRect& size = window_->Widgets()[LOGVIEW_SIZE].rect;  // the design's size
  window_->SetClientSize(size.right - size.left, size.bottom - size.top);
  // Children must exist before the Child lookups below, which otherwise return null and skip their
  // wiring.
  window_->CreateChildControls();
  if (auto* dates = qobject_cast<QListWidget*>(window_->Child(LOGVIEW_DATES))) {
    JoinScroller(*window_, LOGVIEW_VSDATES, dates);
    // Code that sets the row blocks signals first, so this handler reacts to the user's choice;
    // choosing the shown day again does nothing.
    QObject::connect(dates, &QListWidget::currentRowChanged, [this](int row) {
      if (row >= 0 && row != day_) SelectDay(row);
    });
  }
  if (auto* events = qobject_cast<QListWidget*>(window_->Child(LOGVIEW_EVENTS))) {
    JoinScroller(*window_, LOGVIEW_VSEVENTS, events);
    QObject::connect(events, &QListWidget::itemClicked, [this, events](QListWidgetItem* item) {
      // The item signals carry no position, so the cursor is mapped into the viewport to find
      // which column was hit.
      OnEventClicked(events->row(item), events->viewport()->mapFromGlobal(QCursor::pos()).x());
    });
    QObject::connect(events, &QListWidget::itemDoubleClicked, [this, events](QListWidgetItem* item) {
      OnEventDoubleClicked(events->row(item), events->viewport()->mapFromGlobal(QCursor::pos()).x());
    });
  }
  ShowFilterButtons();
  FillDays();
  // The newest day is shown first.
  if (!days_.empty()) SelectDay(owner_.newOnTop() ? 0 : static_cast<int>(days_.size()) - 1);
  window_->show();
  window_->activateWindow();
}

LogViewWindow::~LogViewWindow() = default;

// The shown day is kept by value because FillDays can add or drop days and shift indices; e.g. a
// day at index 2 that now sits at 3 makes day_ 3.
void LogViewWindow::Reload() {
  LogDay shown;
  if (day_ >= 0 && day_ < static_cast<int>(days_.size())) shown = days_[day_];
  FillDays();
  // Reset so a day that vanished leaves no stale index; Reload sets day_ directly and so marks
  // nothing seen.
  day_ = -1;
  for (size_t i = 0; i < days_.size(); ++i) {
    if (days_[i] == shown) day_ = static_cast<int>(i);
  }
  if (day_ < 0 && !days_.empty()) day_ = owner_.newOnTop() ? 0 : static_cast<int>(days_.size()) - 1;
  if (auto* dates = qobject_cast<QListWidget*>(window_->Child(LOGVIEW_DATES))) {
    // Blocked so setCurrentRow does not reach SelectDay, which would mark the day seen and fill
    // the events a second time.
    QSignalBlocker quiet(dates);
    dates->setCurrentRow(day_);
  }
  FillEvents();
}

void LogViewWindow::FillDays() {
  DayMap entries, unseen;
  owner_.log().CopyDayMaps(&entries, &unseen);
  days_ = LogDays(entries, unseen, owner_.newOnTop());
  auto* dates = qobject_cast<QListWidget*>(window_->Child(LOGVIEW_DATES));
  if (dates == nullptr) return;
  // Blocked because clearing and inserting move the current row and would trigger SelectDay.
  QSignalBlocker quiet(dates);
  dates->clear();
  for (const LogDay& d : days_) {
    auto* item = new QListWidgetItem(FromUtf8(LogDayText(d)), dates);
    // Days with new entries stand out.
    if (d.hasNew) {
      QFont bold = dates->font();
      bold.setBold(true);
      item->setFont(bold);
    }
  }
}

// An index out of range is ignored. Leaving a day for another marks the day being left as seen;
// choosing the same index marks nothing.
void LogViewWindow::SelectDay(int index) {
  if (index < 0 || index >= static_cast<int>(days_.size())) return;
  if (day_ >= 0 && day_ != index) MarkDaySeen();
  day_ = index;
  if (auto* dates = qobject_cast<QListWidget*>(window_->Child(LOGVIEW_DATES))) {
    QSignalBlocker quiet(dates);
    dates->setCurrentRow(index);
  }
  FillEvents();
}

// rows_ is rebuilt from a fresh read of all log lines, cut to the selected day and the view
// filter; with no valid day it stays empty.
void LogViewWindow::FillEvents() {
  rows_.clear();
  if (day_ >= 0 && day_ < static_cast<int>(days_.size())) {
    rows_ = LogRowsOfDay(owner_.log().ReadLogLines(), days_[day_], owner_.log().viewFilter());
  }
  auto* events = qobject_cast<QListWidget*>(window_->Child(LOGVIEW_EVENTS));
  if (events == nullptr) return;
  events->clear();
  for (const LogRow& r : rows_) {
    auto* item = new QListWidgetItem(FromUtf8(r.line.timeText + "\t" + NumberText(r)), events);
    item->setSizeHint(QSize(events->width(), kRowHeight));
  }
  // With the oldest entry on top the newest sits at the bottom, so the list scrolls there.
  if (!owner_.newOnTop()) events->scrollToBottom();
  window_->update();
}

int LogViewWindow::selectedRow() const {
  auto* events = qobject_cast<QListWidget*>(window_->Child(LOGVIEW_EVENTS));
  return events != nullptr ? events->currentRow() : -1;
}

void LogViewWindow::SelectRow(int row) {
  if (auto* events = qobject_cast<QListWidget*>(window_->Child(LOGVIEW_EVENTS))) events->setCurrentRow(row);
}

// The entry's own name wins; otherwise the address book is asked with the mobile suffix, where 0
// means found; failing both, the unknown text is shown.
std::string LogViewWindow::NameText(const LogRow& row) const {
  if (!row.line.kName.empty()) return row.line.kName;
  if (ContactWindows* contacts = owner_.contacts()) {
    std::string name;
    if (!row.line.number.empty() && contacts->book().LookupName(row.line.number, contacts->MobileSuffix(), &name) == 0) {
      return name;
    }
  }
  return TableUtf8(STR_UNKNOWN);
}

std::string LogViewWindow::NumberText(const LogRow& row) const {
  return row.line.number.empty() ? TableUtf8(STR_WITHHELD) : row.line.number;
}

void LogViewWindow::ShowFilterButtons() {
  const LogViewFilter filter = owner_.log().viewFilter();
  for (const TypeButton& b : kTypeButtons) SetWidgetChecked(window_.get(), b.control, b.type == filter.type);
  for (const FilterButton& b : kFilterButtons) SetWidgetChecked(window_.get(), b.control, (filter.bits & b.bit) != 0);
  SetWidgetChecked(window_.get(), LOGVIEW_NEWONTOP, owner_.newOnTop());
}

// A type button sets filter.type. A filter button flips its bit and, if that bit is now on, clears
// the partner. E.g. bits hold Outgoing and In is pressed: Incoming is set and Outgoing is cleared;
// pressing In again clears Incoming and the mask becomes 0, so Outgoing stays off.
void LogViewWindow::OnFilter(int id) {
  LogViewFilter filter = owner_.log().viewFilter();
  for (const TypeButton& b : kTypeButtons) {
    if (b.control == id) filter.type = b.type;
  }
  for (const FilterButton& b : kFilterButtons) {
    if (b.control != id) continue;
    filter.bits ^= b.bit;
    filter.bits &= ~(filter.bits & b.bit ? b.partner : 0u);
  }
  // The filter is stored in the log, so the next viewer opens with it.
  owner_.log().SetViewFilter(filter);
  ShowFilterButtons();
  FillEvents();
}

// Returns 1 when the command was handled here and 0 to leave it to the skin window.
int LogViewWindow::OnCommand(SkinWindow&, int id, int, QWidget*) {
  for (const TypeButton& b : kTypeButtons) {
    if (b.control == id) {
      OnFilter(id);
      return 1;
    }
  }
  for (const FilterButton& b : kFilterButtons) {
    if (b.control == id) {
      OnFilter(id);
      return 1;
    }
  }
  switch (id) {
    case LOGVIEW_CLOSE:
    case LOGVIEW_CANCEL:
    case LOGVIEW_OK:
      Close();
      break;
    case LOGVIEW_MINIMIZE:
      window_->showMinimized();
      break;
    case LOGVIEW_RESTORE:
      window_->showNormal();
      break;
    case LOGVIEW_ALWAYSONTOP:
      // Changing window flags in Qt hides the widget, so show() follows.
      window_->setWindowFlag(Qt::WindowStaysOnTopHint, IsWidgetChecked(window_.get(), LOGVIEW_ALWAYSONTOP));
      window_->show();
      break;
    case LOGVIEW_CALL:
      OnCall();
      break;
    case LOGVIEW_OPEN:
      Open(selectedRow());
      break;
    case LOGVIEW_ADD:
    case LOGVIEW_ADDTHISPERSON:
      OnAdd();
      break;
    case LOGVIEW_CLEARENTRY:
      OnClearEntry();
      break;
    case LOGVIEW_CLEAR:
      OnClearLog();
      break;
    case LOGVIEW_NEWONTOP:
      OnNewOnTop();
      break;
    default:
      return 0;
  }
  return 1;
}

// Only rows in rows_ are marked, so entries hidden by the filter stay unseen; rows for which
// StaysNewUntilOpened holds are skipped and stay new until opened.
void LogViewWindow::MarkDaySeen() {
  std::vector<LogRow> unseen;
  for (const LogRow& r : rows_) {
    if (!(r.line.flags & kLogSeen) && !StaysNewUntilOpened(r.line.flags)) unseen.push_back(r);
  }
  if (unseen.empty()) return;
  EditLogRows(owner_.log(), unseen, [](LogLine* l) {
    l->flags |= kLogSeen;
    return LogLineEdit::kRewrite;
  });
}

// The owner's Close destroys this object, so it runs on a later event loop turn rather than inside
// this call.
void LogViewWindow::Close() {
  MarkDaySeen();
  QTimer::singleShot(0, &owner_, [o = &owner_] { o->Close(); });
}

void LogViewWindow::ToggleFlag(int row) {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return;
  // XOR flips the flag either way; Reload rereads so the row shows the new state.
  EditLogRows(owner_.log(), {rows_[row]}, [](LogLine* l) {
    l->flags ^= kLogFlagged;
    return LogLineEdit::kRewrite;
  });
  Reload();
}

void LogViewWindow::MarkSeen(int row) {
  // An entry already seen returns early, with no rewrite and no reload.
  if (row < 0 || row >= static_cast<int>(rows_.size()) || (rows_[row].line.flags & kLogSeen)) return;
  EditLogRows(owner_.log(), {rows_[row]}, [](LogLine* l) {
    l->flags |= kLogSeen;
    return LogLineEdit::kRewrite;
  });
  Reload();
}

// The line is copied because MarkSeen reloads and rebuilds rows_, which would leave a reference
// dangling.
void LogViewWindow::Open(int row) {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return;
  const LogLine line = rows_[row].line;
  const int type = LogEntryType(line.flags);
  if (type == LOG_SMS) {
    ShortMessage message;
    // A missing record shows nothing.
    if (owner_.log().FindShortMessage(line, &message) == 0) {
      owner_.Tell((message.kName.empty() ? message.number : message.kName) + ":\n" + message.text);
    }
  } else if (type == LOG_VOICE && !(line.flags & kLogOutgoing) &&
             (line.flags & kLogHandlingMask) == kLogAnsweringMachine) {
    // The name is made of the entry's time and number only, as the machine
    // made it; it stays inside the folder whatever the number holds.
    const std::string folder = owner_.log().recordingsFolder();
    // An empty folder gives an empty path, and an empty path is never checked on disk.
    const std::string path = folder.empty() ? std::string() : VoiceMessagePath(folder, line.when, line.number);
    if (!path.empty() && FileExists(path)) {
      // Seen before the player runs: the list may be rebuilt meanwhile.
      MarkSeen(row);
      owner_.OpenRecording(window_.get(), path);
      // Returning skips the MarkSeen below, which already ran before the player.
      return;
    }
  } else if (type == LOG_VIDEOMSG) {
    // A message whose file is gone is not opened.
    if (owner_.openVideoMessage) owner_.openVideoMessage(line);
  } else {
    // Other entries show the text for their cause; an empty text shows nothing.
    const std::string reason = ReasonText(LogEntryCause(line.flags));
    if (!reason.empty()) owner_.Tell(reason);
  }
  // Reached on every path except a recording that played, including one whose file is missing, so
  // the entry is marked seen even then.
  MarkSeen(row);
}

// The number goes into the main window's field and MAIN_SEND is delivered, as if send were pressed
// there.
void LogViewWindow::OnCall() {
  const int row = selectedRow();
  if (row < 0 || row >= static_cast<int>(rows_.size()) || rows_[row].line.number.empty()) return;
  owner_.main().FillNumber(rows_[row].line.number);
  owner_.main().window().DeliverCommand(MAIN_SEND);
}

void LogViewWindow::OnAdd() {
  const int row = selectedRow();
  if (row < 0 || row >= static_cast<int>(rows_.size()) || owner_.contacts() == nullptr) return;
  const LogLine& line = rows_[row].line;
  if (line.number.empty() || line.number[0] == '+') return;  // only a KoNumber
  owner_.contacts()->ShowContact(line.number, line.kName);
}

void LogViewWindow::OnClearEntry() {
  const int row = selectedRow();
  if (row < 0 || row >= static_cast<int>(rows_.size())) return;
  // kDrop removes the line from the log instead of rewriting it.
  EditLogRows(owner_.log(), {rows_[row]}, [](LogLine*) { return LogLineEdit::kDrop; });
  Reload();
}

void LogViewWindow::OnClearLog() {
  // The QPointer lets the box's callback see whether the viewer's window was destroyed while the
  // box was open; then nothing is cleared. Clearing closes the viewer on a later turn, without
  // MarkDaySeen.
  QPointer<SkinWindow> alive(window_.get());
  NoticeBox::Open(TableUtf8(STR_CLEARLOGSURE), NoticeButtons::kYesNo, [this, alive](int result) {
    if (result != kNoticeAccepted || alive.isNull()) return;
    owner_.log().ClearLog();
    QTimer::singleShot(0, &owner_, [o = &owner_] { o->Close(); });
  });
}

void LogViewWindow::OnNewOnTop() {
  // The setting is written and read back through Settings; ShowFilterButtons updates its check
  // mark and Reload reorders the days.
  owner_.SetNewOnTop(!owner_.newOnTop());
  ShowFilterButtons();
  Reload();
}

// x is relative to the list's viewport while the header rects are in window coordinates, so
// listLeft is added. E.g. listLeft 10 and flag header 10..30: x 5 gives 15, inside, so
// LOGVIEW_FLAGGED. The right edge is excluded; no match gives -1.
int LogViewWindow::ColumnAt(int x) const {
  const SkinWidgets& w = window_->Widgets();
  const int listLeft = w[LOGVIEW_EVENTS].actual.left;
  for (int header : {LOGVIEW_FLAGGED, LOGVIEW_NEW, LOGVIEW_KNAME}) {
    const SkinRect& r = w[header].actual;
    if (x + listLeft >= r.left && x + listLeft < r.right) return header;
  }
  return -1;
}

// A click outside the flag and new columns only selects the row.
void LogViewWindow::OnEventClicked(int row, int x) {
  const int column = ColumnAt(x);
  if (column == LOGVIEW_FLAGGED) ToggleFlag(row);
  if (column == LOGVIEW_NEW) MarkSeen(row);
}

void LogViewWindow::OnEventDoubleClicked(int row, int x) {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return;
  // A double click on the name column never opens the entry; it opens the contact form only for an
  // entry with no name and a number not starting with '+'.
  if (ColumnAt(x) == LOGVIEW_KNAME) {
    const LogLine& line = rows_[row].line;
    if (line.kName.empty() && !line.number.empty() && line.number[0] != '+' && owner_.contacts() != nullptr) {
      owner_.contacts()->ShowContact(line.number, "");
    }
    return;
  }
  Open(row);
}

// Acts only on release over the event list; with no row or a withheld number it still returns 1
// and shows no menu.
int LogViewWindow::OnChildRightButton(SkinWindow&, int childId, QPoint, bool released) {
  if (childId != LOGVIEW_EVENTS || !released || owner_.contacts() == nullptr) return 0;
  const int row = selectedRow();
  if (row < 0 || row >= static_cast<int>(rows_.size()) || rows_[row].line.number.empty()) return 1;
  const std::string number = rows_[row].line.number;
  QMenu menu(window_.get());
  ContactWindows* contacts = owner_.contacts();
  const std::vector<std::string> items = contacts->MenuItems(number);
  for (size_t i = 0; i < items.size(); ++i) {
    QAction* action = menu.addAction(FromUtf8(items[i]));
    // The number and index are captured by value for each action; exec below runs the menu until
    // one is chosen or it closes.
    QObject::connect(action, &QAction::triggered, [contacts, number, i] { contacts->RunMenuItem(number, static_cast<int>(i)); });
  }
  menu.exec(QCursor::pos());
  return 1;
}

// The skin's normal picture is drawn 1 px in and centred vertically; without one, a 9 px circle in
// IconColor is drawn.
void LogViewWindow::DrawIcon(QPainter& p, int control, const QRect& cell) const {
  const SkinWidget& w = window_->Widgets()[control];
  if (w.faces[FACE_NORMAL] && !w.faces[FACE_NORMAL]->empty()) {
    const BmpImage& face = *w.faces[FACE_NORMAL];
    DrawFace(p, QPoint(cell.left() + 1, cell.center().y() - face.height / 2), face, nullptr);
    return;
  }
  p.setPen(Qt::NoPen);
  p.setBrush(IconColor(control));
  p.drawEllipse(QRect(cell.left() + 2, cell.center().y() - 4, 9, 9));
}

// Returns 0 for other controls or rows outside rows_, leaving those to the skin.
int LogViewWindow::OnDrawItem(SkinWindow& window, int controlId, int item, QPainter& p, const QRect& rect) {
  if (controlId != LOGVIEW_EVENTS || item < 0 || item >= static_cast<int>(rows_.size())) return 0;
  const LogRow& row = rows_[item];
  const LogLine& l = row.line;
  auto* events = qobject_cast<QListWidget*>(window.Child(LOGVIEW_EVENTS));
  const bool selected = events != nullptr && events->currentRow() == item;
  p.save();
  p.fillRect(rect, selected ? QColor(214, 228, 250) : QColor(255, 255, 255));
  p.setRenderHint(QPainter::Antialiasing);
  QFont font = WidgetFont(window.Widgets()[LOGVIEW_EVENTS], SECTION_LISTBOX, LISTBOX_DEFAULTFONT);
  // Unseen entries are drawn bold.
  font.setBold(!(l.flags & kLogSeen));
  p.setFont(font);
  const int listLeft = window.Widgets()[LOGVIEW_EVENTS].actual.left;
  auto cell = [&](int header) {
    const SkinRect& h = window.Widgets()[header].actual;
    // Turns a header's window x into the row's x and trims 4 px from its right edge.
    return QRect(rect.left() + h.left - listLeft, rect.top(), h.right - h.left - 4, rect.height());
  };
  auto text = [&](int header, const std::string& s, int indent = 2) {
    const QRect c = cell(header).adjusted(indent, 0, 0, 0);
    p.setPen(QColor(31, 38, 51));
    p.drawText(c, Qt::AlignLeft | Qt::AlignVCenter, p.fontMetrics().elidedText(FromUtf8(s), Qt::ElideRight, c.width()));
  };
  const TypeLook look = TypeLookOf(l);
  DrawIcon(p, look.icon, cell(LOGVIEW_CALLTYPE));
  // An indent of 16 leaves room for the icon drawn in the same cell.
  text(LOGVIEW_CALLTYPE, TableUtf8(look.name), 16);
  text(LOGVIEW_TIME, l.timeText);
  // Short messages get no duration text.
  if (LogEntryType(l.flags) != LOG_SMS) text(LOGVIEW_DURATION, LogDurationText(l.duration, TableUtf8(STR_UNKNOWN)));
  text(LOGVIEW_KNAME, NameText(row));
  text(LOGVIEW_KONUMBER, NumberText(row));
  DrawIcon(p, (l.flags & kLogOutgoing) ? LOGVIEW_OUTGOING : LOGVIEW_INCOMING, cell(LOGVIEW_DIRECTION));
  DrawIcon(p, AnswerIconControl(l.flags), cell(LOGVIEW_ISANSWERED));
  DrawIcon(p, (l.flags & kLogFlagged) ? LOGVIEW_FLAG : LOGVIEW_NOFLAG, cell(LOGVIEW_FLAGGED));
  DrawIcon(p, (l.flags & kLogSeen) ? LOGVIEW_OLDFLAG : LOGVIEW_NEWFLAG, cell(LOGVIEW_NEW));
  p.restore();
  return 1;
}

int LogViewWindow::OnClose(SkinWindow&) {
  Close();
  return 1;
}

// ---------------------------------------------------------------------------
// The viewer's owner

LogViewWindows::LogViewWindows(MainWindow& main, tPhone& phone, Settings& settings, CallLog& log,
                               ContactWindows* contacts)
    : QObject(&main.window()), main_(main), phone_(phone), settings_(settings), log_(log), contacts_(contacts) {
  setObjectName(QStringLiteral("LogViewWindows"));
  // The main window's log command opens the viewer or raises the open one.
  main_.SetCommandHandler(MAIN_LOG, [this] { Open(); });
  // The log tells the viewer of every change from any thread; the viewer
  // rereads on its own thread.
  log_.SetViewerRefresh([this] {
    // Queued on this object, so Reload runs on its thread; the window_ check drops notices that
    // arrive after the viewer closed.
    QMetaObject::invokeMethod(this, [this] {
      if (window_) window_->Reload();
    }, Qt::QueuedConnection);
  });
}

// Clearing the callback stops the log calling into a destroyed object.
LogViewWindows::~LogViewWindows() { log_.SetViewerRefresh(nullptr); }

LogViewWindow* LogViewWindows::Open() {
  if (!window_) {
    window_ = std::make_unique<LogViewWindow>(*this);
  } else {
    window_->window().show();
    window_->window().raise();
  }
  return window_.get();
}

void LogViewWindows::Close() {
  // Hidden first, then destroyed; the next Open builds a new viewer.
  if (window_) window_->window().hide();
  window_.reset();
}

bool LogViewWindows::newOnTop() const {
  int32_t on = 0;
  // A missing setting leaves 0, which reads as oldest on top.
  settings_.ReadNumber(kRootKey, setting::NewOnTop, &on);
  return on != 0;
}

void LogViewWindows::SetNewOnTop(bool on) { settings_.WriteNumber(kRootKey, setting::NewOnTop, on ? 1u : 0u); }

void LogViewWindows::Tell(const std::string& text) {
  lastMessage_ = text;
  NoticeBox::Open(text, NoticeButtons::kOk, nullptr);
}

// Without a call log there is no viewer and null is returned; the new object is a child of the
// main window's widget through the QObject constructor.
LogViewWindows* InstallLogViewWindow(MainWindow& main, tPhone& phone, Settings& settings, ContactWindows* contacts) {
  CallLog* log = phone.calls().callLog;
  if (log == nullptr) return nullptr;
  return new LogViewWindows(main, phone, settings, *log, contacts);
}
