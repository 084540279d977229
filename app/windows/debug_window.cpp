/*
 * Runs the single debug window and the quality monitors opened from it. Open creates the window
 * through CreateSkinnedDialog and records it in two globals; the DebugWindow is deleted when its
 * skin window is destroyed. OnInitDialog sets the server line once, wires the party list and
 * starts the timer, whose Refresh re-reads the engine snapshot for rates and parties. A chosen
 * line maps through lineCalls_ to a call id and opens a QualityMonitorWindow. The monitor is kept
 * in a global list that outlives the debug window.
 */
#include "app/windows/debug_window.h"

#include <QListWidget>
#include <QPointer>
#include <QSignalBlocker>
#include <cstdio>

#include "app/windows/main_window.h"
#include "app/windows/program_version.h"
#include "app/windows/quality_monitor_window.h"
#include "skin/toolkit/dialogs.h"
#include "skin/widget_names.h"

namespace {

// Qt nulls this guarded pointer when the skin window is destroyed; Current checks it rather than
// relying on g_open alone.
QPointer<SkinWindow> g_openWindow;
DebugWindow* g_open = nullptr;
// The monitors belong to the program, not to the debug window: they stay
// open when it closes.
std::vector<std::unique_ptr<QualityMonitorWindow>> g_monitors;

void ForgetClosedMonitors() {
  std::erase_if(g_monitors, [](const auto& monitor) { return monitor->closed(); });
}

std::string Kbps(uint32_t bytesPerSecond) {
  char text[32];
  // Bytes per second times 8 bits, divided by 1000, gives kilobits, so 2125 becomes "17.00".
  std::snprintf(text, sizeof text, "%.2f", bytesPerSecond * 0.008);
  return text;
}

}  // namespace

std::string DebugPartyLine(const CallDiagnostics& call) {
  char flags[64];
  // The three flags are printed in hexadecimal; the line ends with a space.
  std::snprintf(flags, sizeof flags, "%x, %x, %x ", call.direction, call.connected ? 1u : 0u, call.bearers);
  return call.number + ", " + AddressText(call.peer) + ":" + std::to_string(EndpointPort(call.peer)) + ", " + flags;
}

DebugWindow* DebugWindow::Current() { return g_openWindow != nullptr ? g_open : nullptr; }

DebugWindow* DebugWindow::Open(tPhone& phone) {
  // A request while a window is open returns null and leaves the open window as it is.
  if (Current() != nullptr) return nullptr;
  auto* debug = new DebugWindow(phone);
  const std::string title = "Kor-vo " + ProgramVersionText() + "-" + ProgramBuildText() + " Debug window";
  SkinWindow* window = CreateSkinnedDialog(nullptr, SECTION_DEBUG, title, debug, 0, 0);
  // No destroyed signal will ever come for a dialog that was not created, so the DebugWindow is
  // freed here.
  if (window == nullptr) {
    delete debug;
    return nullptr;
  }
  g_open = debug;
  g_openWindow = window;
  // The DebugWindow lives as long as its skin window; g_open is cleared only if it still points at
  // this DebugWindow.
  QObject::connect(window, &QObject::destroyed, [debug] {
    if (g_open == debug) g_open = nullptr;
    delete debug;
  });
  return debug;
}

DebugWindow::DebugWindow(tPhone& phone) : phone_(phone) {
  timer_.setInterval(kRefreshMs);
  QObject::connect(&timer_, &QTimer::timeout, [this] { Refresh(); });
}

DebugWindow::~DebugWindow() = default;

int DebugWindow::OnInitDialog(SkinWindow& window, std::intptr_t) {
  window_ = &window;
  const EngineDiagnostics now = TakeEngineDiagnostics(phone_);
  // The server line is set at opening only, as the window was asked for.
  SetShown(DEBUG_SERVER, now.server ? "Connected to Koserver " + AddressText(*now.server) : "");
  // The row signal is connected before the first fill, and FillParties blocks it, so only the
  // user's choice opens a monitor.
  if (auto* list = qobject_cast<QListWidget*>(window.Child(DEBUG_PARTIES))) {
    QObject::connect(list, &QListWidget::currentRowChanged, [this](int row) {
      if (row >= 0) ChooseParty(row);
    });
  }
  FillParties(now);
  timer_.start();
  return 1;
}

