/*
 * Provides the address-book window and its owner, ContactWindows. The owner holds the contact
 * book, loads it with the support lines, answers contact lookups and engine events, runs presence
 * queries and a one-at-a-time server synchronisation, and opens or closes the window. The window
 * shows rows_, a filtered and sorted copy of the book that OnDrawItem paints, and routes commands.
 * Editing goes to one AddressEntryWindow at a time. In picking mode the window answers a caller's
 * callback instead of dialling. Book changes from any thread are posted to the owner's thread,
 * which refreshes an open window.
 */
#include "app/windows/address_book_window.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <cstdio>
#include <filesystem>

#include "app/windows/address_entry_window.h"
#include "app/windows/chat_window_controls.h"
#include "app/windows/event_texts.h"
#include "app/windows/main_window.h"
#include "app/windows/notice_box.h"
#include "data/contact_text.h"
#include "engine/data_service.h"
#include "engine/events.h"
#include "engine/number_lookup.h"
#include "engine/phone.h"
#include "engine/server_session.h"
#include "platform/thread_start.h"
#include "skin/code_page.h"
#include "skin/string_table.h"
#include "skin/toolkit/skin_paint.h"
#include "skin/widget_names.h"

namespace {

// Pixel height given to each list item as its size hint.
constexpr int kRowHeight = 15;
// Icons are drawn only for the first rows, as many as a list can usefully hold.
constexpr int kMaxIconRows = 50000;

// Passing the size keeps the whole string rather than stopping at a null byte.
QString FromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string ToUtf8(const QString& s) { return s.toUtf8().toStdString(); }

// The column a header control sorts by.
struct SortColumn {
  int control;
  ContactSort column;
};
// OnCommand searches this table before its switch, so a header control sorts and never reaches the
// switch.
constexpr SortColumn kSortColumns[] = {
    {ADDRBOOK_KNAME, ContactSort::kName},         {ADDRBOOK_KONUMBER, ContactSort::kKoNumber},
    {ADDRBOOK_MOBILENUMBER, ContactSort::kMobile}, {ADDRBOOK_WEBCAM, ContactSort::kWebcam},
    {ADDRBOOK_SPEEDDIAL, ContactSort::kSpeedDial}, {ADDRBOOK_ONLINE, ContactSort::kPresence},
};

// The last chosen sort column lasts for the run of the client.
ContactSort g_sortColumn = ContactSort::kNone;

// Mark 1 is amber and any other mark is green. OnDrawItem calls this only for marks 1 and 2.
QColor PresenceColor(int mark) { return mark == 1 ? QColor(232, 163, 23) : QColor(46, 160, 67); }

}  // namespace

// ---------------------------------------------------------------------------
// The window

AddressBookWindow::AddressBookWindow(ContactWindows& contacts) : contacts_(contacts) {
  // The client size comes from the design's ADDRBOOK_SIZE rect. The child controls must exist
  // before the Child lookups below, or they find nothing and no signals are connected.
  window_ = std::make_unique<SkinWindow>(SECTION_ADDRBOOK, SkinWindowKind::kFramed, static_cast<SkinProcedure*>(this));
  window_->setWindowTitle(FromUtf8(TableUtf8(STR_W_ADR)));
  window_->setObjectName(QStringLiteral("AddressBook"));
  const SkinRect& size = window_->Widgets()[ADDRBOOK_SIZE].rect;  // the design's size
  window_->SetClientSize(size.right - size.left, size.bottom - size.top);
  window_->CreateChildControls();
  if (auto* list = qobject_cast<QListWidget*>(window_->Child(ADDRBOOK_LIST))) {
    JoinScroller(*window_, ADDRBOOK_VSCROLLER, list);
    // A double-click answers a picker with the row; otherwise it opens the contact's entry.
    QObject::connect(list, &QListWidget::itemDoubleClicked, [this](QListWidgetItem*) {
      if (picking()) {
        FinishPicking(kPickChosen);
      } else {
        OnInfo();
      }
    });
  }
  if (auto* search = qobject_cast<QLineEdit*>(window_->Child(ADDRBOOK_SEARCHSTRING))) {
    search->setMaxLength(100);
    // Every edit refilters and resorts the whole book.
    QObject::connect(search, &QLineEdit::textChanged, [this](const QString& text) {
      search_ = ToUtf8(text);
      Refresh();
    });
  }
  Refresh();
  window_->show();
  window_->activateWindow();
}

