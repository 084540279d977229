/*
 * Shows the current time in the local zone, in UTC and in five chosen zones, refreshing on a
 * timer, and keeps named sets of five zones in a file under the data folder. Open allows one
 * window at a time: a second call raises the existing window, and the WorldTimeWindow is deleted
 * when its window is destroyed. Initialization fills the zone dropdowns from Qt's zone ids and the
 * list dropdown from the file, then selects the list named in settings. Choosing a list fills the
 * five zone dropdowns, and each change redraws the times. Save changes only the table in memory,
 * while OK and Remove write the file.
 */
#include "app/windows/world_time_window.h"

#include <QLineEdit>
#include <QPointer>

#include "app/setting_names.h"
#include "app/settings.h"
#include "app/windows/event_texts.h"
#include "app/windows/main_window.h"
#include "skin/string_table.h"
#include "skin/toolkit/dialogs.h"
#include "skin/toolkit/dropdown.h"
#include "skin/widget_names.h"

namespace {

// The QPointer turns null when the window is destroyed, so Current cannot return a table whose
// window is gone.
QPointer<SkinWindow> g_openWindow;
// The table of g_openWindow, cleared by the destroyed handler and read only while g_openWindow is
// non-null.
WorldTimeWindow* g_open = nullptr;

// Index i of both arrays belongs together: the zone chosen in kZoneControls[i] decides the text of
// kTimeControls[i].
constexpr int kZoneControls[kTimeZoneSlots] = {WORLDTIME_TZ1, WORLDTIME_TZ2, WORLDTIME_TZ3, WORLDTIME_TZ4,
                                               WORLDTIME_TZ5};
constexpr int kTimeControls[kTimeZoneSlots] = {WORLDTIME_TIME1, WORLDTIME_TIME2, WORLDTIME_TIME3, WORLDTIME_TIME4,
                                               WORLDTIME_TIME5};

std::string Lower(std::string text) {
  // Only ASCII letters are folded; other bytes, including those of UTF-8 characters, stay as they
  // are.
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

// The first item equal to the text, letter case ignored; -1 when none is.
int FindIgnoringCase(SkinDropDown* drop, const std::string& text) {
  const std::string wanted = Lower(text);
  for (int i = 0; i < drop->Count(); ++i) {
    if (Lower(drop->ItemText(i)) == wanted) return i;
  }
  return -1;
}

}  // namespace

WorldTimeWindow* WorldTimeWindow::Current() { return g_openWindow != nullptr ? g_open : nullptr; }

WorldTimeWindow* WorldTimeWindow::Open(const WorldTimeOptions& options) {
  // With an open window, the options passed in are not used.
  if (WorldTimeWindow* open = Current()) {
    open->window().showNormal();
    open->window().raise();
    open->window().activateWindow();
    return open;
  }
  // When the skin window cannot be made, the table is deleted and null is returned; otherwise the
  // table's lifetime follows the window.
  auto* table = new WorldTimeWindow(options);
  SkinWindow* window = CreateSkinnedDialog(nullptr, SECTION_WORLDTIME, TableUtf8(STR_W_WTT), table, 0, 0);
  if (window == nullptr) {
    delete table;
    return nullptr;
  }
  table->window_ = window;
  g_open = table;
  g_openWindow = window;
  // The table and its timer go with the window.
  QObject::connect(window, &QObject::destroyed, [table] {
    // A later Open may already have replaced g_open, so it is cleared only when it still names
    // this table.
    if (g_open == table) g_open = nullptr;
    delete table;
  });
  return table;
}

WorldTimeWindow::WorldTimeWindow(const WorldTimeOptions& options) : options_(options) {
  timer_.setInterval(kRefreshMs);
  QObject::connect(&timer_, &QTimer::timeout, [this] { ShowTimes(); });
}

WorldTimeWindow::~WorldTimeWindow() { timer_.stop(); }

SkinDropDown* WorldTimeWindow::ListDrop() const {
  // May be null when the skin lacks the control, and every caller tests for that.
  return static_cast<SkinDropDown*>(AsSkinWindow(window_->Child(WORLDTIME_LIST)));
}

SkinDropDown* WorldTimeWindow::ZoneDrop(int slot) const {
  return static_cast<SkinDropDown*>(AsSkinWindow(window_->Child(kZoneControls[slot])));
}

// The last text written through SetShown, or empty for a control never set.
std::string WorldTimeWindow::ShownText(int control) const {
  const auto found = shown_.find(control);
  return found == shown_.end() ? std::string() : found->second;
}

std::string WorldTimeWindow::TimeText(const QDateTime& at, const QLocale& locale) {
  // Short time, a space, then the long date, all in the options' locale.
  return (locale.toString(at.time(), QLocale::ShortFormat) + " " + locale.toString(at.date(), QLocale::LongFormat))
      .toStdString();
}

int WorldTimeWindow::OnInitDialog(SkinWindow& window, std::intptr_t) {
  window_ = &window;
  // An invalid local zone leaves the name blank.
  SetShown(WORLDTIME_LOCALTZ, options_.localZone.isValid() ? options_.localZone.id().toStdString() : "");
  // Both kinds of dropdown are filled before OnList, which looks up the list name in lists_ and
  // the zone names among the dropdown items.
  FillZones();
  FillLists();
  std::string defaultList;
  if (options_.settings != nullptr) options_.settings->ReadText(kRootKey, setting::DefaultTZList, &defaultList);
  if (SkinDropDown* list = ListDrop()) {
    // A list name is typed here to save the chosen zones under it.
    if (auto* field = qobject_cast<QLineEdit*>(list->Child(DROPLIST_EDIT))) field->setReadOnly(false);
    // A saved default that is no longer among the lists gives no selection and an empty name, so
    // OnList clears all five zones.
    const int index = list->FindStringExact(defaultList);
    list->SetCurSel(index);
    list->SetText(index >= 0 ? defaultList : "");
  }
  OnList();
  timer_.start();
  ShowTimes();
  return 1;
}

void WorldTimeWindow::FillZones() {
  zoneIds_.clear();
  // Keyed by the lowercased id so that lookups ignore case; of ids that differ only in case,
  // emplace keeps the first.
  for (const QByteArray& id : QTimeZone::availableTimeZoneIds()) zoneIds_.emplace(Lower(id.toStdString()), id);
  for (int slot = 0; slot < kTimeZoneSlots; ++slot) {
    SkinDropDown* drop = ZoneDrop(slot);
    if (drop == nullptr) continue;
    drop->ResetContent();
    // All five dropdowns get the same items, in the container's order.
    for (const auto& zone : zoneIds_) drop->AddString(zone.second.toStdString());
  }
}

void WorldTimeWindow::FillLists() {
  const std::string path = options_.dataDir + "/" + kTimeZonesFileName;
  lists_.Load(path);  // a missing or damaged file gives an empty table
  SkinDropDown* list = ListDrop();
  if (list == nullptr) return;
  list->ResetContent();
  for (const std::string& name : lists_.Names()) list->AddString(name);
}

QTimeZone WorldTimeWindow::ZoneNamed(const std::string& name) const {
  // An unknown name gives an invalid zone, which ShowTimes turns into an empty time.
  const auto found = zoneIds_.find(Lower(name));
  return found == zoneIds_.end() ? QTimeZone() : QTimeZone(found->second);
}

void WorldTimeWindow::SetShown(int control, const std::string& text) {
  shown_[control] = text;
  SetWidgetText(window_, control, text.c_str());
}

void WorldTimeWindow::ShowTimes() {
  // One instant is taken as UTC and converted for every row, so all rows show the same moment.
  const QDateTime utc = options_.now().toUTC();
  SetShown(WORLDTIME_LOCALTIME, TimeText(utc.toTimeZone(options_.localZone), options_.locale));
  SetShown(WORLDTIME_UTCTIME, TimeText(utc, options_.locale));
  for (int slot = 0; slot < kTimeZoneSlots; ++slot) {
    SkinDropDown* drop = ZoneDrop(slot);
    const QTimeZone zone = drop != nullptr ? ZoneNamed(drop->Text()) : QTimeZone();
    SetShown(kTimeControls[slot], zone.isValid() ? TimeText(utc.toTimeZone(zone), options_.locale) : "");
  }
}

int WorldTimeWindow::OnCommand(SkinWindow&, int id, int, QWidget*) {
  struct Command {
    int id;
    void (WorldTimeWindow::*handler)();
  };
  // Close and Cancel only end the dialog; OK alone saves the default list and the file.
  static const Command kCommands[] = {
      {WORLDTIME_LIST, &WorldTimeWindow::OnList},         {WORLDTIME_SAVE, &WorldTimeWindow::OnSave},
      {WORLDTIME_REMOVE, &WorldTimeWindow::OnRemove},     {WORLDTIME_OK, &WorldTimeWindow::OnOk},
      {WORLDTIME_CLOSE, &WorldTimeWindow::OnCloseButton},       {WORLDTIME_CANCEL, &WorldTimeWindow::OnCloseButton},
      {WORLDTIME_MINIMIZE, &WorldTimeWindow::OnMinimize}, {WORLDTIME_RESTORE, &WorldTimeWindow::OnRestore},
      {WORLDTIME_ALWAYSONTOP, &WorldTimeWindow::OnAlwaysOnTop},
  };
  for (const Command& c : kCommands) {
    if (c.id == id) {
      (this->*c.handler)();
      return 1;
    }
  }
  // A zone chosen in one of the five lists shows its time at once.
  for (int control : kZoneControls) {
    if (control == id) {
      ShowTimes();
      return 1;
    }
  }
  return 0;
}

void WorldTimeWindow::OnList() {
  SkinDropDown* list = ListDrop();
  if (list == nullptr) return;
  // The five zones are cleared first, so a name that matches no stored list leaves them empty.
  for (int slot = 0; slot < kTimeZoneSlots; ++slot) {
    if (SkinDropDown* drop = ZoneDrop(slot)) {
      drop->SetCurSel(-1);
      drop->SetText("");
    }
  }
  TimeZoneList found;
  if (lists_.Find(list->Text(), &found)) {
    for (int slot = 0; slot < kTimeZoneSlots; ++slot) {
      SkinDropDown* drop = ZoneDrop(slot);
      if (drop == nullptr) continue;
      // A stored zone not found among the dropdown items, case ignored, leaves its slot empty.
      const int index = FindIgnoringCase(drop, found.zones[slot]);
      drop->SetCurSel(index);
      drop->SetText(index >= 0 ? drop->ItemText(index) : "");
    }
  }
  ShowTimes();
}

void WorldTimeWindow::OnSave() {
  SkinDropDown* list = ListDrop();
  // A list needs a name, but its five zone texts are stored as typed, including empty or unknown
  // ones.
  if (list == nullptr || list->Text().empty()) return;
  TimeZoneList saved;
  saved.name = list->Text();
  for (int slot = 0; slot < kTimeZoneSlots; ++slot) {
    if (SkinDropDown* drop = ZoneDrop(slot)) saved.zones[slot] = drop->Text();
  }
  // The file is written by OK (or a removal), not here.
  if (lists_.Store(saved)) list->SetCurSel(list->AddString(saved.name));
}

void WorldTimeWindow::OnRemove() {
  SkinDropDown* list = ListDrop();
  const std::string name = list != nullptr ? list->Text() : "";
  TimeZoneList found;
  // Removal needs a selected item whose name is stored, and the user must answer Yes.
  if (list == nullptr || list->CurSel() < 0 || !lists_.Find(name, &found)) return;
  const int answer = SkinMessageBox(window_, TableUtf8(STR_ASKREMOVETZLIST), TableUtf8(STR_W_WTT),
                                    kMessageYesNo | kMessageUtf8);
  if (answer != kMessageResultYes) return;
  lists_.Remove(name);
  list->DeleteString(list->FindStringExact(name));
  // The file is written at once here, unlike with Save.
  lists_.Save();
  // The first remaining list, if any, becomes the selection, and OnList shows its zones.
  list->SetCurSel(list->Count() > 0 ? 0 : -1);
  list->SetText(list->Count() > 0 ? list->ItemText(0) : "");
  OnList();
}

void WorldTimeWindow::OnOk() {
  SkinDropDown* list = ListDrop();
  if (options_.settings != nullptr && list != nullptr) {
    // Whatever name the list field holds becomes the default, even an empty one or one that names
    // no stored list.
    options_.settings->WriteText(kRootKey, setting::DefaultTZList, list->Text());
  }
  lists_.Save();  // a failed save is not shown
  OnCloseButton();
}

void WorldTimeWindow::OnCloseButton() {
  timer_.stop();
  // The dialog ends with 0 in every case, OK included.
  EndSkinnedDialog(window_, 0);
}

void WorldTimeWindow::OnMinimize() { window_->showMinimized(); }

void WorldTimeWindow::OnRestore() {
  window_->showNormal();
  // WORLDTIME_SIZE's rect gives the restored client size; if the rect is empty, the size is left
  // alone.
  const QRect size = window_->WidgetRect(WORLDTIME_SIZE);
  if (size.width() > 0 && size.height() > 0) window_->SetClientSize(size.width(), size.height());
}

void WorldTimeWindow::OnAlwaysOnTop() {
  const bool onTop = IsWidgetChecked(window_, WORLDTIME_ALWAYSONTOP);
  const bool visible = window_->isVisible();
  window_->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
  if (visible) window_->show();  // changing a flag hides the window
}

void InstallWorldTimeWindow(MainWindow& main, Settings& settings, const std::string& dataDir) {
  // settings is captured by reference and must outlive main's handler, while dataDir is copied.
  // Each command builds fresh options, and Open either raises the open window or makes a new one
  // with them.
  main.SetCommandHandler(kCommandWorldTime, [&settings, dataDir] {
    WorldTimeOptions options;
    options.dataDir = dataDir;
    options.settings = &settings;
    WorldTimeWindow::Open(options);
  });
}
