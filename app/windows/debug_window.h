#pragma once
// The debug window: the connected parties, the engine's total send and
// receive rates, the camera's figures and the server, refreshed five times
// a second from the engine's locked snapshot. Choosing a party opens a
// network quality monitor for its call. Control+Shift+D opens it from the
// main window; only one exists at a time.

#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "engine/call_diagnostics.h"
#include "skin/toolkit/skin_window.h"

class tPhone;
class MainWindow;
class QualityMonitorWindow;

// "number, a.b.c.d:port, direction, connected, bearers " of a call.
std::string DebugPartyLine(const CallDiagnostics& call);

class DebugWindow final : private SkinProcedure {
 public:
  static constexpr int kRefreshMs = 200;

  // Opens the debug window; null when one is open already.
  static DebugWindow* Open(tPhone& phone);
  static DebugWindow* Current();

  SkinWindow& window() { return *window_; }
  // The timer's work: rates, camera and parties anew.
  void Refresh();
  QTimer& timer() { return timer_; }
  // Opens the quality monitor of the party on that line (as choosing it).
  void ChooseParty(int line);
  // The monitors on screen, in the order they were opened.
  static std::vector<QualityMonitorWindow*> Monitors();
  // What the window shows (tests read it).
  std::vector<std::string> PartyLines() const;
  std::string ShownText(int control) const;

 private:
  explicit DebugWindow(tPhone& phone);
  ~DebugWindow();

  int OnInitDialog(SkinWindow&, std::intptr_t) override;
  int OnCommand(SkinWindow&, int id, int code, QWidget* source) override;
  int OnKey(SkinWindow&, int qtKey, int text) override;
  void FillParties(const EngineDiagnostics& now);
  void SetShown(int control, const std::string& text);
  void Close();

  tPhone& phone_;
  SkinWindow* window_ = nullptr;
  QTimer timer_;
  std::vector<uint32_t> lineCalls_;  // the call id of each line
  std::vector<std::pair<int, std::string>> shown_;
};

// Closes the debug window and every quality monitor at once (they read the
// engine: they go before it does).
void CloseDiagnosticWindows();

// The main window's hook: Control+Shift+D opens the debug window; the
// diagnostic windows close with the main window.
void InstallDebugWindow(MainWindow& main, tPhone& phone);
