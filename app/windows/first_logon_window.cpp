/*
 * Shows the first-logon dialog, which collects a user name and password, runs a FirstLogon
 * exchange with the given servers, and reports the result once through the done callback. The
 * constructor adds a user-name field to the skin's logon section before the child controls are
 * created. OK starts the exchange, and a 50 ms timer polls it until it is done. On acceptance
 * Finish stores the account and any authentication data and ends the dialog; any other outcome
 * shows a status line and a notice and leaves the dialog open for another try.
 */
#include "app/windows/first_logon_window.h"

#include <QLineEdit>
#include <QPainter>
#include <cstring>

#include "app/setting_names.h"
#include "app/settings.h"
#include "app/settings_values.h"
#include "app/windows/event_texts.h"
#include "app/windows/notice_box.h"
#include "skin/string_table.h"
#include "skin/toolkit/skin_paint.h"

namespace {

constexpr int kPollMs = 50;
// Fixed dialog size, matching the design rows below.
constexpr int kWindowWidth = 360;
constexpr int kWindowHeight = 262;
// Design rows (window coordinates, frame included).
constexpr int kUserLabelTop = 54, kUserFieldTop = 76;
constexpr int kPasswordLabelTop = 110, kPasswordFieldTop = 132;
constexpr int kLabelHeight = 18, kFieldHeight = 24;
constexpr int kStatusTop = 164, kStatusHeight = 36;

// Converts a UTF-8 std::string into a QString for Qt.
QString FromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string ToUtf8(const QString& s) { return s.toUtf8().toStdString(); }

// Moves a widget to a design row: top and bottom bound it, and height is kept equal to their gap.
void PlaceRow(SkinWidget* w, int top, int height) {
  w->rect.top = top;
  w->rect.bottom = top + height;
  w->height = height;
}

}  // namespace

FirstLogonWindow::FirstLogonWindow(Settings& settings, std::string servers, Done done)
    : settings_(settings), servers_(std::move(servers)), done_(std::move(done)) {
  // The window is passed to SkinWindow as its procedure, so commands, keys, paint and close come
  // back here.
  window_ = std::make_unique<SkinWindow>(SECTION_LOGON, SkinWindowKind::kFramed, static_cast<SkinProcedure*>(this));
  window_->setWindowTitle(FromUtf8(TableUtf8(STR_WIZARDTITLE)));
  window_->setObjectName(QStringLiteral("FirstLogon"));
  // Must run before CreateChildControls, because the added widgets only get controls if they are
  // in the table by then.
  AddUserNameField();
  window_->SetWindowSize(kWindowWidth, kWindowHeight);
  window_->CreateChildControls();
  // The user field exists only if AddUserNameField could build it.
  if (userIndex_ >= 0) user_ = qobject_cast<QLineEdit*>(window_->Child(userIndex_));
  poll_.setInterval(kPollMs);
  QObject::connect(&poll_, &QTimer::timeout, [this] { Poll(); });
  window_->show();
  window_->activateWindow();
  if (user_ != nullptr) user_->setFocus();
}

// A running exchange is cancelled so it does not outlive the dialog.
FirstLogonWindow::~FirstLogonWindow() {
  poll_.stop();
  if (logon_) logon_->Cancel();
}

// The logon section of a skin asks only for a password; the first logon
// needs the user name too. The window's own copy of the section gets a
// second label and field above the password, built like the password's.
void FirstLogonWindow::AddUserNameField() {
  SkinWidgets& w = window_->Widgets();
  // Without an edit control at the password slot there is nothing to copy, and the dialog stays
  // password-only.
  if (static_cast<int>(w.size()) <= LOGON_PASSWORD || w[LOGON_PASSWORD].type != WT_EDIT) return;
  int label = -1;
  // The last text widget after the section's fixed controls serves as the label to copy.
  for (int i = LOGON_CONTROL_COUNT; i < static_cast<int>(w.size()); ++i) {
    if (w[i].type == WT_TEXT) label = i;
  }
  SkinWidget userField = w[LOGON_PASSWORD];
  // The copy shows its text in plain form and carries no name of its own.
  userField.flags &= ~WF_PASSWORD;
  userField.name.clear();
  PlaceRow(&userField, kUserFieldTop, kFieldHeight);
  PlaceRow(&w[LOGON_PASSWORD], kPasswordFieldTop, kFieldHeight);
  if (label >= 0) {
    SkinWidget userLabel = w[label];
    userLabel.text = Text(STR_USERNAME);
    PlaceRow(&userLabel, kUserLabelTop, kLabelHeight);
    w[label].text = Text(STR_PASSWORD);
    PlaceRow(&w[label], kPasswordLabelTop, kLabelHeight);
    w.push_back(userLabel);
  }
  // The field is appended last, so its index is the table's final one.
  w.push_back(userField);
  userIndex_ = static_cast<int>(w.size()) - 1;
}

