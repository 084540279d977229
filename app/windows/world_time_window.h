#pragma once
// The world time table: a small modeless window with the local time, the
// universal time and the time in up to five chosen zones, refreshed every
// second. The user keeps named lists of five zones (data/time_zone_lists.h);
// the list shown at opening is the setting DefaultTZList. Zones are named by
// their IANA ids, as the system's time-zone database knows them.

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>
#include <QTimer>
#include <array>
#include <functional>
#include <map>
#include <string>

#include "data/time_zone_lists.h"
#include "skin/toolkit/skin_window.h"

class Settings;
class SkinDropDown;
class MainWindow;

struct WorldTimeOptions {
  std::string dataDir;  // TimeZones.db lives here
  Settings* settings = nullptr;
  // The universal time now; tests give their own clock.
  std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
  QTimeZone localZone = QTimeZone::systemTimeZone();
  QLocale locale;
};

class WorldTimeWindow final : private SkinProcedure {
 public:
  static constexpr int kRefreshMs = 1000;

  // Opens the world time table, or raises the one that is open.
  static WorldTimeWindow* Open(const WorldTimeOptions& options);
  // The open one, or null.
  static WorldTimeWindow* Current();

  SkinWindow& window() { return *window_; }
  SkinDropDown* ListDrop() const;
  SkinDropDown* ZoneDrop(int slot) const;
  // What the time fields show now (tests read them).
  std::string ShownText(int control) const;
  // The timer's work: every time field anew.
  void ShowTimes();
  QTimer& timer() { return timer_; }

  // "13:05 Wednesday, 16 December 2026" in the window's locale.
  static std::string TimeText(const QDateTime& at, const QLocale& locale);

 private:
  explicit WorldTimeWindow(const WorldTimeOptions& options);
  ~WorldTimeWindow();

  // SkinProcedure
  int OnInitDialog(SkinWindow&, std::intptr_t) override;
  int OnCommand(SkinWindow&, int id, int code, QWidget* source) override;

  // Commands, by control.
  void OnList();
  void OnSave();
  void OnRemove();
  void OnOk();
  void OnCloseButton();
  void OnMinimize();
  void OnRestore();
  void OnAlwaysOnTop();

  void FillZones();
  void FillLists();
  void SetShown(int control, const std::string& text);
  // The zone of a display name, letter case ignored; invalid when unknown.
  QTimeZone ZoneNamed(const std::string& name) const;

  WorldTimeOptions options_;
  SkinWindow* window_ = nullptr;
  TimeZoneLists lists_;
  QTimer timer_;
  std::map<std::string, QByteArray> zoneIds_;  // lower-case name -> IANA id
  std::map<int, std::string> shown_;
};

// The main window's hooks: command 1020 (the power menu's entry) opens the
// table.
void InstallWorldTimeWindow(MainWindow& main, Settings& settings, const std::string& dataDir);
