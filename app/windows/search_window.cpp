/*
 * Runs the directory search window and the opener that owns it. SearchWindows holds the search
 * machinery, listens to engine events and keeps at most one SearchWindow, which handles the
 * skinned dialog. The form is read into a query, StartSearch runs it on the search thread, and the
 * rows come back through a queued call to Deliver on the window thread. Deliver shows the rows and
 * asks the phone's lookup for their presence; the answer arrives as an EV_QUERYDONE event and goes
 * to ShowPresence as a number-to-presence map. The rows live in rows_, the list holds one item per
 * row, and OnDrawItem paints each row's columns under the skin's header controls.
 */
#include "app/windows/search_window.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cstdio>
#include <map>

#include "app/settings.h"
#include "app/settings_values.h"
#include "app/windows/event_texts.h"
#include "app/windows/main_window.h"
#include "app/windows/notice_box.h"
#include "engine/engine_log.h"
#include "engine/events.h"
#include "engine/phone.h"
#include "engine/target_text.h"
#include "skin/string_table.h"
#include "skin/toolkit/dialogs.h"
#include "skin/toolkit/dropdown.h"
#include "skin/toolkit/scroller.h"
#include "skin/toolkit/skin_paint.h"
#include "skin/widget_def.h"
#include "skin/widget_names.h"