AddressBookWindow::~AddressBookWindow() = default;

// The selection is remembered by contact id, not by row, because filtering and sorting move rows.
// If that contact is filtered out, no row stays selected.
void AddressBookWindow::Refresh() {
  uint64_t selected = 0;
  const int row = selectedRow();
  if (row >= 0 && row < static_cast<int>(rows_.size())) selected = rows_[row].id;
  rows_ = FilterContacts(contacts_.book().Contacts(), search_);
  SortContacts(&rows_, g_sortColumn);
  FillList();
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].id == selected) SelectRow(static_cast<int>(i));
  }
  window_->update();
}

void AddressBookWindow::FillList() {
  auto* list = qobject_cast<QListWidget*>(window_->Child(ADDRBOOK_LIST));
  if (list == nullptr) return;
  list->clear();
  for (const Contact& c : rows_) {
    // The row's text is for accessibility and tests; the procedure paints it.
    auto* item = new QListWidgetItem(FromUtf8(c.kName() + "\t" + WithoutKoPrefix(c.koNumber())), list);
    item->setSizeHint(QSize(list->width(), kRowHeight));
  }
  list->viewport()->update();
}

int AddressBookWindow::selectedRow() const {
  auto* list = qobject_cast<QListWidget*>(window_->Child(ADDRBOOK_LIST));
  return list != nullptr ? list->currentRow() : -1;
}

void AddressBookWindow::SelectRow(int row) {
  if (auto* list = qobject_cast<QListWidget*>(window_->Child(ADDRBOOK_LIST))) list->setCurrentRow(row);
}

// Setting the line edit's text fires textChanged, which stores search_ and refreshes. The else
// branch does this itself only when the control is absent.
void AddressBookWindow::SetSearchText(const std::string& text) {
  if (auto* search = qobject_cast<QLineEdit*>(window_->Child(ADDRBOOK_SEARCHSTRING))) {
    search->setText(FromUtf8(text));
  } else {
    search_ = text;
    Refresh();
  }
}

ContactSort AddressBookWindow::sortColumn() const { return g_sortColumn; }

// The contact is read again from the book by id, so it reflects edits made since the last Refresh.
// The result is false with no selected row or when the id is gone.
bool AddressBookWindow::SelectedContact(Contact* out) const {
  const int row = selectedRow();
  if (row < 0 || row >= static_cast<int>(rows_.size())) return false;
  return contacts_.book().Find(rows_[row].id, out);
}

// Returns 1 when the command was handled here and 0 to let the default handling run.
int AddressBookWindow::OnCommand(SkinWindow&, int id, int, QWidget*) {
  for (const SortColumn& s : kSortColumns) {
    if (s.control == id) {
      OnSort(s.column);
      return 1;
    }
  }
  switch (id) {
    case ADDRBOOK_CLOSE:
    case ADDRBOOK_CANCEL:
      // Closing during picking answers the picker with nothing before the window goes.
      if (picking()) FinishPicking(kPickNothing);
      OnClose();
      break;
    case ADDRBOOK_OK:
      if (picking()) {
        FinishPicking(kPickChosen);
      } else {
        OnClose();
      }
      break;
    case ADDRBOOK_MINIMIZE:
      window_->showMinimized();
      break;
    case ADDRBOOK_RESTORE:
      window_->showNormal();
      break;
    case ADDRBOOK_ALWAYSONTOP:
      // Qt hides a widget whose window flags change, so show() brings it back with the new flag.
      window_->setWindowFlag(Qt::WindowStaysOnTopHint, IsWidgetChecked(window_.get(), ADDRBOOK_ALWAYSONTOP));
      window_->show();
      break;
    case ADDRBOOK_INFO:
      OnInfo();
      break;
    case ADDRBOOK_MYDETAILS:
      OnMyDetails();
      break;
    case ADDRBOOK_ADD:
      OnAdd();
      break;
    case ADDRBOOK_ERASE:
      OnErase();
      break;
    case ADDRBOOK_CALL:
      if (picking()) {
        FinishPicking(kPickAndSend);
      } else {
        OnCall();
      }
      break;
    case ADDRBOOK_IMPORT:
      OnImport();
      break;
    case ADDRBOOK_EXPORT:
      OnExport();
      break;
    case ADDRBOOK_SYNCHRONIZE:
      OnSynchronize();
      break;
    default:
      return 0;
  }
  return 1;
}

