/*
 * Runs the skinned dialog for choosing files to send, with at most one browser open at a time.
 * ShowFolder reads a listing into entries_, FillList turns it into rows, and OnDrawItem paints
 * each row column by column. Selecting rows writes names into the name field. Open either enters a
 * selected folder or resolves the typed names inside the shown folder. Finish answers the caller
 * once and ends the dialog, and the dialog's destruction deletes the browser.
 */
#include "app/windows/file_browser_window.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPainter>

#include "app/windows/chat_window_controls.h"
#include "app/windows/event_texts.h"
#include "skin/string_table.h"
#include "skin/toolkit/dialogs.h"
#include "skin/toolkit/skin_paint.h"
#include "skin/widget_names.h"

namespace {

// The QPointer becomes null as soon as the window is destroyed, so Current reports no browser even
// before g_open is cleared.
QPointer<SkinWindow> g_openWindow;
FileBrowserWindow* g_open = nullptr;

QString FromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string ToUtf8(const QString& s) { return s.toUtf8().toStdString(); }

// Below 1024 bytes the size is shown in bytes, below 1 MiB in rounded kilobytes (1536 gives
// (1536+512)/1024 = 2 KB), and above that in megabytes with one decimal (2300000 gives 2.2 MB).
QString SizeText(uint64_t bytes) {
  if (bytes < 1024) return QString::number(bytes) + " B";
  if (bytes < 1024 * 1024) return QString::number((bytes + 512) / 1024) + " KB";
  return QString::number(static_cast<double>(bytes) / (1024.0 * 1024.0), 'f', 1) + " MB";
}

// The names typed into the name field: one plain name, or several each in
// double quotes as a selection shows them.
std::vector<std::string> TypedNames(const std::string& text) {
  std::vector<std::string> names;
  if (text.find('"') == std::string::npos) {
    if (!text.empty()) names.push_back(text);
    return names;
  }
  // In the quoted form each pair of quotes gives one name, empty pairs are skipped, and text
  // outside the quotes is ignored. An unmatched last quote ends the scan, so "a.txt" "" "b yields
  // only a.txt.
  size_t at = 0;
  while ((at = text.find('"', at)) != std::string::npos) {
    const size_t end = text.find('"', at + 1);
    if (end == std::string::npos) break;
    if (end > at + 1) names.push_back(text.substr(at + 1, end - at - 1));
    at = end + 1;
  }
  return names;
}

}  // namespace

FileBrowserWindow* FileBrowserWindow::Current() { return g_openWindow != nullptr ? g_open : nullptr; }

FileBrowserWindow* FileBrowserWindow::Open(const FileBrowserPlaces& places, Done done) {
  // A second Open raises the browser already shown and returns null without ever calling its done.
  if (FileBrowserWindow* open = Current()) {
    open->window().raise();
    open->window().activateWindow();
    return nullptr;
  }
  auto* browser = new FileBrowserWindow(places, std::move(done));
  SkinWindow* window = CreateSkinnedDialog(nullptr, SECTION_FILEBROWSER, TableUtf8(STR_FILESTOSEND), browser, 0, 0);
  // If the skin cannot create the dialog, the browser is deleted and done is never called.
  if (window == nullptr) {
    delete browser;
    return nullptr;
  }
  browser->window_ = window;
  g_open = browser;
  g_openWindow = window;
  // The window's destruction ends the browser's life. It clears the globals and answers with no
  // paths if Finish has not run yet, then deletes the browser. window_ is cleared first so that
  // Finish does not try to end a dialog that is already being destroyed.
  QObject::connect(window, &QObject::destroyed, [browser] {
    if (g_open == browser) g_open = nullptr;
    browser->window_ = nullptr;
    browser->Finish({});  // closed without an answer: nothing chosen
    delete browser;
  });
  return browser;
}

FileBrowserWindow::FileBrowserWindow(const FileBrowserPlaces& places, Done done)
    : places_(places), done_(std::move(done)) {}

FileBrowserWindow::~FileBrowserWindow() = default;

int FileBrowserWindow::OnInitDialog(SkinWindow& window, std::intptr_t) {
  window_ = &window;
  list_ = qobject_cast<QListWidget*>(window.Child(FILEBROWSER_FILESLIST));
  folderField_ = qobject_cast<QLineEdit*>(window.Child(FILEBROWSER_FOLDER));
  nameField_ = qobject_cast<QLineEdit*>(window.Child(FILEBROWSER_FILENAME));
  if (list_ != nullptr) {
    JoinScroller(window, FILEBROWSER_FILESSCROLLER, list_);
    QObject::connect(list_, &QListWidget::itemDoubleClicked, [this](QListWidgetItem*) { OnOpen(); });
    QObject::connect(list_, &QListWidget::itemSelectionChanged, [this] { OnSelectionChanged(); });
  }
  // There is no network neighbourhood to browse here.
  ShowWidget(&window, FILEBROWSER_NETWORK, false);
  if (places_.messages.empty()) ShowWidget(&window, FILEBROWSER_MESSAGESFOLDER, false);
  // The browser tries the start folder first. If that cannot be listed it tries documents, or the
  // root when no documents folder is given.
  if (!ShowFolder(places_.start)) ShowFolder(places_.documents.empty() ? "/" : places_.documents);
  return 1;
}

