/*
 * Builds and refreshes the quality monitor window of one call. The constructor loads the skinned
 * window and gives its statistics list a delegate that paints each "label\tvalue" row in two
 * columns. It then sets the party and codec lines once and starts a timer whose every tick runs
 * Refresh. Refresh takes a fresh engine snapshot, finds the call by its id and rebuilds the list
 * from QualityRows, and Reset zeroes the call's statistics through the engine and refreshes at
 * once. Close stops the timer, marks the monitor closed and hides the window; the close button,
 * Escape, Enter and the window's own close all reach it.
 */
#include "app/windows/quality_monitor_window.h"

#include <QListWidget>
#include <QPainter>
#include <QStyledItemDelegate>
#include <cstdio>

#include "audio/codec_table.h"
#include "skin/widget_def.h"
#include "skin/widget_names.h"

namespace {

// Row("Lost packets", 3) gives "Lost packets\t3", which the delegate splits at the tab.
std::string Row(const char* label, uint32_t value) { return std::string(label) + "\t" + std::to_string(value); }

// The rate arrives in bytes per second: times 8 bits and divided by 1000 it gives kbps, so 4000
// shows as "32.00".
std::string RateRow(uint32_t bytesPerSecond) {
  char text[64];
  std::snprintf(text, sizeof text, "Rx bitrate (kbps)\t%.2f", bytesPerSecond * 0.008);
  return text;
}

constexpr char kSeparator[] = "-----------------------------";

// Rows are "label\tvalue": the values line up at one tab stop.
class TabStopDelegate final : public QStyledItemDelegate {
 public:
  TabStopDelegate(int tabStop, QObject* parent) : QStyledItemDelegate(parent), tabStop_(tabStop) {}
  // Rows without a tab (headings, separators, the empty line) keep the default painting. Otherwise
  // the label is drawn at the row's left, inset 4 pixels, and the value tabStop_ pixels past that
  // inset. With a stop of 220, the "3" of "Lost packets\t3" starts 224 pixels into the row.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QString text = index.data(Qt::DisplayRole).toString();
    const qsizetype tab = text.indexOf('\t');
    if (tab < 0) {
      QStyledItemDelegate::paint(painter, option, index);
      return;
    }
    // save and restore keep this row's font and pen from carrying over to the next row.
    painter->save();
    painter->setFont(option.font);
    painter->setPen(option.palette.color(QPalette::Text));
    const QRect row = option.rect.adjusted(4, 0, -4, 0);
    painter->drawText(row, Qt::AlignLeft | Qt::AlignVCenter, text.left(tab));
    painter->drawText(row.adjusted(tabStop_, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text.mid(tab + 1));
    painter->restore();
  }

 private:
  int tabStop_;
};

constexpr int kValueColumn = 220;

}  // namespace

std::vector<std::string> QualityRows(const CallDiagnostics& call) {
  const AudioStats& a = call.audio;
  // No video statistics are kept yet: a call shows its video rows with zeros.
  return {"Audio",
          kSeparator,
          Row("Received packets", a.received),
          Row("Lost packets", a.lost),
          Row("Duplicated packets", a.duplicated),
          Row("Out of order packets", a.outOfOrder),
          Row("Late packets", a.late),
          Row("Current jitter (ms)", a.jitter),
          Row("Max jitter (ms)", a.maxJitter),
          RateRow(a.rxRate),
          Row("Quality (1-5)", a.quality),
          "",
          "Video",
          kSeparator,
          Row("Received packets", 0),
          Row("Lost packets", 0),
          Row("Duplicated packets", 0),
          Row("Out of order packets", 0),
          Row("Correctly received frames", 0),
          Row("Lost frames", 0),
          Row("Correctly received keyframes", 0),
          Row("Lost keyframes", 0),
          Row("Current jitter (ms)", 0),
          Row("Max jitter (ms)", 0),
          RateRow(0)};
}

std::string QualityPartyLine(const CallDiagnostics& call) {
  return call.number + ", " + AddressText(call.peer) + ":" + std::to_string(EndpointPort(call.peer));
}

std::string QualityCodecLine(const CallDiagnostics& call) {
  const CodecRow* row = CodecRowAt(call.codec);
  // Empty when the call carries no audio or its codec has no table row; row is only dereferenced
  // after this check.
  if (!call.hasAudio || row == nullptr) return {};
  char text[128];
  std::snprintf(text, sizeof text, "%s / %dfpp / %.1fkbps", row->name, call.framesPerPacket,
                SendKbps(call.codec, call.framesPerPacket));
  return text;
}