void AddressBookWindow::OnClose() {
  // The book is saved before the close is scheduled.
  contacts_.book().Save();
  // The window goes once this handler has returned.
  QTimer::singleShot(0, &contacts_, [c = &contacts_] { c->CloseAddressBook(); });
}

void AddressBookWindow::OnSort(ContactSort column) {
  // The column is module-wide, so a window opened later in the same run sorts the same way.
  g_sortColumn = column;
  Refresh();
}

void AddressBookWindow::OpenEntry(const Contact& contact, bool created, bool ownCard) {
  // Only one entry window exists at a time. A second request raises it and ignores the new
  // contact.
  if (entry_) {
    entry_->window().raise();
    return;
  }
  const uint64_t id = contact.id;
  entry_ = std::make_unique<AddressEntryWindow>(
      contacts_, contact, ownCard, [this, id, created, ownCard](bool ok, const Contact& entry) {
        AddressBook& book = contacts_.book();
        if (ownCard) {
          if (ok) book.SetOwnCard(entry);
        } else if (ok) {
          book.Replace(entry);
          // Keep the display names current.
          const std::string& lookup = !entry.koNumber().empty() ? entry.koNumber() : entry.kName();
          // The lookup uses the Ko number, or the name when the number is empty, normalised first.
          if (!lookup.empty()) contacts_.phone().lookup().LookupName(NormalizeContactNumber(lookup));
        } else if (created) {
          book.Remove(id);
        }
        // The entry window calls this itself, so it is destroyed later from the event loop rather
        // than during its own call.
        QTimer::singleShot(0, &contacts_, [this] { entry_.reset(); });
        Refresh();
        // A new contact is selected only if the current filter still lists it.
        if (ok && created) {
          for (size_t i = 0; i < rows_.size(); ++i) {
            if (rows_[i].id == id) SelectRow(static_cast<int>(i));
          }
        }
      });
}

void AddressBookWindow::ShowEntry(uint64_t id, bool created) {
  Contact c;
  if (contacts_.book().Find(id, &c)) OpenEntry(c, created, false);
}

void AddressBookWindow::OnInfo() {
  Contact c;
  if (SelectedContact(&c)) OpenEntry(c, false, false);
}

void AddressBookWindow::OnMyDetails() { OpenEntry(contacts_.book().OwnCard(), false, true); }

void AddressBookWindow::OnAdd() {
  // Returning here avoids adding a blank contact that OpenEntry would then refuse to show.
  if (entry_) return;
  Contact fresh;
  // The contact enters the book before it is edited, which is why cancelling must remove it.
  fresh.id = contacts_.book().Add(fresh);
  OpenEntry(fresh, true, false);
}

void AddressBookWindow::OnErase() {
  Contact c;
  if (!SelectedContact(&c)) return;
  const uint64_t id = c.id;
  // The notice answers later. QPointer lets the answer be dropped if the window has gone by then.
  QPointer<SkinWindow> window(window_.get());
  NoticeBox::Open(TableUtf8(STR_CONFIRMABDELETE), NoticeButtons::kYesNo, [this, window, id](int result) {
    if (result != kNoticeAccepted || window.isNull()) return;
    contacts_.book().Remove(id);
    Refresh();
  });
}