bool FileBrowserWindow::ShowFolder(const std::string& path) {
  std::vector<FolderEntry> entries;
  // The listing is read into a local vector first, so a failed read leaves the folder, the entries
  // and both fields unchanged.
  if (path.empty() || !ListFolder(path, sort_, &entries)) return false;
  folder_ = path;
  entries_ = std::move(entries);
  if (folderField_ != nullptr) folderField_->setText(FromUtf8(folder_));
  if (nameField_ != nullptr) nameField_->clear();
  FillList();
  return true;
}

void FileBrowserWindow::FillList() {
  if (list_ == nullptr) return;
  list_->clear();
  // Rows are added in the order of entries_, so a row index is also an entries_ index in
  // SelectNames, OnSelectionChanged, OnOpen and OnDrawItem.
  for (const FolderEntry& e : entries_) {
    // The row's text is for accessibility; the procedure paints the row.
    auto* item = new QListWidgetItem(FromUtf8(e.name), list_);
    item->setSizeHint(QSize(list_->width(), 18));
  }
  list_->viewport()->update();
}

void FileBrowserWindow::SelectNames(const std::vector<std::string>& names) {
  if (list_ == nullptr) return;
  list_->clearSelection();
  // Each selection change here runs OnSelectionChanged, which rewrites the name field in list
  // order.
  for (int row = 0; row < static_cast<int>(entries_.size()); ++row) {
    for (const std::string& name : names) {
      if (entries_[row].name == name) list_->item(row)->setSelected(true);
    }
  }
}

void FileBrowserWindow::OnSelectionChanged() {
  if (list_ == nullptr || nameField_ == nullptr) return;
  std::vector<std::string> files;
  for (int row = 0; row < static_cast<int>(entries_.size()); ++row) {
    if (list_->item(row)->isSelected() && !entries_[row].folder) files.push_back(entries_[row].name);
  }
  std::string text;
  // A single selected file goes into the field bare. Several files go in each wrapped in quotes
  // and separated by spaces ("notes.txt" "report.pdf"), the form that TypedNames reads back.
  // Selected folders are left out.
  if (files.size() == 1) {
    text = files[0];
  } else {
    for (const std::string& name : files) text += (text.empty() ? "\"" : " \"") + name + "\"";
  }
  nameField_->setText(FromUtf8(text));
}

int FileBrowserWindow::OnCommand(SkinWindow&, int id, int, QWidget*) {
  switch (id) {
    case FILEBROWSER_OK:
    case FILEBROWSER_SAVE:
      OnOpen();
      return 1;
    case FILEBROWSER_CANCEL:
    case FILEBROWSER_CLOSE:
      Finish({});
      return 1;
    case FILEBROWSER_MINIMIZE:
      window_->showMinimized();
      return 1;
    case FILEBROWSER_RESTORE:
      window_->showNormal();
      return 1;
    case FILEBROWSER_ALWAYSONTOP:
      // Changing the window flags hides a visible window, so the window is shown again afterwards.
      window_->setWindowFlag(Qt::WindowStaysOnTopHint, !(window_->windowFlags() & Qt::WindowStaysOnTopHint));
      window_->show();
      return 1;
    case FILEBROWSER_FOLDER:  // Enter in the folder field
      // If the typed folder cannot be listed, the field is set back to the path of the folder
      // still shown.
      if (folderField_ != nullptr && !ShowFolder(ToUtf8(folderField_->text().trimmed()))) {
        folderField_->setText(FromUtf8(folder_));
      }
      return 1;
    case FILEBROWSER_FOLDERUP:
      ShowFolder(ParentFolder(folder_));
      return 1;
    case FILEBROWSER_NEWFOLDER:
      OnNewFolder();
      return 1;
    case FILEBROWSER_MYCOMPUTER:
      ShowFolder("/");
      return 1;
    case FILEBROWSER_DESKTOP:
      ShowFolder(places_.desktop);
      return 1;
    case FILEBROWSER_MYDOCUMENTS:
      ShowFolder(places_.documents);
      return 1;
    case FILEBROWSER_MESSAGESFOLDER:
      ShowFolder(places_.messages);
      return 1;
    case FILEBROWSER_KOFILES:
      ShowFolder(places_.received);
      return 1;
    case FILEBROWSER_FILENAMEH:
      OnSort(FolderSort::kName);
      return 1;
    case FILEBROWSER_SIZEH:
      OnSort(FolderSort::kSize);
      return 1;
    case FILEBROWSER_DATETIMEH:
      OnSort(FolderSort::kModified);
      return 1;
    default:
      return 0;
  }
}

int FileBrowserWindow::OnClose(SkinWindow&) {
  Finish({});
  return 1;
}

