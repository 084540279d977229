#pragma once
// The skin's drop-down list and drop-down tree: a skinned child window
// (section DROPLIST or DROPTREE) with a button that opens a popup list and
// a field that shows the chosen item. The items live in the popup's list.

#include <QListWidget>
#include <QPointer>
#include <string>

#include "skin/toolkit/skin_window.h"

class SkinScroller;
class DropPopup;

// List styles a drop-down passes on to its popup list.
struct DropListStyle {
  bool sort = false;
  bool ownerDraw = false;
  bool readOnly = false;
  bool leftToRight = false;  // the ltr style: no mirroring in right-to-left mode
};

class SkinDropDown : public SkinWindow {
 public:
  SkinDropDown(QWidget* parent, bool tree, int controlId, const DropListStyle& style);
  ~SkinDropDown() override;

  bool IsTree() const { return tree_; }
  int ControlId() const { return controlId_; }
  QListWidget* List() const;
  DropPopup* Popup() const { return popup_; }

  int AddString(const std::string& text);
  int DeleteString(int index);
  int ResetContent();
  int SetCurSel(int index);
  int CurSel() const;
  int Count() const;
  std::string ItemText(int index) const;
  // Selects the first item that begins with the text; its index or -1.
  int SelectString(const std::string& prefix);
  int FindStringExact(const std::string& text) const;
  std::intptr_t ItemData(int index) const;
  int SetItemData(int index, std::intptr_t data);
  void SetItemHeight(int height);
  int ItemHeight() const;
  void SetText(const std::string& text);
  std::string Text() const;

  void OpenPopup();
  void ClosePopup();
  bool PopupOpen() const;

  // The popup's selection changed (the drop-down tells its parent).
  void OnPopupSelection(int index);
  // An owner-drawn row of the popup list, drawn by the parent.
  bool DrawOwnerItem(int index, QPainter& painter, const QRect& rect);

 protected:
  void PaintExtra(QPainter& painter) override;
  bool DeliverOwnCommand(int id) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QWidget* EditField() const { return Child(DROPLIST_EDIT); }

  bool tree_;
  int controlId_;
  DropPopup* popup_ = nullptr;
};

// The popup that holds a drop-down's list (id 100) and, while the list is
// longer than the popup, a scroller (id 101).
class DropPopup : public QWidget {
 public:
  DropPopup(SkinDropDown* owner, const DropListStyle& style);

  QListWidget* List() const { return list_; }
  SkinScroller* Scroller() const { return scroller_; }
  int ItemHeight() const { return itemHeight_; }
  void SetItemHeight(int height);
  // Places and shows the popup under the drop-down.
  void Open();
  void Close();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void PlaceChildren();
  void SelectionChanged(int row);

  SkinDropDown* owner_;
  QListWidget* list_;
  SkinScroller* scroller_ = nullptr;
  int itemHeight_ = 0;
};

// Scroller couplings. The list form keeps the scroller on the list's top
// row and lets the scroller and the mouse wheel move the list.
void CoupleListScroller(QListWidget* list, SkinScroller* scroller);
int CoupleListScroller(SkinWindow& window, int listId, int scrollerId);
// After a multi-line text field's contents or view changed.
int UpdateTextScroller(SkinWindow& window, int textId, int scrollerId);
// When the scroller reports a position.
int ScrollTextTo(SkinWindow& window, int textId, int position);
// The same on the widgets themselves.
void UpdateTextScroller(QWidget* textField, SkinScroller* scroller);
void ScrollTextTo(QWidget* textField, int position);
// First visible line, line count and visible lines of a text field.
struct TextFieldLines {
  int first = 0;
  int lines = 0;
  int visible = 0;
};
TextFieldLines TextFieldLineInfo(QWidget* textField);