QualityMonitorWindow::QualityMonitorWindow(tPhone& phone, uint32_t callId) : phone_(phone), callId_(callId) {
  // The window's procedure is this object, so the window's command, key and close callbacks land
  // in the On methods below.
  window_ = std::make_unique<SkinWindow>(SECTION_QUALITY, SkinWindowKind::kFramed, static_cast<SkinProcedure*>(this));
  window_->setWindowTitle("Network quality monitor");
  const WidgetDef* size = FindControlWidget(SECTION_QUALITY, QUALITY_SIZE);
  // A skin without a usable size entry leaves the window at its default size.
  if (size != nullptr && size->width > 0 && size->height > 0) window_->resize(size->width, size->height);
  // The child controls must exist before the statistics list is looked up next.
  window_->CreateChildControls();
  if (auto* list = qobject_cast<QListWidget*>(window_->Child(QUALITY_STATS))) {
    list->setSelectionMode(QAbstractItemView::NoSelection);
    // The delegate is parented to the list, so the list deletes it.
    list->setItemDelegate(new TabStopDelegate(kValueColumn, list));
  }

  // The party and codec lines are set once: a monitor of a call that has
  // ended keeps them.
  const EngineDiagnostics now = TakeEngineDiagnostics(phone_);
  if (const CallDiagnostics* call = FindCall(now, callId_)) {
    party_ = QualityPartyLine(*call);
    codec_ = QualityCodecLine(*call);
    SetWidgetText(window_.get(), QUALITY_PARTY, party_.c_str());
    SetWidgetText(window_.get(), QUALITY_CODEC, codec_.c_str());
  }
  timer_.setInterval(kRefreshMs);
  QObject::connect(&timer_, &QTimer::timeout, [this] { Refresh(); });
  timer_.start();
  // Fills the list at once instead of leaving it empty until the first 200 ms tick.
  Refresh();
}

// Stopping here keeps any tick from reaching Refresh while the members are torn down.
QualityMonitorWindow::~QualityMonitorWindow() { timer_.stop(); }

void QualityMonitorWindow::Refresh() {
  auto* list = qobject_cast<QListWidget*>(window_->Child(QUALITY_STATS));
  if (list == nullptr) return;
  // The list is cleared before the lookup, so a call that has ended leaves it empty rather than
  // frozen at its last values.
  list->clear();
  const EngineDiagnostics now = TakeEngineDiagnostics(phone_);
  const CallDiagnostics* call = FindCall(now, callId_);
  if (call == nullptr) return;  // the call has ended: an empty list
  for (const std::string& row : QualityRows(*call)) list->addItem(QString::fromStdString(row));
}

// Reads the items' texts back in order, exactly as Refresh added them.
std::vector<std::string> QualityMonitorWindow::Rows() const {
  std::vector<std::string> rows;
  if (auto* list = qobject_cast<QListWidget*>(window_->Child(QUALITY_STATS))) {
    for (int i = 0; i < list->count(); ++i) rows.push_back(list->item(i)->text().toStdString());
  }
  return rows;
}

int QualityMonitorWindow::OnCommand(SkinWindow&, int id, int, QWidget*) {
  if (id == QUALITY_RESET) {
    OnReset();
    return 1;
  }
  if (id == QUALITY_CLOSE) {
    Close();
    return 1;
  }
  return 0;
}

int QualityMonitorWindow::OnKey(SkinWindow&, int qtKey, int) {
  // Other keys return 0, left unhandled.
  if (qtKey != Qt::Key_Escape && qtKey != Qt::Key_Return && qtKey != Qt::Key_Enter) return 0;
  Close();
  return 1;
}

int QualityMonitorWindow::OnClose(SkinWindow&) {
  Close();
  // Unlike OnCommand and OnKey, this returns 0 after closing.
  return 0;
}

void QualityMonitorWindow::OnReset() {
  // Refreshes right away so the zeroed counts show without waiting for the next tick.
  ResetCallStatistics(phone_, callId_);
  Refresh();
}

void QualityMonitorWindow::Close() {
  // The timer stops first so no later tick refreshes a hidden window; closed_ is what closed()
  // reports.
  timer_.stop();
  closed_ = true;
  window_->hide();
}