void DebugWindow::Refresh() {
  const EngineDiagnostics now = TakeEngineDiagnostics(phone_);
  SetShown(DEBUG_TXRATE, Kbps(now.sentBytesPerSecond));
  SetShown(DEBUG_RXRATE, Kbps(now.receivedBytesPerSecond));
  // No camera is driven yet: its data rate and frame rate are 0.
  SetShown(DEBUG_VIDEO, "0.0kbps / 0 fps");
  FillParties(now);
}

void DebugWindow::FillParties(const EngineDiagnostics& now) {
  auto* list = qobject_cast<QListWidget*>(window_->Child(DEBUG_PARTIES));
  if (list == nullptr) return;
  // Refilling is not choosing: the monitors open on the user's choice only.
  const QSignalBlocker quiet(list);
  // The selection is kept by row index: after a refill the same row is selected again if it still
  // exists, whichever call now sits there.
  const int selected = list->currentRow();
  list->clear();
  lineCalls_.clear();
  for (const CallDiagnostics& call : now.calls) {
    list->addItem(QString::fromStdString(DebugPartyLine(call)));
    lineCalls_.push_back(call.callId);
  }
  if (selected >= 0 && selected < list->count()) list->setCurrentRow(selected);
}

void DebugWindow::ChooseParty(int line) {
  if (line < 0 || line >= static_cast<int>(lineCalls_.size())) return;
  ForgetClosedMonitors();
  // Each choice opens a new monitor, even for a call that already has one; closed monitors are
  // pruned first.
  auto monitor = std::make_unique<QualityMonitorWindow>(phone_, lineCalls_[line]);
  monitor->window().show();
  g_monitors.push_back(std::move(monitor));
}

std::vector<QualityMonitorWindow*> DebugWindow::Monitors() {
  ForgetClosedMonitors();
  std::vector<QualityMonitorWindow*> open;
  for (const auto& monitor : g_monitors) open.push_back(monitor.get());
  return open;
}

std::vector<std::string> DebugWindow::PartyLines() const {
  std::vector<std::string> lines;
  if (auto* list = qobject_cast<QListWidget*>(window_->Child(DEBUG_PARTIES))) {
    for (int i = 0; i < list->count(); ++i) lines.push_back(list->item(i)->text().toStdString());
  }
  return lines;
}

std::string DebugWindow::ShownText(int control) const {
  // A control that was never set reads as empty text.
  for (const auto& [id, text] : shown_) {
    if (id == control) return text;
  }
  return {};
}

void DebugWindow::SetShown(int control, const std::string& text) {
  for (auto& entry : shown_) {
    if (entry.first == control) {
      // Unchanged text is not written again, so each refresh touches only the controls whose
      // figure changed.
      if (entry.second == text) return;
      entry.second = text;
      SetWidgetText(window_, control, text.c_str());
      return;
    }
  }
  shown_.emplace_back(control, text);
  SetWidgetText(window_, control, text.c_str());
}

int DebugWindow::OnCommand(SkinWindow&, int id, int, QWidget*) {
  if (id != DEBUG_CLOSE) return 0;
  Close();
  return 1;
}

int DebugWindow::OnKey(SkinWindow&, int qtKey, int) {
  if (qtKey != Qt::Key_Escape && qtKey != Qt::Key_Return && qtKey != Qt::Key_Enter) return 0;
  Close();
  return 1;
}

void DebugWindow::Close() {
  timer_.stop();
  // The timer stops first, so Refresh no longer runs against the window while it ends.
  EndSkinnedDialog(window_, 0);
}

void CloseDiagnosticWindows() {
  // Deleting the skin window fires its destroyed handler, which deletes the DebugWindow as well.
  if (g_openWindow != nullptr) delete g_openWindow.data();
  g_monitors.clear();
}

void InstallDebugWindow(MainWindow& main, tPhone& phone) {
  // phone is captured by reference, so it must outlive the main window's command handler.
  main.SetCommandHandler(kCommandDebugWindow, [&phone] { DebugWindow::Open(phone); });
  QObject::connect(&main.window(), &QObject::destroyed, [] { CloseDiagnosticWindows(); });
}