namespace {

// Refill gives every item this height as its size hint.
constexpr int kRowHeight = 15;
constexpr int kColumnMargin = 4;
// Only the first 100 rows get a presence icon.
constexpr int kPresenceIconRows = 100;
// The whole request, lookup excluded, may take this long.
constexpr uint32_t kSearchDeadlineMs = 45000;
// The name the window's size is kept under.
constexpr char kWindowName[] = "kSearch";

QString FromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string ToUtf8(const QString& s) { return s.toUtf8().toStdString(); }

// Empty pieces are kept: "a;b;" gives "a", "b" and "", and an empty text gives one empty piece.
std::vector<std::string> SplitOnSemicolons(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(';', start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

struct HeaderColumn {
  int control;
  SortColumn column;
};
// Each header button sorts by its column; OnCommand checks these before its switch.
constexpr HeaderColumn kHeaders[] = {
    {KSEARCH_HEADERNAME, SortColumn::kName},       {KSEARCH_HEADERKONUM, SortColumn::kNumber},
    {KSEARCH_HEADERCITY, SortColumn::kCity},       {KSEARCH_HEADERCOUNTRY, SortColumn::kCountry},
    {KSEARCH_HEADERSTATUS, SortColumn::kStatus},   {KSEARCH_HEADERUSERNAME, SortColumn::kUserName},
};

// A missing control or face gives a null image, which OnDrawItem then skips.
QImage StatusPicture(int control) {
  const WidgetDef* def = FindControlWidget(SECTION_MAIN, control);
  if (def == nullptr || !def->faces[0]) return QImage();
  return ToQImage(*def->faces[0]);
}

}  // namespace

// ---------------------------------------------------------------------------
// The window

SearchWindow::SearchWindow(SearchWindows& owner, SkinWindow* dialog) : QObject(dialog), owner_(owner), dialog_(dialog) {}

QLineEdit* SearchWindow::Field(int control) const { return qobject_cast<QLineEdit*>(dialog_->Child(control)); }

// Returns null unless the skin has this control as a drop list, so the cast below only ever
// applies to drop lists.
SkinDropDown* SearchWindow::DropDown(int control) const {
  const SkinWidgets& widgets = dialog_->Widgets();
  if (control >= static_cast<int>(widgets.size()) || widgets[control].type != WT_DROPLIST) return nullptr;
  return static_cast<SkinDropDown*>(AsSkinWindow(dialog_->Child(control)));
}

QListWidget* SearchWindow::ResultsList() const { return qobject_cast<QListWidget*>(dialog_->Child(KSEARCH_RESULTS)); }

int SearchWindow::OnInitDialog(SkinWindow&, std::intptr_t) {
  FillAgeGroups();
  SetWidgetChecked(dialog_, KSEARCH_ANY, true);
  gender_ = 0;
  FillCountries();
  if (QListWidget* list = ResultsList()) {
    // Both value and range changes move the skin scroller, so it follows scrolling as well as a
    // list that grew or shrank.
    QObject::connect(list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { SyncScroller(); });
    QObject::connect(list->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { SyncScroller(); });
  }
  if (QLineEdit* first = Field(KSEARCH_FNAME)) {
    first->setMaxLength(static_cast<int>(kSearchNameBytes));
    first->setFocus();
  }
  const std::pair<int, size_t> limits[] = {{KSEARCH_USERNAME, kSearchUserNameBytes}, {KSEARCH_LNAME, kSearchNameBytes},
                                           {KSEARCH_KONUMBER, kSearchNumberBytes},   {KSEARCH_CITY, kSearchCityBytes},
                                           {KSEARCH_ZIP, kSearchPostalCodeBytes}};
  for (const auto& [control, bytes] : limits) {
    if (QLineEdit* field = Field(control)) field->setMaxLength(static_cast<int>(bytes));
  }
  return 1;
}

void SearchWindow::FillAgeGroups() {
  SkinDropDown* ages = DropDown(KSEARCH_AGEGROUPS);
  if (ages == nullptr) return;
  ages->ResetContent();
  for (const std::string& group : SplitOnSemicolons(TableUtf8(STR_AGEGROUPS))) ages->AddString(group);
  ages->SetCurSel(0);
}

void SearchWindow::FillCountries() {
  SkinDropDown* countries = DropDown(KSEARCH_COUNTRY);
  if (countries == nullptr) return;
  countries->ResetContent();
  // Index 0 is the "any" entry with number 0, and each later number is pushed in the order its
  // text is added, so a drop-down index is also an index into countryNumbers_.
  countryNumbers_ = {0};
  countries->AddString(TableUtf8(STR_ANY));
  if (owner_.hooks().countries) {
    for (const auto& [number, text] : owner_.hooks().countries()) {
      countries->AddString(DisplayText(text));
      countryNumbers_.push_back(number);
    }
  }
  countries->SetCurSel(0);
}

int SearchWindow::OnCommand(SkinWindow&, int id, int, QWidget*) {
  for (const HeaderColumn& h : kHeaders) {
    if (id == h.control) {
      OnSort(h.column);
      return 1;
    }
  }
  switch (id) {
    case KSEARCH_SEARCH: OnSearch(); break;
    case KSEARCH_CLEAR: OnClear(); break;
    case KSEARCH_CALL: OnCall(); break;
    case KSEARCH_ADD: OnAdd(); break;
    case KSEARCH_MALE:
    case KSEARCH_FEMALE:
    case KSEARCH_ANY: OnGender(id); break;
    case KSEARCH_ONLINEONLY: break;  // read when the presence arrives
    case KSEARCH_RESTORE: OnRestore(); break;
    case KSEARCH_ALWAYSONTOP: OnAlwaysOnTop(); break;
    case KSEARCH_MINIMIZE: dialog_->showMinimized(); break;
    case KSEARCH_CLOSE:
    case KSEARCH_CANCEL:
    case KSEARCH_OK: Close(); break;
    default: return 0;
  }
  return 1;
}

// Enter from an edit field with parentcr, or pressed in the window.
int SearchWindow::OnChar(SkinWindow&, int ch) {
  // Both carriage return and line feed start a search; other characters are left unhandled.
  if (ch != '\r' && ch != '\n') return 0;
  OnSearch();
  return 1;
}

int SearchWindow::OnKey(SkinWindow&, int key, int) {
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    OnSearch();
    return 1;
  }
  if (key == Qt::Key_Escape) {
    Close();
    return 1;
  }
  return 0;
}

SearchQuery SearchWindow::ReadForm() const {
  auto text = [this](int control) {
    QLineEdit* field = Field(control);
    return field != nullptr ? ToUtf8(field->text()) : std::string();
  };
  SearchQuery q;
  q.userName = text(KSEARCH_USERNAME);
  q.firstName = text(KSEARCH_FNAME);
  q.lastName = text(KSEARCH_LNAME);
  q.postalCode = text(KSEARCH_ZIP);
  q.city = text(KSEARCH_CITY);
  q.number = text(KSEARCH_KONUMBER);
  // A negative selection becomes age group 0.
  if (SkinDropDown* ages = DropDown(KSEARCH_AGEGROUPS)) q.ageGroup = static_cast<uint8_t>(std::max(0, ages->CurSel()));
  q.gender = gender_;
  if (SkinDropDown* countries = DropDown(KSEARCH_COUNTRY)) {
    const int chosen = countries->CurSel();
    // The "any" entry and any index past the numbers leave q.country as SearchQuery sets it.
    if (chosen > 0 && chosen < static_cast<int>(countryNumbers_.size())) q.country = countryNumbers_[chosen];
  }
  return CleanSearchQuery(q);
}

void SearchWindow::OnSearch() {
  // Only one search runs at a time; a press while one runs does nothing.
  if (DirectorySearch::Running()) return;
  const SearchQuery query = ReadForm();
  if (!HasRequiredField(query)) {
    // A query without its required fields only shows a notice, kept in box_.
    box_ = NoticeBox::Open(TableUtf8(STR_MISSINGFIELDS), NoticeButtons::kOk, nullptr);
    return;
  }
  // Old rows and note go and the list is emptied before the request starts, so no earlier result
  // stands beside the new ones.
  rows_.clear();
  note_.clear();
  Refill();
  owner_.StartSearch(query);
}

void SearchWindow::OnClear() {
  for (int control : {KSEARCH_USERNAME, KSEARCH_FNAME, KSEARCH_LNAME, KSEARCH_KONUMBER, KSEARCH_CITY, KSEARCH_ZIP}) {
    if (QLineEdit* field = Field(control)) field->clear();
  }
  // Going through OnGender keeps the radio buttons and gender_ in agreement.
  OnGender(KSEARCH_ANY);
  SetWidgetChecked(dialog_, KSEARCH_ONLINEONLY, false);
  if (SkinDropDown* countries = DropDown(KSEARCH_COUNTRY)) countries->SetCurSel(0);
  if (SkinDropDown* ages = DropDown(KSEARCH_AGEGROUPS)) ages->SetCurSel(0);
  rows_.clear();
  note_.clear();
  Refill();
}

void SearchWindow::OnGender(int control) {
  SetWidgetChecked(dialog_, KSEARCH_MALE, control == KSEARCH_MALE);
  SetWidgetChecked(dialog_, KSEARCH_FEMALE, control == KSEARCH_FEMALE);
  SetWidgetChecked(dialog_, KSEARCH_ANY, control == KSEARCH_ANY);
  // Male gives 1, female 2 and any other control 0, the value ReadForm puts in the query.
  gender_ = control == KSEARCH_MALE ? 1 : control == KSEARCH_FEMALE ? 2 : 0;
}

const SearchResult* SearchWindow::Selected() const {
  QListWidget* list = ResultsList();
  if (list == nullptr) return nullptr;
  const int row = list->currentRow();
  // The "nothing found" row has no person behind it, so it never counts as selected.
  if (row < 0 || row >= static_cast<int>(rows_.size()) || rows_[row].nothingFound) return nullptr;
  return &rows_[row];
}

// The number goes to the main window's field, and the main window dials it
// as if its send key was pressed.
void SearchWindow::OnCall() {
  const SearchResult* found = Selected();
  if (found == nullptr || found->number.empty()) return;
  MainWindow& main = owner_.main();
  main.FillNumber(found->number);
  main.window().DeliverCommand(MAIN_SEND);
}

void SearchWindow::OnAdd() {
  const SearchResult* found = Selected();
  if (found == nullptr) return;
  if (!owner_.hooks().addContact) {
    // OnPaint draws note_ under the list; the empty note after a successful add draws nothing.
    note_ = "Adding to the address book is not available yet";
  } else {
    note_ = owner_.hooks().addContact(*found) ? std::string() : "The contact was not added";
  }
  dialog_->update();
}

void SearchWindow::OnSort(SortColumn column) {
  // Fewer than two rows have no order to change.
  if (rows_.size() < 2) return;
  owner_.sorter().Sort(&rows_, column);
  Refill();
}

void SearchWindow::OnRestore() {
  dialog_->showNormal();
  const WidgetDef* size = FindControlWidget(SECTION_KSEARCH, KSEARCH_SIZE);
  if (size != nullptr && size->width > 0 && size->height > 0) dialog_->SetWindowSize(size->width, size->height);
  QWidget& main = owner_.main().window();
  // Places the window right beside the main window, top edges level, when the main window is
  // shown.
  if (main.isVisible()) dialog_->move(main.frameGeometry().right() + 1, main.frameGeometry().top());
}

void SearchWindow::OnAlwaysOnTop() {
  const bool onTop = IsWidgetChecked(dialog_, KSEARCH_ALWAYSONTOP);
  dialog_->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
  // Changing a window flag hides a Qt widget, so it is shown again.
  dialog_->show();
}

void SearchWindow::Close() {
  owner_.SaveSize(*dialog_);
  EndSkinnedDialog(dialog_, 0);
}

// A right click on a result (the press has selected it) opens the address
// book's menu for its number, once the button is released.
int SearchWindow::OnChildRightButton(SkinWindow& window, int childId, QPoint clientPos, bool released) {
  // Only the release on the results list opens the menu; the press is left to select the row.
  if (childId != KSEARCH_RESULTS || !released) return 0;
  const SearchResult* found = Selected();
  if (found == nullptr || !owner_.hooks().contactMenu) return 0;
  // clientPos is relative to the client area, so the client origin is added before mapping to
  // screen coordinates.
  owner_.hooks().contactMenu(found->number, window.mapToGlobal(clientPos + window.ClientOrigin()));
  return 1;
}

int SearchWindow::OnClose(SkinWindow& window) {
  owner_.SaveSize(window);
  return 0;  // the dialog goes on to end itself
}

// ---- Results ---------------------------------------------------------------

void SearchWindow::ShowResults(std::vector<SearchResult> rows) {
  rows_ = std::move(rows);
  // The sorter's state starts over with each new set of results.
  owner_.sorter().Reset();
  Refill();
}

void SearchWindow::ShowPresence(const std::map<std::string, int>& presence) {
  // The "online only" box is read now, when the presence arrives, not when the search started.
  ApplyPresence(&rows_, presence, IsWidgetChecked(dialog_, KSEARCH_ONLINEONLY));
  Refill();
}

// One list item per row; the items only carry the place, the row's fields
// stay in rows_ and are drawn by OnDrawItem.
void SearchWindow::Refill() {
  QListWidget* list = ResultsList();
  if (list == nullptr) return;
  list->clear();
  for (const SearchResult& r : rows_) {
    // The item's text is the person's name, empty for the nothing-found row; the columns are
    // painted from rows_ by the item's index.
    auto* item = new QListWidgetItem(FromUtf8(DisplayText(r.nothingFound ? "" : r.firstName + " " + r.lastName)));
    item->setSizeHint(QSize(0, kRowHeight));
    list->addItem(item);
  }
  // The row count changed, so the skin scroller is set anew.
  SyncScroller();
  dialog_->update();
}

void SearchWindow::DrawColumn(QPainter& p, const QRect& row, int header, const std::string& text) const {
  const QRect headerRect = dialog_->WidgetRect(header);
  const QRect listRect = dialog_->WidgetRect(KSEARCH_RESULTS);
  if (headerRect.isEmpty()) return;
  // With a header from x 120 to 199 over a list starting at 10: left is 120-10+4 = 114 and right
  // is 200-10-4 = 186, a cell 72 pixels wide.
  const int left = headerRect.left() - listRect.left() + kColumnMargin;
  const int right = headerRect.right() + 1 - listRect.left() - kColumnMargin;
  const QRect cell(row.left() + left, row.top(), std::max(0, right - left), row.height());
  // The header's RTL flag sets the text direction of its whole column.
  const bool rtl = (dialog_->Widgets()[header].flags & WF_RTL) != 0;
  DrawSkinText(p, cell, FromUtf8(DisplayText(text)), Qt::AlignLeft | Qt::AlignVCenter, rtl);
}

int SearchWindow::OnDrawItem(SkinWindow&, int controlId, int item, QPainter& p, const QRect& rect) {
  // Other controls, and items with no row behind them, return 0 and are left to default drawing.
  if (controlId != KSEARCH_RESULTS || item < 0 || item >= static_cast<int>(rows_.size())) return 0;
  const SearchResult& r = rows_[item];
  QListWidget* list = ResultsList();
  const bool selected = list != nullptr && list->currentRow() == item;
  p.save();
  // The selected row takes the address book's selection colour with white text; the others take
  // the list's background and the drop list's text colour.
  p.fillRect(rect, selected ? SectionColor(SECTION_ADDRBOOK, ADDRBOOK_SELCOLOR, QColor(47, 124, 246))
                            : SectionColor(SECTION_LISTBOX, LISTBOX_BKGCOLOR, Qt::white));
  p.setPen(selected ? QColor(Qt::white) : SectionColor(SECTION_DROPLIST, DROPLIST_TEXTCOLOR, Qt::black));
  if (list != nullptr) p.setFont(list->font());
  if (r.nothingFound) {
    DrawColumn(p, rect, KSEARCH_HEADERNAME, TableUtf8(STR_NOTHINGFOUND));
  } else {
    DrawColumn(p, rect, KSEARCH_HEADERNAME, r.firstName + " " + r.lastName);
    DrawColumn(p, rect, KSEARCH_HEADERKONUM, WithoutProductPrefix(r.number, true));
    DrawColumn(p, rect, KSEARCH_HEADERCITY, r.city);
    DrawColumn(p, rect, KSEARCH_HEADERCOUNTRY, r.country);
    DrawColumn(p, rect, KSEARCH_HEADERUSERNAME, r.userName);
  }
  // Rows with unknown presence get no icon.
  if (item < kPresenceIconRows && r.presence != kRowPresenceUnknown) {
    const QImage icon = StatusPicture(r.presence == kRowPresenceOnline ? MAIN_GREENSTATUS : MAIN_REDSTATUS);
    const QRect status = dialog_->WidgetRect(KSEARCH_HEADERSTATUS);
    const QRect listRect = dialog_->WidgetRect(KSEARCH_RESULTS);
    if (!icon.isNull() && !status.isEmpty()) {
      // The icon is centred in the status header's column and in the row's height.
      const int x = rect.left() + status.left() - listRect.left() + (status.width() - icon.width()) / 2;
      const int y = rect.top() + (rect.height() - icon.height()) / 2;
      p.drawImage(x, y, icon);
    }
  }
  p.restore();
  return 1;
}

void SearchWindow::OnPaint(SkinWindow& window, QPainter& p) {
  // Only the note is painted here.
  if (note_.empty()) return;
  const QRect list = window.WidgetRect(KSEARCH_RESULTS);
  const QRect line(list.left(), list.bottom() + 4, list.width(), 16);
  p.setPen(QColor(96, 106, 122));
  p.setFont(SectionFont(SECTION_TEXT, TEXT_DEFAULTFONT));
  DrawSkinText(p, line, FromUtf8(note_), Qt::AlignLeft | Qt::AlignVCenter,
               RightToLeftMode());
}

// The list and its scroller move together.
int SearchWindow::OnScroll(SkinWindow&, int, int position, QWidget*) {
  QListWidget* list = ResultsList();
  if (list == nullptr) return 0;
  QScrollBar* bar = list->verticalScrollBar();
  // The skin scroller works in 0 to 10000: position 5000 on a bar with maximum 40 gives value 20.
  // The long long keeps the product from overflowing int.
  bar->setValue(static_cast<int>(static_cast<long long>(position) * bar->maximum() / 10000));
  return 1;
}

void SearchWindow::SyncScroller() {
  QListWidget* list = ResultsList();
  const SkinWidgets& widgets = dialog_->Widgets();
  // Nothing is synced when the skin lacks the scroller or defines it as another kind of control.
  if (list == nullptr || static_cast<int>(widgets.size()) <= KSEARCH_RESULTSSCROLL ||
      widgets[KSEARCH_RESULTSSCROLL].type != WT_VSCROLLER) {
    return;
  }
  auto* scroller = static_cast<SkinScroller*>(AsSkinWindow(dialog_->Child(KSEARCH_RESULTSSCROLL)));
  if (scroller == nullptr) return;
  QScrollBar* bar = list->verticalScrollBar();
  // The inverse of OnScroll: value 10 of maximum 40 gives 2500, and a list that cannot scroll puts
  // the scroller at 0.
  scroller->SetPosition(bar->maximum() > 0 ? static_cast<int>(10000LL * bar->value() / bar->maximum()) : 0);
}

// ---------------------------------------------------------------------------
// The opener

SearchWindows::SearchWindows(MainWindow& main, tPhone& phone, Settings& settings, SearchWindowHooks hooks,
                             ImsRequestOptions options)
    : main_(main),
      phone_(phone),
      settings_(settings),
      hooks_(std::move(hooks)),
      search_([&phone](Endpoint* directory) {
        // The search finds the directory's address through the phone's lookup under the directory
        // service name.
        return phone.lookup().LookupTarget(kDirectoryServiceName, directory, 0, 0, 0);
      },
              [this](uint16_t country) {
                // Runs on the search thread: the hook must be safe there
                // (the address book's country table is read-only).
                if (!hooks_.countries) return std::string();
                // The search's country numbers turn back into names through the hook; an unknown
                // number or a missing hook gives an empty name.
                for (const auto& [number, text] : hooks_.countries()) {
                  if (number == country) return text;
                }
                return std::string();
              },
              std::move(options)) {
  // The token is kept so the destructor removes exactly this listener.
  listenerToken_ = main_.AddEventListener([this](const EngineEvent& event, intptr_t*) {
    return OnEngineEvent(event.code, event.value);
  });
}

SearchWindows::~SearchWindows() {
  // The listener goes first so no engine event reaches this object while it is torn down.
  main_.RemoveEventListener(listenerToken_);
  // The window refers to this opener: it goes first.
  if (window_ != nullptr) delete &window_->window();
  // A presence query still running reads the list presence_ owns, so it is cancelled before that
  // list is freed with the member.
  if (presence_) phone_.lookup().CancelQuery();
}

SearchWindow* SearchWindows::Open() {
  // A second open brings the existing window forward instead of making another.
  if (window_ != nullptr) {
    window_->window().showNormal();
    window_->window().raise();
    window_->window().activateWindow();
    return window_;
  }
  // The procedure is made with the dialog and belongs to it: created once
  // the dialog exists, handed its pointer by the dialog's first hook.
  struct Opening : SkinProcedure {
    SearchWindows* owner;
    SearchWindow* made = nullptr;
    int OnInitDialog(SkinWindow& dialog, std::intptr_t) override {
      made = new SearchWindow(*owner, &dialog);
      // From here on the dialog calls SearchWindow's procedure; Opening serves only this first
      // hook.
      dialog.SetProcedure(made->procedure());
      return made->OnInitDialog(dialog, 0);
    }
  } opening;
  opening.owner = this;
  SkinWindow* dialog = CreateSkinnedDialog(nullptr, SECTION_KSEARCH, TableUtf8(STR_W_KSEARCH), &opening, 0, 0);
  // made is set only if the dialog's init hook ran inside CreateSkinnedDialog; without it no
  // window is kept.
  if (dialog == nullptr || opening.made == nullptr) return nullptr;
  window_ = opening.made;
  // The size the user gave it last time, never smaller than the skin's.
  WindowSize size{dialog->width(), dialog->height()};
  // The stored size is applied only when RestoreWindowSize returns 1.
  if (RestoreWindowSize(settings_, kWindowName, &size) == 1) dialog->SetWindowSize(size.width, size.height);
  return window_;
}

void SearchWindows::SaveSize(const SkinWindow& dialog) {
  // A minimized window's size is not stored, so the last normal size stays saved.
  if (dialog.isMinimized()) return;
  SaveWindowSize(settings_, kWindowName, WindowSize{dialog.width(), dialog.height()});
}

void SearchWindows::SetHooks(SearchWindowHooks hooks) {
  if (DirectorySearch::Running()) return;  // the search thread reads the country hook
  hooks_ = std::move(hooks);
  // The country drop-down is refilled so its indexes match the numbers of the new hook.
  if (window_ != nullptr) window_->FillCountries();
}

bool SearchWindows::StartSearch(const SearchQuery& query) {
  return search_.Start(query, [this](std::vector<SearchResult> rows) {
    // On the search thread: hand the rows over to the window thread. The
    // opener outlives the thread; the window may not, so Deliver looks.
    QMetaObject::invokeMethod(this, [this, rows = std::move(rows)]() mutable { Deliver(std::move(rows)); },
                              Qt::QueuedConnection);
  });
}

void SearchWindows::Deliver(std::vector<SearchResult> rows) {
  // The window may have gone while the rows were on their way.
  if (window_ == nullptr) return;
  window_->ShowResults(rows);
  // An empty result or a "nothing found" row has no numbers to ask about.
  if (!rows.empty() && !rows.front().nothingFound) AskPresence(rows);
}

// One presence query for the results. While another query runs (the
// address book's) this one waits for its end; a newer search replaces a
// waiting one.
void SearchWindows::AskPresence(const std::vector<SearchResult>& rows) {
  // While our previous query still reads its list, no new one is asked.
  if (phone_.lookup().ReadingList(presence_.get())) return;
  presence_.reset();  // ended or cancelled (the address book's query cancels others)
  auto list = std::make_unique<QueryList>();
  for (uint32_t i = 0; i < rows.size(); ++i) {
    QueryEntry entry;
    // Numbers that give no presence key are left out; entry.index keeps the row each entry came
    // from.
    if (!PresenceKey(rows[i].number, &entry.prefix, &entry.local)) continue;
    entry.index = i;
    list->entries.push_back(entry);
  }
  if (list->entries.empty()) return;
  // Sorted by prefix; being stable, entries with the same prefix stay in row order.
  std::stable_sort(list->entries.begin(), list->entries.end(),
                   [](const QueryEntry& a, const QueryEntry& b) { return a.prefix < b.prefix; });
  if (phone_.lookup().queryRunning()) {
    // Another query is running: this list waits, replacing any list already waiting, and
    // OnEngineEvent starts it when that query ends.
    waitingPresence_ = std::move(list);
    return;
  }
  presence_ = std::move(list);
  phone_.lookup().QueryPresence(presence_.get());
}

bool SearchWindows::OnEngineEvent(int code, intptr_t value) {
  // Only a query's end with value 0 matters here; every other event passes on untouched.
  if (code != EV_QUERYDONE || value != 0) return false;
  if (!presence_) {
    // Another query ended: a waiting one of ours may start now.
    if (waitingPresence_ && window_ != nullptr) {
      presence_ = std::move(waitingPresence_);
      phone_.lookup().QueryPresence(presence_.get());
    }
    return false;
  }
  // Another query's end while ours still runs (it started after that one
  // had posted its end): ours reports for itself later.
  if (phone_.lookup().ReadingList(presence_.get())) return false;
  std::map<std::string, int> answers;
  for (const QueryEntry& e : presence_->entries) {
    char number[24];
    // Each number is rebuilt as text for the map: prefix 0 gives seven digits, so local 1234 is
    // "0001234", while prefix 12 with local 345 gives "0120000345".
    if (e.prefix == 0) {
      std::snprintf(number, sizeof number, "%07u", e.local);
    } else {
      std::snprintf(number, sizeof number, "%03u%07u", e.prefix, e.local);
    }
    // Any nonzero result counts as online.
    answers[number] = e.result != 0 ? kRowPresenceOnline : kRowPresenceOffline;
  }
  // Cleared before the rows are shown, so the next search can ask anew.
  presence_.reset();
  if (window_ != nullptr) window_->ShowPresence(answers);
  return false;  // the address book may be waiting for the same event
}

std::unique_ptr<SearchWindows> InstallSearchWindows(MainWindow& main, tPhone& phone, Settings& settings,
                                                    SearchWindowHooks hooks) {
  ImsRequestOptions options;
  // The options carry the directory key from settings, the overall deadline and a logger that
  // writes each line to the phone's log.
  options.key = ReadDirectoryKey(settings);
  options.overallTimeoutMs = kSearchDeadlineMs;
  // The line is passed through "%s", so any percent sign in it is not read as a format directive.
  options.log = [&phone](const std::string& line) { phone.log().Line("%s", line.c_str()); };
  auto windows = std::make_unique<SearchWindows>(main, phone, settings, std::move(hooks), std::move(options));
  SearchWindows* opener = windows.get();
  // The handler holds a raw pointer, so it works only while the returned opener lives.
  main.SetCommandHandler(MAIN_KSEARCH, [opener] { opener->Open(); });
  return windows;
}
