#pragma once
// The directory search window (K-Search): a modeless dialog to find other
// subscribers by name, number, place, age group, gender and country, with
// the results in an owner-drawn list with presence, sortable by column;
// a result can be called or added to the address book.
//
// The search runs on a thread of its own (DirectorySearch). Its rows reach
// the window through a queued call on SearchWindows, which lives as long as
// the program's phone; the window itself is found through a guarded
// pointer, so a search that ends after the window closed touches nothing.

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/directory_search.h"
#include "engine/number_lookup.h"
#include "app/windows/notice_box.h"
#include "skin/toolkit/skin_window.h"

class MainWindow;
class QLineEdit;
class QListWidget;
class Settings;
class SkinDropDown;
class tPhone;

// What the window needs from the address book; until it is given, the
// country list holds only "Any" and adding a result says it is not
// available.
struct SearchWindowHooks {
  // The countries to choose from: directory country number and its text
  // ("Norway - NO"), in the order to show.
  std::function<std::vector<std::pair<uint16_t, std::string>>()> countries;
  // Adds a found subscriber to the address book; false when it failed.
  std::function<bool(const SearchResult& found)> addContact;
  // Opens the address book's contact menu for a number at a screen point.
  std::function<void(const std::string& number, QPoint screen)> contactMenu;
};

class SearchWindows;

class SearchWindow final : public QObject, private SkinProcedure {
 public:
  SearchWindow(SearchWindows& owner, SkinWindow* dialog);

  SkinWindow& window() { return *dialog_; }
  SkinProcedure* procedure() { return this; }
  // What the results list holds, in its order.
  const std::vector<SearchResult>& results() const { return rows_; }
  // The status line under the results ("Not available", a failed add).
  const std::string& note() const { return note_; }
  // The box that refused the last search, while it is open.
  NoticeBox* openBox() const { return box_; }
  QLineEdit* Field(int control) const;
  SkinDropDown* DropDown(int control) const;
  QListWidget* ResultsList() const;

  // From SearchWindows, on the window thread.
  void ShowResults(std::vector<SearchResult> rows);
  void ShowPresence(const std::map<std::string, int>& presence);

 private:
  friend class SearchWindows;
  // SkinProcedure
  int OnInitDialog(SkinWindow&, std::intptr_t) override;
  int OnCommand(SkinWindow&, int id, int code, QWidget* source) override;
  int OnChar(SkinWindow&, int ch) override;
  int OnKey(SkinWindow&, int qtKey, int text) override;
  int OnScroll(SkinWindow&, int code, int position, QWidget* scroller) override;
  int OnDrawItem(SkinWindow&, int controlId, int item, QPainter& painter, const QRect& rect) override;
  void OnPaint(SkinWindow&, QPainter& painter) override;
  int OnClose(SkinWindow&) override;
  int OnChildRightButton(SkinWindow&, int childId, QPoint clientPos, bool released) override;

  // Commands, by control.
  void OnSearch();
  void OnClear();
  void OnCall();
  void OnAdd();
  void OnGender(int control);
  void OnSort(SortColumn column);
  void OnRestore();
  void OnAlwaysOnTop();
  void Close();

  void FillAgeGroups();
  void FillCountries();
  SearchQuery ReadForm() const;
  void Refill();
  const SearchResult* Selected() const;
  void DrawColumn(QPainter& painter, const QRect& row, int header, const std::string& text) const;
  void SyncScroller();

  SearchWindows& owner_;
  SkinWindow* dialog_;
  std::vector<SearchResult> rows_;
  std::vector<uint16_t> countryNumbers_;  // by drop-down item; 0 is "Any"
  uint8_t gender_ = 0;
  std::string note_;
  QPointer<NoticeBox> box_;
};

class SearchWindows final : public QObject {
 public:
  SearchWindows(MainWindow& main, tPhone& phone, Settings& settings, SearchWindowHooks hooks,
                ImsRequestOptions options);
  // Waits for a running search (bounded by its deadline) and stops a
  // presence query of this window's, so nothing outlives the phone.
  ~SearchWindows() override;

  // Opens the window, or raises the open one.
  SearchWindow* Open();
  SearchWindow* window() const { return window_; }
  const SearchWindowHooks& hooks() const { return hooks_; }
  // Gives the address book's hooks (ignored while a search runs, whose
  // thread reads the country names).
  void SetHooks(SearchWindowHooks hooks);
  MainWindow& main() { return main_; }
  ResultSorter& sorter() { return sorter_; }

  bool StartSearch(const SearchQuery& query);
  // Keeps the window's size under its name "kSearch".
  void SaveSize(const SkinWindow& dialog);

 private:
  void Deliver(std::vector<SearchResult> rows);
  void AskPresence(const std::vector<SearchResult>& rows);
  bool OnEngineEvent(int code, intptr_t value);

  MainWindow& main_;
  tPhone& phone_;
  Settings& settings_;
  SearchWindowHooks hooks_;
  QPointer<SearchWindow> window_;
  ResultSorter sorter_;
  // The presence query this window asked for; it stays alive until the
  // engine says the query is done.
  std::unique_ptr<QueryList> presence_;
  std::unique_ptr<QueryList> waitingPresence_;  // until another query ends
  int listenerToken_ = 0;
  DirectorySearch search_;  // last: its thread ends before anything above goes
};

// Makes MAIN_KSEARCH open the search window. The result must be destroyed
// before the phone.
std::unique_ptr<SearchWindows> InstallSearchWindows(MainWindow& main, tPhone& phone, Settings& settings,
                                                    SearchWindowHooks hooks = {});