QLineEdit* FirstLogonWindow::passwordField() const { return qobject_cast<QLineEdit*>(window_->Child(LOGON_PASSWORD)); }

int FirstLogonWindow::OnCommand(SkinWindow&, int id, int, QWidget*) {
  if (id == LOGON_OK) {
    OnOk();
  } else if (id == LOGON_CANCEL || id == LOGON_CLOSE) {
    OnCancel();
  } else {
    return 0;
  }
  return 1;
}

int FirstLogonWindow::OnKey(SkinWindow&, int key, int) {
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    OnOk();
  } else if (key == Qt::Key_Escape) {
    OnCancel();
  } else {
    return 0;
  }
  return 1;
}

void FirstLogonWindow::OnOk() {
  if (poll_.isActive()) return;  // a round is running; OK is disabled meanwhile
  QLineEdit* password = passwordField();
  LogonRequest request;
  request.servers = servers_;
  // Each field is cut to kMaxField bytes. An empty name or password starts nothing.
  request.userName = user_ != nullptr ? ToUtf8(user_->text()).substr(0, FirstLogon::kMaxField) : std::string();
  request.password = password != nullptr ? ToUtf8(password->text()).substr(0, FirstLogon::kMaxField) : std::string();
  if (request.userName.empty() || request.password.empty()) return;
  // The locally stored key travels with the request.
  const Authdata localKey = ReadAuthdataKey(settings_);
  std::memcpy(request.localKey, localKey.data(), localKey.size());
  logon_ = std::make_unique<FirstLogon>();
  // The name is kept for storing the account if the logon is accepted.
  userName_ = request.userName;
  const bool started = logon_->Start(request);
  // The password is not kept beyond the exchange's own copy.
  std::fill(request.password.begin(), request.password.end(), '\0');
  // If the start fails, a notice shows and no polling begins, so OK can be tried again.
  if (!started) {
    NoticeBox::Open(TableUtf8(STR_KOSERVERCONNECTERROR), NoticeButtons::kOk, nullptr);
    return;
  }
  status_ = TableUtf8(STR_CONTACTINGKOSERVER);
  window_->update();
  poll_.start();
}

void FirstLogonWindow::OnCancel() {
  poll_.stop();
  if (logon_) logon_->Cancel();
  End(false);
}

void FirstLogonWindow::Poll() {
  if (!logon_ || !logon_->done()) return;
  poll_.stop();
  Finish(logon_->outcome());
}

// The outcome is kept and the old status cleared before the result is examined.
void FirstLogonWindow::Finish(const LogonOutcome& outcome) {
  outcome_ = outcome;
  status_.clear();
  window_->update();
  switch (outcome.result) {
    case LOGON_ACCEPTED: {
      StartupSettings startup;
      StoreFirstStartAccount(settings_, outcome.ownNumber, userName_, &startup);
      // Authentication data is written only when the outcome carries it.
      if (outcome.haveAuthdata) {
        Authdata authdata;
        std::memcpy(authdata.data(), outcome.authdata, authdata.size());
        settings_.WriteBinary(kRootKey, setting::Authdata, authdata);
      }
      End(true);
      return;
    }
    case LOGON_BLOCKED:
      status_ = TableUtf8(STR_ACCOUNTBLOCKEDMSG);
      break;
    case LOGON_REJECTED:
      status_ = TableUtf8(STR_WRONGPASSWORD);
      break;
    case LOGON_SERVERERROR:
      status_ = TableUtf8(STR_REASON_ADMINERROR);
      break;
    // Any unlisted result is reported as a connection error.
    default:
      status_ = TableUtf8(STR_KOSERVERCONNECTERROR);
      break;
  }
  NoticeBox::Open(status_, NoticeButtons::kOk, nullptr);
  window_->update();
}

// ended_ and the moved-out callback make sure the result is reported only once.
void FirstLogonWindow::End(bool accepted) {
  if (ended_) return;
  ended_ = true;
  window_->hide();
  Done done = std::move(done_);
  if (done) done(accepted);
}

void FirstLogonWindow::OnPaint(SkinWindow& window, QPainter& p) {
  if (status_.empty()) return;
  const QPoint origin = window.ClientOrigin();
  // The status is drawn in a fixed window-coordinate box, shifted into client coordinates by the
  // client origin.
  const QRect line(76, kStatusTop, window.width() - 76 - 22, kStatusHeight);
  p.setPen(QColor(96, 106, 122));
  p.setFont(SectionFont(SECTION_TEXT, TEXT_DEFAULTFONT));
  DrawSkinText(p, line.translated(-origin), FromUtf8(status_), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
               RightToLeftMode());
}

// Closing the window counts as cancelling.
int FirstLogonWindow::OnClose(SkinWindow&) {
  OnCancel();
  return 1;
}