void AddressBookWindow::StartPicking(bool mobile, ContactAccess::Picked done) {
  // An unanswered earlier picker gets kPickNothing, so every callback is answered once.
  if (picked_) FinishPicking(kPickNothing);
  picked_ = std::move(done);
  pickMobile_ = mobile;
  window_->show();
  window_->raise();
  window_->activateWindow();
}

// Answers the picker and closes the window; the answer comes last, so the
// asking window may open the book again from it.
void AddressBookWindow::FinishPicking(int result) {
  // The callback is taken out and cleared first, so it can call StartPicking again without being
  // answered twice.
  ContactAccess::Picked done = std::move(picked_);
  picked_ = nullptr;
  Contact c;
  std::string text;
  if (result != kPickNothing && SelectedContact(&c)) {
    // When either low flag bit is set and a dialable mobile exists, a mobile pick returns the
    // mobile. Otherwise it returns DialText.
    const bool mainMobile = (c.Flags() & 3) != 0 && !c.MobileToDial().empty();
    text = pickMobile_ && mainMobile ? c.MobileToDial() : c.DialText();
  } else {
    // Without a selected contact, any result becomes kPickNothing, and the window stays open.
    result = kPickNothing;
  }
  if (result != kPickNothing) {
    contacts_.book().Save();
    OnClose();
  }
  // OnClose only schedules the close, so the window still exists while the answer runs.
  if (done) done(result, text);
}

void AddressBookWindow::OnCall() {
  Contact c;
  if (!SelectedContact(&c)) return;
  contacts_.book().Save();
  // Dial replaces a name with the number the book holds for it.
  contacts_.Dial(c.DialText());
  OnClose();
}

void AddressBookWindow::OnImport() {
  const QString path = QFileDialog::getOpenFileName(window_.get(), FromUtf8(TableUtf8(STR_ABIMPORT)), QString(),
                                                    FromUtf8(TableUtf8(STR_ABFILES)));
  if (path.isEmpty()) return;
  // The question comes first, from the event loop; the merge then runs with
  // the answer, so nothing waits inside the merge.
  std::vector<Contact> imported, current = contacts_.book().Contacts();
  // A file that reads with a nonzero result ends the import without a message.
  if (ReadContactsFile(ToUtf8(path), &imported) != 0) return;
  bool common = false;
  for (const Contact& a : imported) {
    // Each imported Ko number is compared with each current one. Only a shared number makes the
    // merge question needed.
    for (const Contact& b : current) common = common || SameContactNumber(a.koNumber(), b.koNumber());
  }
  const std::string file = ToUtf8(path);
  // Only the path is captured; Import reads the file again when it runs.
  auto run = [this, file](MergeAnswer answer) {
    contacts_.book().Import(file, [answer] { return answer; });
    Refresh();
  };
  if (!common) {
    run(MergeAnswer::kKeepCurrent);
    return;
  }
  NoticeBox::Open(TableUtf8(STR_ABMERGEASK), NoticeButtons::kYesNo, [run](int result) {
    // Yes keeps the current entries; No takes the imported ones.
    run(result == kNoticeAccepted ? MergeAnswer::kKeepCurrent : MergeAnswer::kTakeImported);
  });
}

void AddressBookWindow::OnExport() {
  const QString path = QFileDialog::getSaveFileName(window_.get(), FromUtf8(TableUtf8(STR_ABEXPORT)), QString(),
                                                    FromUtf8(TableUtf8(STR_ABFILES)));
  if (path.isEmpty()) return;
  // The file dialog has asked about an existing file already.
  if (contacts_.book().Export(ToUtf8(path)) != 0) contacts_.Tell(TableUtf8(STR_ABEXPORTFAILED));
}

void AddressBookWindow::OnSynchronize() {
  // Only a failure is told to the user.
  contacts_.Synchronize([c = &contacts_](bool done) {
    if (!done) c->Tell(TableUtf8(STR_FAILED));
  });
}

