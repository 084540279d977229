#pragma once
// Call transfer (MAIN_TRANSFER). With several lines the selected party (or
// the engine's own choice) is joined to the other line and this client
// leaves. With one line the CALLTRANSFER window asks for the third party:
// a number typed or taken from the address book; Transfer holds the line,
// calls the third party and, once that call is through, joins the two and
// leaves them talking to each other. The window then says how it went.

#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/windows/contact_access.h"
#include "skin/toolkit/skin_window.h"

class MainWindow;
class tPhone;
class QLineEdit;

enum class TransferProgress {
  kChoosing,    // the number is being typed
  kCalling,     // the line waits on hold while the third party is called
  kJoining,     // the two calls are being joined
  kTransferred,
  kFailed,
};

class CallTransferWindow final : private SkinProcedure {
 public:
  // How long the third party may take to answer, and the join to end.
  static constexpr int kCallingMs = 60000;
  static constexpr int kJoiningMs = 25000;

  CallTransferWindow(MainWindow& main, tPhone& phone, ContactAccess contacts, uint32_t lineId);
  ~CallTransferWindow();

  SkinWindow& window() { return *window_; }
  TransferProgress progress() const { return progress_; }
  uint32_t lineId() const { return lineId_; }
  // Starts the transfer to the number of the field (the Transfer button).
  void Transfer();

 private:
  int OnCommand(SkinWindow&, int id, int code, QWidget*) override;
  int OnClose(SkinWindow&) override;

  void OnAddressBook();
  void OnSelect();
  void StartCalling(const std::string& number);
  void Watch();
  void Finish(TransferProgress result);
  void Close();

  MainWindow& main_;
  tPhone& phone_;
  ContactAccess contacts_;
  uint32_t lineId_;
  uint32_t thirdId_ = 0;
  bool merged_ = false;  // the engine joins the two once the third answers
  std::string number_;
  std::unique_ptr<SkinWindow> window_;
  QLineEdit* field_ = nullptr;
  QTimer watch_;
  int watchedMs_ = 0;
  TransferProgress progress_ = TransferProgress::kChoosing;
};

// MAIN_TRANSFER: transfers with several lines, opens the window with one.
// The window, while open, is reachable through `open` (tests).
void InstallCallTransfer(MainWindow& main, tPhone& phone, std::function<ContactAccess()> contacts,
                         std::unique_ptr<CallTransferWindow>** open = nullptr);
