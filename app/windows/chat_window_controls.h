#pragma once
// Small pieces the chat, short message and file transfer windows share:
// text conversion, an event filter made of a function, skin scrollers
// joined to Qt's scroll areas, and a window of a section at its size.

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "skin/toolkit/skin_window.h"

class QAbstractScrollArea;
class Settings;
class QEvent;

inline QString QtText(const std::string& utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}
inline std::string Utf8Text(const QString& text) { return text.toUtf8().toStdString(); }

// Runs a function for every event of the objects it is installed on; the
// function returns true for the events it took.
class FunctionEventFilter final : public QObject {
 public:
  using Function = std::function<bool(QObject* watched, QEvent* event)>;
  FunctionEventFilter(QObject* parent, Function function) : QObject(parent), function_(std::move(function)) {}
  bool eventFilter(QObject* watched, QEvent* event) override { return function_(watched, event); }

 private:
  Function function_;
};

// The skin's scroller of a section moves the scroll area, and follows it.
void JoinScroller(SkinWindow& window, int scrollerId, QAbstractScrollArea* area);

// A framed top-level window of a section, at the section's size, with its
// child controls, titled from the string table. Several may be open at once.
std::unique_ptr<SkinWindow> MakeSectionWindow(int section, SkinProcedure* procedure, int titlePosition);
// The size the user last gave windows of that name ("Chat", "SMS"), never
// smaller than the skin's; and keeping it when such a window closes.
void RestoreSectionWindowSize(SkinWindow& window, const Settings* settings, const char* name);
void KeepSectionWindowSize(const SkinWindow& window, Settings* settings, const char* name);
