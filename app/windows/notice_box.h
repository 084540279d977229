#pragma once
// The skinned message box in its non-blocking form, for boxes that engine
// events raise: it opens, the event handler returns at once, and the answer
// arrives later through a callback. Events keep their order, and a later
// event can close a box that is still open (as if its first button was
// pressed). The text is always shown as plain text: much of what these
// boxes show comes from the other party.

#include <QPointer>
#include <functional>
#include <string>

#include "skin/toolkit/skin_window.h"

class NoticeBox;

// Button sets, as SkinMessageBox takes them.
enum class NoticeButtons { kOk, kOkCancel, kYesNo, kYesNoCancel };

// Results handed to the callback.
inline constexpr int kNoticeClosed = 0;   // closed, refused, "No", or closed by the program
inline constexpr int kNoticeCancelled = 2; // "Cancel" of Yes/No/Cancel
inline constexpr int kNoticeAccepted = 6; // "OK" of OK/Cancel, or "Yes"

class NoticeBox final : public SkinWindow, private SkinProcedure {
 public:
  using Answer = std::function<void(int result)>;
  // Opens and shows the box (text in UTF-8). The box deletes itself once
  // answered.
  static NoticeBox* Open(const std::string& text, NoticeButtons buttons, Answer answer, bool onTop = false);

  // Ends the box as if its first button was pressed (kNoticeAccepted for a
  // question box, kNoticeClosed for an OK box).
  void PressFirstButton();
  // Ends the box with kNoticeClosed.
  void Dismiss();
  // Closes the box without an answer: what it asked was settled elsewhere.
  void Withdraw();
  const QString& Text() const { return text_; }
  // At shutdown: every box still open is withdrawn and deleted, so none
  // outlives the windows and engine its answer would reach.
  static void WithdrawAll();

 private:
  NoticeBox(const std::string& text, NoticeButtons buttons, Answer answer);
  void Finish(int result);

  int OnCommand(SkinWindow&, int id, int, QWidget*) override;
  int OnKey(SkinWindow&, int key, int) override;
  void OnPaint(SkinWindow&, QPainter& painter) override;
  int OnClose(SkinWindow&) override;

  QString text_;
  bool wrap_ = true;  // a text with its own line breaks keeps them
  NoticeButtons buttons_;
  Answer answer_;
  bool finished_ = false;
};