// Open: a selected folder is entered; otherwise the selected or typed
// files are the answer.
void FileBrowserWindow::OnOpen() {
  if (list_ != nullptr) {
    const int row = list_->currentRow();
    // A folder is entered only when the current row is also selected; otherwise the name field
    // decides what happens.
    if (row >= 0 && row < static_cast<int>(entries_.size()) && list_->item(row)->isSelected() &&
        entries_[row].folder) {
      std::string path = folder_;
      if (path.back() != '/') path += '/';
      ShowFolder(path + entries_[row].name);
      return;
    }
  }
  std::vector<std::string> paths = ChosenPaths();
  if (!paths.empty()) Finish(std::move(paths));
}

std::vector<std::string> FileBrowserWindow::ChosenPaths() const {
  std::vector<std::string> paths;
  if (nameField_ == nullptr) return paths;
  for (const std::string& name : TypedNames(ToUtf8(nameField_->text().trimmed()))) {
    const std::string path = NameInFolder(folder_, name);
    // NameInFolder resolves each name inside the shown folder. Names it rejects, folders and files
    // that do not exist are dropped, and when nothing remains OnOpen gives no answer.
    if (!path.empty() && QFileInfo(FromUtf8(path)).isFile()) paths.push_back(path);  // files, not folders
  }
  return paths;
}

void FileBrowserWindow::OnNewFolder() {
  // The folder is listed again only when a new folder was actually made, so the new folder appears
  // under the current sort.
  const std::string made = CreateFreshFolder(folder_, "New folder");
  if (!made.empty()) ShowFolder(folder_);
}

void FileBrowserWindow::OnSort(FolderSort sort) {
  sort_ = sort;
  ShowFolder(folder_);
}

// The finished_ flag makes sure the caller is answered only once, whether the answer comes from a
// button, OnClose or the window's destruction. done_ is moved out before it is called. The dialog
// ends with 1 when paths were chosen and 0 otherwise.
void FileBrowserWindow::Finish(std::vector<std::string> paths) {
  if (finished_) return;
  finished_ = true;
  Done done = std::move(done_);
  done_ = nullptr;
  if (window_ != nullptr) EndSkinnedDialog(window_, paths.empty() ? 0 : 1);
  if (done) done(paths);
}

// Paints one list row for the skin: a background that depends on selection, then the name, the
// size (for files only) and the modification time, each within the span of its column header.
int FileBrowserWindow::OnDrawItem(SkinWindow& window, int controlId, int item, QPainter& p, const QRect& rect) {
  if (controlId != FILEBROWSER_FILESLIST || item < 0 || item >= static_cast<int>(entries_.size())) return 0;
  const FolderEntry& e = entries_[item];
  const bool selected = list_ != nullptr && list_->item(item)->isSelected();
  p.save();
  p.fillRect(rect, selected ? QColor(214, 228, 250) : QColor(255, 255, 255));
  p.setFont(WidgetFont(window.Widgets()[FILEBROWSER_FILESLIST], SECTION_LISTBOX, LISTBOX_DEFAULTFONT));
  p.setPen(QColor(31, 38, 51));
  // Columns line up with their headers.
  const int listLeft = window.Widgets()[FILEBROWSER_FILESLIST].actual.left;
  auto column = [&](int header) {
    const SkinRect& h = window.Widgets()[header].actual;
    // Header rectangles are in window coordinates, so subtracting the list's left edge moves them
    // into row coordinates, with 4 pixels of padding on each side. A header from 100 to 200 over a
    // list starting at 20 gives a cell at rect.left()+84 that is 92 wide.
    return QRect(rect.left() + h.left - listLeft + 4, rect.top(), h.right - h.left - 8, rect.height());
  };
  const QRect nameCell = column(FILEBROWSER_FILENAMEH);
  if (e.folder) {
    // A small folder mark before the name.
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(232, 176, 58));
    p.drawRoundedRect(QRect(nameCell.left(), nameCell.center().y() - 5, 13, 10), 2, 2);
    p.setPen(QColor(31, 38, 51));
  }
  // For folders the name starts 18 pixels further right, past the 13-pixel folder mark. A name
  // that does not fit is shortened in the middle.
  const QRect nameText = nameCell.adjusted(e.folder ? 18 : 0, 0, 0, 0);
  p.drawText(nameText, Qt::AlignLeft | Qt::AlignVCenter,
             p.fontMetrics().elidedText(FromUtf8(e.name), Qt::ElideMiddle, nameText.width()));
  if (!e.folder) p.drawText(column(FILEBROWSER_SIZEH), Qt::AlignRight | Qt::AlignVCenter, SizeText(e.size));
  const QString when = QLocale().toString(QDateTime::fromSecsSinceEpoch(e.modified), QLocale::ShortFormat);
  p.drawText(column(FILEBROWSER_DATETIMEH), Qt::AlignLeft | Qt::AlignVCenter,
             p.fontMetrics().elidedText(when, Qt::ElideRight, column(FILEBROWSER_DATETIMEH).width()));
  p.restore();
  return 1;
}
