#pragma once
// The file browser (skin section FILEBROWSER): chooses the files to send.
// Places on the left (computer, desktop, documents, video messages, received
// files), the folder's folders and files on the right, sortable by name,
// size and time, several selectable at once. Open enters a selected folder
// or chooses the selected files; a name typed below counts inside the
// folder shown. It answers once: the chosen paths, or none when cancelled.

#include <QPointer>
#include <functional>
#include <string>
#include <vector>

#include "platform/folder_listing.h"
#include "skin/toolkit/skin_window.h"

class QLineEdit;
class QListWidget;

struct FileBrowserPlaces {
  std::string start;      // the folder shown first
  std::string desktop;
  std::string documents;
  std::string messages;   // recorded video messages
  std::string received;   // where received files go
};

class FileBrowserWindow final : private SkinProcedure {
 public:
  using Done = std::function<void(const std::vector<std::string>& paths)>;

  // Opens the browser; null while one is open (that one is raised).
  static FileBrowserWindow* Open(const FileBrowserPlaces& places, Done done);
  static FileBrowserWindow* Current();

  SkinWindow& window() { return *window_; }
  const std::string& folder() const { return folder_; }
  const std::vector<FolderEntry>& entries() const { return entries_; }
  // Shows a folder; false (and nothing changes) when it cannot be read.
  bool ShowFolder(const std::string& path);
  // Selects the entries with these names (tests and the name field).
  void SelectNames(const std::vector<std::string>& names);

 private:
  FileBrowserWindow(const FileBrowserPlaces& places, Done done);
  ~FileBrowserWindow();

  int OnInitDialog(SkinWindow&, std::intptr_t) override;
  int OnCommand(SkinWindow&, int id, int code, QWidget* source) override;
  int OnDrawItem(SkinWindow&, int controlId, int item, QPainter& painter, const QRect& rect) override;
  int OnClose(SkinWindow&) override;

  void OnOpen();
  void OnNewFolder();
  void OnSort(FolderSort sort);
  void OnSelectionChanged();
  void Finish(std::vector<std::string> paths);
  void FillList();
  std::vector<std::string> ChosenPaths() const;

  FileBrowserPlaces places_;
  Done done_;
  SkinWindow* window_ = nullptr;
  QListWidget* list_ = nullptr;
  QLineEdit* folderField_ = nullptr;
  QLineEdit* nameField_ = nullptr;
  std::string folder_;
  std::vector<FolderEntry> entries_;
  FolderSort sort_ = FolderSort::kName;
  bool finished_ = false;
};
