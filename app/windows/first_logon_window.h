#pragma once
// The first-logon window: user name and password in exchange for the
// account number and the authentication value, on the first start of a
// user with no stored account. The exchange runs on its own socket and
// thread (FirstLogon); the window polls it, so it never blocks.

#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "engine/first_logon.h"
#include "skin/toolkit/skin_window.h"

class QLineEdit;
class Settings;

class FirstLogonWindow final : private SkinProcedure {
 public:
  // done(true) after the account was stored; done(false) on Cancel.
  using Done = std::function<void(bool accepted)>;
  FirstLogonWindow(Settings& settings, std::string servers, Done done);
  ~FirstLogonWindow();

  SkinWindow& window() { return *window_; }
  QLineEdit* userField() const { return user_; }
  QLineEdit* passwordField() const;
  const std::string& statusLine() const { return status_; }
  // True while an exchange with the server runs.
  bool busy() const { return poll_.isActive(); }
  const LogonOutcome& outcome() const { return outcome_; }
  const std::string& userName() const { return userName_; }

 private:
  int OnCommand(SkinWindow&, int id, int, QWidget*) override;
  int OnKey(SkinWindow&, int key, int) override;
  void OnPaint(SkinWindow&, QPainter& painter) override;
  int OnClose(SkinWindow&) override;

  void AddUserNameField();
  void OnOk();
  void OnCancel();
  void Poll();
  void Finish(const LogonOutcome& outcome);
  void End(bool accepted);

  Settings& settings_;
  std::string servers_;
  Done done_;
  std::unique_ptr<SkinWindow> window_;
  QLineEdit* user_ = nullptr;
  int userIndex_ = -1;
  std::unique_ptr<FirstLogon> logon_;
  QTimer poll_;
  std::string status_;
  std::string userName_;
  LogonOutcome outcome_;
  bool ended_ = false;
};
