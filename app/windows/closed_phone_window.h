#pragma once
// The closed phone: the small skin (CLOSEDMAIN) that stands in for the main
// window in closed mode, with its power keys, a one-line display and the
// main lights. What it shows comes from the main window.

#include <functional>
#include <memory>
#include <string>

#include "skin/toolkit/skin_window.h"

struct ClosedPhoneView {
  std::function<std::string()> displayText;
  std::function<std::string()> stateText;
  std::function<bool()> online;
  std::function<bool()> inCall;
  std::function<bool()> missedCall;
  std::function<void()> open;      // back to the main window
  std::function<void()> hide;      // power key: hide the phone
  std::function<void()> powerMenu;
};

class ClosedPhoneWindow final : private SkinProcedure {
 public:
  explicit ClosedPhoneWindow(ClosedPhoneView view);
  ~ClosedPhoneWindow();

  SkinWindow& window() { return *window_; }
  // Lights and display follow the main window's state.
  void Refresh();

 private:
  int OnCommand(SkinWindow&, int id, int, QWidget*) override;
  void OnPaint(SkinWindow&, QPainter& painter) override;
  int OnClose(SkinWindow&) override;

  ClosedPhoneView view_;
  std::unique_ptr<SkinWindow> window_;
};