int AddressBookWindow::OnChildRightButton(SkinWindow&, int childId, QPoint, bool released) {
  // Only the button's release on the list is handled; the press returns 0.
  if (childId != ADDRBOOK_LIST || !released) return 0;
  const int row = selectedRow();
  // With no selected row the click is still consumed, and no menu opens.
  if (row < 0 || row >= static_cast<int>(rows_.size())) return 1;
  QMenu menu(window_.get());
  const std::vector<std::string> items = ContactMenuItems(row);
  for (size_t i = 0; i < items.size(); ++i) {
    QAction* action = menu.addAction(FromUtf8(items[i]));
    // The row and item index are captured; RunContactMenuItem checks the row again against rows_.
    QObject::connect(action, &QAction::triggered, [this, row, i] { RunContactMenuItem(row, static_cast<int>(i)); });
  }
  menu.exec(QCursor::pos());
  return 1;
}

std::vector<std::string> AddressBookWindow::ContactMenuItems(int row) const {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return {};
  return contacts_.MenuItems(rows_[row].DialText());
}

void AddressBookWindow::RunContactMenuItem(int row, int item) {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return;
  contacts_.RunMenuItem(rows_[row].DialText(), item);
}

int AddressBookWindow::OnDrawItem(SkinWindow& window, int controlId, int item, QPainter& p, const QRect& rect) {
  // Returning 0 for another control or an out-of-range item leaves that painting to the default.
  if (controlId != ADDRBOOK_LIST || item < 0 || item >= static_cast<int>(rows_.size())) return 0;
  const Contact& c = rows_[item];
  auto* list = qobject_cast<QListWidget*>(window.Child(ADDRBOOK_LIST));
  const bool selected = list != nullptr && list->currentRow() == item;
  p.save();
  p.fillRect(rect, selected ? SectionColor(SECTION_ADDRBOOK, ADDRBOOK_SELCOLOR, QColor(214, 228, 250)) : QColor(255, 255, 255));
  p.setFont(WidgetFont(window.Widgets()[ADDRBOOK_LIST], SECTION_LISTBOX, LISTBOX_DEFAULTFONT));
  p.setPen(QColor(31, 38, 51));
  // Columns line up with their headers.
  const int listLeft = window.Widgets()[ADDRBOOK_LIST].actual.left;
  auto column = [&](int header) {
    const SkinRect& h = window.Widgets()[header].actual;
    // Header and list rects are both in window coordinates, so subtracting the list's left edge
    // places the column within the row. For example, a header at 120 over a list at 20 starts the
    // text at row left + 104, and the width is 6 less than the header's.
    return QRect(rect.left() + h.left - listLeft + 4, rect.top(), h.right - h.left - 6, rect.height());
  };
  auto text = [&](int header, const std::string& s) {
    p.drawText(column(header), Qt::AlignLeft | Qt::AlignVCenter, p.fontMetrics().elidedText(FromUtf8(s), Qt::ElideRight, column(header).width()));
  };
  text(ADDRBOOK_KNAME, c.kName());
  text(ADDRBOOK_KONUMBER, WithoutKoPrefix(c.koNumber()));
  text(ADDRBOOK_MOBILENUMBER, c.ListedMobile());
  text(ADDRBOOK_SPEEDDIAL, c.Get(kFieldSpeedDial));
  // Icons are skipped from row kMaxIconRows on, and text columns are still drawn.
  if (item < kMaxIconRows) {
    p.setRenderHint(QPainter::Antialiasing);
    if (c.Get(kFieldWebcam) == "Y") {
      const QRect cell = column(ADDRBOOK_WEBCAM);
      // The icon is 12 by 9: a rounded body 9 wide with a triangle pointing out of its right side.
      const QRect icon(cell.left(), cell.center().y() - 4, 12, 9);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(63, 94, 160));
      p.drawRoundedRect(icon.adjusted(0, 0, -3, 0), 2, 2);
      p.drawPolygon(QPolygon({QPoint(icon.right() - 3, icon.center().y()), QPoint(icon.right() + 1, icon.top()),
                              QPoint(icon.right() + 1, icon.bottom())}));
    }
    // Only marks 1 and 2 get a dot; any other presence value draws nothing.
    if (c.presence == 1 || c.presence == 2) {
      const QRect cell = column(ADDRBOOK_ONLINE);
      p.setPen(Qt::NoPen);
      p.setBrush(PresenceColor(c.presence));
      p.drawEllipse(QRect(cell.left(), cell.center().y() - 4, 9, 9));
    }
  }
  p.restore();
  return 1;
}

