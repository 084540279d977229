#pragma once
// The main window's lines: the parties list of the display. One row per
// voice or video call, in the engine's order (the order ToggleHold and
// ToggleConfSelect count in): a light that tells whether the line talks,
// is held here or held by the peer, the party, what the line does and how
// long it has been on. A click on the light holds or takes back the line,
// a click on the second light (video calls) selects it for the video
// conference, a click elsewhere on the row selects the party (End and Send
// then act on it).
//
// The list is shown while there are several lines, or one that is held;
// a single talking call keeps the display's plain "Connected to" line.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct CallSlot;
class QPainter;

struct PartyLine {
  uint32_t callId = 0;
  std::string who;     // name, number, or the anonymous text
  int light = 0;       // the MAIN_...STATUS picture of its state
  std::string state;   // "talking", "on hold", ...
  bool held = false;   // held here
  bool video = false;
  bool confSelected = false;
};

// The lines of the engine's calls (voice and video only), in slot order.
std::vector<PartyLine> PartyLines(const std::vector<CallSlot>& calls);

class CallLines {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kRowHeight = 15;
  static constexpr int kLightSize = 10;

  // Takes the engine's calls now; keeps the talking clocks and the selected
  // party (by call id, so it follows its line when others end).
  void Refresh(const std::vector<CallSlot>& calls, Clock::time_point now);
  const std::vector<PartyLine>& lines() const { return lines_; }
  bool Shown() const;

  // The selected party's row, or -1.
  int selected() const;
  uint32_t selectedCallId() const { return selectedCallId_; }
  // Selects the row, or deselects it when it was selected.
  void ToggleSelection(int row);
  void ClearSelection() { selectedCallId_ = 0; }
  // Seconds the line has been on (from when the window first saw it).
  int TalkingSeconds(int row, Clock::time_point now) const;

  struct Hit {
    int row = -1;
    bool holdLight = false;
    bool confLight = false;
  };
  // What a point of the area (the skin's MAIN_PARTIES) falls on.
  Hit HitTest(const QRect& area, const QPoint& point) const;
  // The first row shown: the rows that fit, with the selected one among them.
  int FirstShownRow(const QRect& area) const;

  struct Look {
    QColor text, selected, dim;
    QFont font;
    bool rightToLeft = false;
  };
  void Paint(QPainter& painter, const QRect& area, const Look& look, Clock::time_point now) const;

 private:
  QRect RowRect(const QRect& area, int shownIndex) const;
  static QRect HoldLightRect(const QRect& row);
  static QRect ConfLightRect(const QRect& row);
  static QImage Light(int control);

  std::vector<PartyLine> lines_;
  std::map<uint32_t, Clock::time_point> since_;
  uint32_t selectedCallId_ = 0;
};