int AddressBookWindow::OnClose(SkinWindow&) {
  if (picking()) FinishPicking(kPickNothing);
  OnClose();
  return 1;
}

// ---------------------------------------------------------------------------
// The address book's owner

ContactWindows::ContactWindows(MainWindow& main, tPhone& phone, const std::string& dataDir)
    : QObject(&main.window()), main_(main), phone_(phone), book_(dataDir) {
  setObjectName(QStringLiteral("ContactWindows"));
  // The two support lines come from the string table and are passed to Load.
  SupportLines support;
  support.name1 = TableUtf8(STR_KORVOSUPPORTLINEKNAME);
  support.number1 = TableUtf8(STR_KORVOSUPPORTLINEKONUMBER);
  support.name2 = TableUtf8(STR_KORVOSUPPORTLINEKNAME2);
  support.number2 = TableUtf8(STR_KORVOSUPPORTLINEKONUMBER2);
  book_.Load(support);
  // The own identity is stored here and again at each log-on in OnEngineEvent.
  book_.StoreOwnIdentity(phone_.session().ownNumber(), phone_.settings.username.get());
  book_.SetChangeListener([this] {
    // Changes may come from any thread; the list repaints on the window's.
    QMetaObject::invokeMethod(this, [this] {
      if (window_) window_->Refresh();
    }, Qt::QueuedConnection);
  });
  main_.SetCommandHandler(MAIN_ADDRESSBOOK, [this] { OpenAddressBook(); });
  // A contact that pings us is online; anyone else is told we do not know them.
  main_.SetContactLookup([this](const std::string& number, std::string* name) {
    if (!book_.SetContactOnline(number)) return false;
    // A nonzero result means no name was found, so the number itself is shown.
    if (book_.LookupName(number, MobileSuffix(), name) != 0) *name = number;
    return true;
  });
  // The token is kept in listenerToken_.
  listenerToken_ = main_.AddEventListener([this](const EngineEvent& e, intptr_t* answer) { return OnEngineEvent(e, answer); });
}

ContactWindows::~ContactWindows() {
  // A synchronisation under way ends within the data service's deadline.
  if (syncThread_.joinable()) syncThread_.join();
  // The listener is cleared before the final save, so no refresh is posted to an object being
  // destroyed.
  book_.SetChangeListener(nullptr);
  book_.Save();
}

// The server keeps a copy of the address book: fetch it, merge it into the
// book (the book's own entries win where a number is in both), and send the
// merged book back. A first synchronisation finds no copy and only sends.
// The worker reaches the book through its lock; the answer comes back on
// the window's thread.
bool ContactWindows::Synchronize(std::function<void(bool done)> finished) {
  // exchange returns the previous flag, so a call made while a synchronisation runs returns false
  // and never calls finished. The flag is cleared on the owner's thread when the answer is
  // delivered.
  if (syncRunning_.exchange(true)) return false;
  // Assigning to a std::thread that is still joinable terminates the program, so the finished
  // worker is joined first.
  if (syncThread_.joinable()) syncThread_.join();
  syncThread_ = StartThread([this, finished = std::move(finished)] {
    book_.Save();
    const std::string fetched = phone_.dataDir + "/" + kFetchedAddressBookName;
    bool merged = true;
    std::remove(fetched.c_str());  // an old one is no copy of the service's
    std::error_code ignored;
    // A failed fetch, or no fetched file, leaves merged true, so the book is sent unchanged.
    if (phone_.dataService().SyncAddressBook(false) == 0 && std::filesystem::is_regular_file(fetched, ignored)) {
      // A negative import result cancels the send, and the answer is then false.
      merged = book_.Import(fetched, [] { return MergeAnswer::kKeepCurrent; }) >= 0;
      std::remove(fetched.c_str());
    }
    const bool sent = merged && phone_.dataService().SyncAddressBook(true) == 0;
    // The answer is queued to this object's thread and not run on the worker.
    QMetaObject::invokeMethod(this, [this, finished, sent] {
      syncRunning_ = false;
      if (finished) finished(sent);
    }, Qt::QueuedConnection);
  });
  return true;
}

AddressBookWindow* ContactWindows::OpenAddressBook() {
  if (!window_) {
    window_ = std::make_unique<AddressBookWindow>(*this);
    // Presence is requested only when the window is newly created.
    RequestPresence();
  } else {
    window_->window().show();
    window_->window().raise();
  }
  return window_.get();
}

void ContactWindows::CloseAddressBook() {
  // The window is hidden before it is destroyed.
  if (window_) window_->window().hide();
  window_.reset();
}

void ContactWindows::Dial(const std::string& text) {
  std::string number = text;
  // A name is dialled as the number the book holds for it, so the call does
  // not depend on the server knowing the name.
  std::string found;
  // A result of 0 means the book holds a number for this text.
  if (book_.LookupNumber(text, MobileSuffix(), &found) == 0) number = found;
  main_.FillNumber(number);
  main_.window().DeliverCommand(MAIN_SEND);
}

std::vector<std::string> ContactWindows::MenuItems(const std::string& text) const {
  std::vector<std::string> items = {TableUtf8(STR_POPUPCALL), TableUtf8(STR_POPUPSENDSMS)};
  // Texts starting with '+' get only call and SMS; others get six items.
  if (text.empty() || text[0] != '+') {
    for (int key : {STR_POPUPVIDEOCALL, STR_POPUPSENDVIDEOMSG, STR_POPUPCHATCALL, STR_POPUPFILETRANSFER}) {
      items.push_back(TableUtf8(key));
    }
  }
  return items;
}

void ContactWindows::RunMenuItem(const std::string& text, int item) {
  // The order matches MenuItems. Slot 0 is null because item 0 dials.
  const std::function<void(const std::string&)>* hooks[] = {nullptr, &hooks_.sms, &hooks_.videoCall,
                                                            &hooks_.videoMessage, &hooks_.chat, &hooks_.file};
  if (item == 0) {
    Dial(text);
    return;
  }
  // Indexes outside the table are ignored.
  if (item < 0 || item >= static_cast<int>(std::size(hooks))) return;
  if (*hooks[item]) {
    (*hooks[item])(text);
  } else {
    Tell("This window is not available yet");
  }
}

void ContactWindows::ShowContact(const std::string& number, const std::string& kName) {
  // FindContact returns 0 when the number is unknown. A contact is then created with the formatted
  // number and the given name, and opened as created, so cancelling removes it.
  uint64_t id = book_.FindContact(number, true);
  const bool created = id == 0;
  if (created) {
    Contact fresh;
    fresh.Set(kFieldKoNumber, FormatContactNumber(number));
    fresh.Set(kFieldKName, kName);
    id = book_.Add(fresh);
  }
  OpenAddressBook()->ShowEntry(id, created);
}

ContactAccess ContactWindows::Access() {
  ContactAccess access;
  access.pick = [this](bool mobile, ContactAccess::Picked done) { OpenAddressBook()->StartPicking(mobile, std::move(done)); };
  access.show = [this](const std::string& text) {
    if (!text.empty()) ShowContact(text, {});
  };
  access.number = [this](const std::string& text, bool mobile) {
    Contact c;
    // An empty text, or one the book cannot find, gives an empty string.
    if (text.empty() || !book_.Find(book_.FindContact(text, true), &c)) return std::string();
    return mobile ? c.MobileToDial() : c.koNumber();
  };
  return access;
}

std::string ContactWindows::MobileSuffix() const { return TableUtf8(STR_MOBILE); }

void ContactWindows::Tell(const std::string& text) {
  lastMessage_ = text;
  NoticeBox::Open(text, NoticeButtons::kOk, nullptr);
}

bool ContactWindows::OnEngineEvent(const EngineEvent& event, intptr_t* /*answer*/) {
  switch (event.code) {
    case EV_PINGQUERY:
      // The main window answers it through the contact lookup below and
      // tells the user that the contact came online.
      return false;
    case EV_NAMERESOLVED: {
      // Each resolved name and number pair is added to the book.
      const auto [name, number] = phone_.lookup().lastResolved();
      book_.LearnNamePair(name, number);
      return false;
    }
    case EV_QUERYDONE:
      ApplyPresence();
      // Presence is applied on every EV_QUERYDONE; a value of 0 marks the end of the query.
      if (event.value == 0) {
        presenceRunning_ = false;
        if (countOnlineWhenDone_) ShowContactsOnline();
      }
      return false;
    case EV_SERVERSTATUS:
      if (event.value == kServerStatusLoggedOn) {
        book_.StoreOwnIdentity(phone_.session().ownNumber(), phone_.settings.username.get());
        RequestPresence();
        // The online count is shown at the end only when a presence query is running.
        countOnlineWhenDone_ = presenceRunning_;
      }
      return false;
    default:
      return false;
  }
}

void ContactWindows::RequestPresence() {
  const std::string own = NormalizeContactNumber(phone_.session().ownNumber());
  uint32_t ownPrefix = 0;
  // The prefix is the first three digits of the normalised own number; for example, "0441234"
  // gives 44. Fewer than three leading digits leave it 0.
  if (own.size() >= 3 && std::all_of(own.begin(), own.begin() + 3, [](char c) { return c >= '0' && c <= '9'; })) {
    ownPrefix = static_cast<uint32_t>(std::stoul(own.substr(0, 3)));
  }
  const std::vector<PresenceRequest> requests = book_.PresenceRequests(ownPrefix);
  if (requests.empty()) return;
  // A running query reads the old list: the engine cancels it before the
  // next one starts, and only then is the list replaced.
  phone_.lookup().CancelQuery();
  auto list = std::make_unique<QueryList>();
  // queryIds_[i] holds the contact id for entry index i.
  queryIds_.clear();
  for (size_t i = 0; i < requests.size(); ++i) {
    QueryEntry e;
    e.prefix = requests[i].prefix;
    e.local = requests[i].local;
    e.index = static_cast<uint32_t>(i);
    list->entries.push_back(e);
    queryIds_.push_back(requests[i].contactId);
  }
  // query_ owns the list the engine reads, so it must live until the next query replaces it.
  query_ = std::move(list);
  presenceRunning_ = true;
  phone_.lookup().QueryPresence(query_.get());
}

void ContactWindows::ApplyPresence() {
  if (!query_) return;
  for (const QueryEntry& e : query_->entries) {
    // A result of 0 leaves the contact's presence untouched, and an index beyond queryIds_ is
    // skipped.
    if (e.index < queryIds_.size() && e.result != 0) book_.SetPresence(queryIds_[e.index], static_cast<int>(e.result));
  }
}

void ContactWindows::ShowContactsOnline() {
  countOnlineWhenDone_ = false;
  if (!query_) return;
  // Every entry with a nonzero result counts as online.
  const auto online = std::count_if(query_->entries.begin(), query_->entries.end(),
                                    [](const QueryEntry& e) { return e.result != 0; });
  main_.ShowNotice(CodePageToUtf8(FormatText(STR_NCONTACTSONLINE, static_cast<long long>(online)), LanguageCodePage()));
}

ContactWindows* InstallContactWindows(MainWindow& main, tPhone& phone, const std::string& dataDir) {
  // The object's QObject parent is the main window, which deletes it.
  return new ContactWindows(main, phone, dataDir);
}
