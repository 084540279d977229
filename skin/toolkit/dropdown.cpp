/*
 * Shows the skinned drop-down list or tree, whose items are held by a frameless popup QListWidget
 * and whose chosen item is shown in the drop-down's edit child. The drop-down forwards its item
 * calls to the popup's list. A popup selection flows through DropPopup::SelectionChanged to
 * SkinDropDown::OnPopupSelection, which sets the field text and sends a command to the parent skin
 * window. The popup creates a SkinScroller on opening when the list is longer than the popup and
 * deletes it on hiding. The free functions couple a skinned vertical scroller to a list or to a
 * multi-line text field, converting between scroller positions and rows or lines.
 */
#include "skin/toolkit/dropdown.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTextEdit>
#include <algorithm>

#include "skin/string_table.h"
#include "skin/toolkit/scroll_math.h"
#include "skin/toolkit/scroller.h"
#include "skin/toolkit/skin_paint.h"

namespace {

// Object names "list100" and "scroller101" given to the popup's children.
constexpr int kPopupListId = 100;
constexpr int kPopupScrollerId = 101;
// Tab stop in dialog units, where one unit is a quarter of the font's average character width.
constexpr int kTabStopDialogUnits = 26;

QString FromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string ToUtf8(const QString& s) { return s.toUtf8().toStdString(); }

// Width of the scroller strip, taken from the skin's normal scroller face, or 16 pixels when the
// skin gives no such face or the face is empty.
int ScrollerStripWidth() {
  const WidgetDef* def = FindControlWidget(SECTION_VSCROLLER, VSCROLLER_SCROLL);
  if (def != nullptr && def->faces[FACE_NORMAL] && !def->faces[FACE_NORMAL]->empty()) {
    return def->faces[FACE_NORMAL]->width;
  }
  return 16;
}

// Rows of "prefix<TAB>text" are drawn with one tab stop; owner-drawn lists
// are drawn by the drop-down's parent.
class PopupItemDelegate : public QStyledItemDelegate {
 public:
  PopupItemDelegate(DropPopup* popup, SkinDropDown* owner, bool ownerDraw)
      : QStyledItemDelegate(popup), popup_(popup), owner_(owner), ownerDraw_(ownerDraw) {}

  // Every row gets the popup's item height, so SetItemHeight changes all rows at once.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(popup_->ItemHeight());
    return size;
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // An owner-drawn row falls back to the default drawing below when the parent has no procedure
    // or its OnDrawItem returns 0.
    if (ownerDraw_ && owner_->DrawOwnerItem(index.row(), *painter, option.rect)) return;
    const QString text = index.data(Qt::DisplayRole).toString();
    const bool selected = (option.state & QStyle::State_Selected) != 0;
    painter->save();
    painter->fillRect(option.rect, selected ? option.palette.highlight() : option.palette.base());
    painter->setPen(selected ? option.palette.highlightedText().color() : option.palette.text().color());
    const QRect r = option.rect.adjusted(2, 0, -2, 0);
    // Only the first tab splits the row: the text before it is drawn at the start and the rest
    // begins at the tab stop.
    const int tab = text.indexOf('\t');
    const int flags = Qt::AlignVCenter | (option.direction == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft);
    if (tab < 0) {
      painter->drawText(r, flags, text);
    } else {
      // For example an average character width of 7 pixels gives 26 * 7 / 4 = 45 pixels (integer
      // division).
      const int stop = kTabStopDialogUnits * option.fontMetrics.averageCharWidth() / 4;
      painter->drawText(r, flags, text.left(tab));
      // In right-to-left rows the stop is taken from the right edge, so the second column sits
      // left of the first.
      const QRect rest = option.direction == Qt::RightToLeft ? r.adjusted(0, 0, -stop, 0) : r.adjusted(stop, 0, 0, 0);
      painter->drawText(rest, flags, text.mid(tab + 1));
    }
    painter->restore();
  }

 private:
  DropPopup* popup_;
  SkinDropDown* owner_;
  bool ownerDraw_;
};

}  // namespace

// ---------------------------------------------------------------------------

DropPopup::DropPopup(SkinDropDown* owner, const DropListStyle& style)
    : QWidget(owner, Qt::Popup | Qt::FramelessWindowHint), owner_(owner), list_(new QListWidget(this)) {
  resize(100, 50);
  list_->setObjectName(QStringLiteral("list%1").arg(kPopupListId));
  list_->setFrameShape(QFrame::NoFrame);
  list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Scrolling whole items keeps the scroll bar value equal to the top row, which the scroller
  // coupling relies on.
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  list_->setUniformItemSizes(true);
  list_->setSortingEnabled(style.sort);
  list_->setItemDelegate(new PopupItemDelegate(this, owner, style.ownerDraw));
  // The list is mirrored only in right-to-left mode and only when the ltr style was not asked for.
  if (RightToLeftMode() && !style.leftToRight) list_->setLayoutDirection(Qt::RightToLeft);
  QPalette pal = list_->palette();
  pal.setColor(QPalette::Base, SectionColor(SECTION_DROPLIST, DROPLIST_BKGCOLOR, Qt::white));
  pal.setColor(QPalette::Text, SectionColor(SECTION_DROPLIST, DROPLIST_TEXTCOLOR, Qt::black));
  list_->setPalette(pal);
  // Default row height is the font height plus 2 pixels, never below 1.
  itemHeight_ = std::max(1, list_->fontMetrics().height() + 2);
  list_->installEventFilter(this);
  list_->viewport()->installEventFilter(this);
  // Each current-row change with a row of at least 0 goes on to the owner as a selection.
  QObject::connect(list_, &QListWidget::currentRowChanged, this, [this](int row) { SelectionChanged(row); });
}

void DropPopup::SetItemHeight(int height) {
  // Relayout so the delegate's new size hint takes effect.
  itemHeight_ = std::max(1, height);
  list_->doItemsLayout();
}

void DropPopup::Open() {
  // The geometry gives the list height for this row count and whether a scroller is needed.
  const PopupGeometry g = PopupListGeometry(itemHeight_, list_->count());
  const QPoint at = owner_->mapToGlobal(QPoint(0, owner_->height()));
  // Placed right under the drop-down at its width; the extra 2 pixels make room for the one-pixel
  // outline that paintEvent draws on each side.
  setGeometry(at.x(), at.y(), owner_->width(), g.listHeight + 2);
  // A scroller left from an earlier opening is kept; hideEvent normally deletes it, so one is made
  // anew here.
  if (g.scroller && scroller_ == nullptr) {
    scroller_ = new SkinScroller(this);
    scroller_->setObjectName(QStringLiteral("scroller%1").arg(kPopupScrollerId));
    CoupleListScroller(list_, scroller_);
  }
  PlaceChildren();
  show();
  list_->setFocus();
}

void DropPopup::Close() { hide(); }

void DropPopup::PlaceChildren() {
  const QRect inner = rect().adjusted(1, 1, -1, -1);
  if (scroller_ == nullptr) {
    list_->setGeometry(inner);
    return;
  }
  // The strip never grows wider than the inner area.
  const int strip = std::min(ScrollerStripWidth(), inner.width());
  // The scroller goes on the left only when the list itself was mirrored.
  const bool mirrored = RightToLeftMode() && list_->layoutDirection() == Qt::RightToLeft;
  if (mirrored) {
    scroller_->setGeometry(inner.left(), inner.top(), strip, inner.height());
    list_->setGeometry(inner.adjusted(strip, 0, 0, 0));
  } else {
    // right() is inclusive, hence the + 1: with an inner area spanning x 1 to 98 and a 16-pixel
    // strip the scroller spans 83 to 98.
    scroller_->setGeometry(inner.right() + 1 - strip, inner.top(), strip, inner.height());
    list_->setGeometry(inner.adjusted(0, 0, -strip, 0));
  }
  scroller_->show();
}

void DropPopup::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), SectionColor(SECTION_DROPLIST, DROPLIST_BKGCOLOR, Qt::white));
  p.setPen(SectionColor(SECTION_DROPLIST, DROPLIST_OUTLINECOLOR, Qt::black));
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void DropPopup::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  PlaceChildren();
}

// Dropping the scroller on every hide lets the next Open decide afresh from the item count.
void DropPopup::hideEvent(QHideEvent* event) {
  if (scroller_ != nullptr) {
    scroller_->deleteLater();
    scroller_ = nullptr;
  }
  // With no scroller the list again fills the whole inner area.
  PlaceChildren();
  QWidget::hideEvent(event);
}

void DropPopup::SelectionChanged(int row) {
  // Row -1 (list cleared or no current row) is not reported.
  if (row < 0) return;
  owner_->OnPopupSelection(row);
}

bool DropPopup::eventFilter(QObject* watched, QEvent* event) {
  // A mouse release on the rows closes the popup, but returning false still lets the list handle
  // the release.
  if (watched == list_->viewport() && event->type() == QEvent::MouseButtonRelease) {
    Close();
    return false;
  }
  // Escape, Return and Enter close the popup and are consumed; the selection already reached the
  // owner when the row changed.
  if (watched == list_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
      case Qt::Key_Escape:
      case Qt::Key_Return:
      case Qt::Key_Enter:
        Close();
        return true;
      default:
        break;
    }
    // Letter keys become an uppercase letter that FindItemByInitial matches against the item
    // texts, given the current row; the key is consumed even when nothing matches.
    if (key->key() >= Qt::Key_A && key->key() <= Qt::Key_Z) {
      std::vector<std::string> items;
      items.reserve(static_cast<std::size_t>(list_->count()));
      for (int i = 0; i < list_->count(); ++i) items.push_back(ToUtf8(list_->item(i)->text()));
      const int found =
          FindItemByInitial(items, list_->currentRow(), static_cast<char>('A' + (key->key() - Qt::Key_A)));
      if (found >= 0) list_->setCurrentRow(found);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------

SkinDropDown::SkinDropDown(QWidget* parent, bool tree, int controlId, const DropListStyle& style)
    : SkinWindow(tree ? SECTION_DROPTREE : SECTION_DROPLIST, SkinWindowKind::kChild, nullptr, parent),
      tree_(tree),
      controlId_(controlId) {
  // The ltr style marks every skin widget of the drop-down as left-to-right.
  if (style.leftToRight) {
    for (SkinWidget& w : Widgets()) w.flags |= WF_LTR;
  }
  // The size check keeps the index inside the widget list of skins that have no edit widget.
  if (style.readOnly && static_cast<int>(Widgets().size()) > DROPLIST_EDIT) {
    Widgets()[DROPLIST_EDIT].flags |= WF_READONLY;
  }
  CreateChildControls();
  popup_ = new DropPopup(this, style);
  if (!tree_) {
    // Drop-down lists give the popup rows the edit field's font; trees leave the list font as it
    // is.
    if (QWidget* edit = EditField()) popup_->List()->setFont(edit->font());
  }
}

SkinDropDown::~SkinDropDown() = default;

QListWidget* SkinDropDown::List() const { return popup_->List(); }

int SkinDropDown::AddString(const std::string& text) {
  auto* item = new QListWidgetItem(FromUtf8(text));
  List()->addItem(item);
  // With sorting on, the new item need not be last, so its row is looked up.
  return List()->row(item);
}

int SkinDropDown::DeleteString(int index) {
  // Returns the remaining item count, or -1 for an index out of range.
  if (index < 0 || index >= Count()) return -1;
  // Blocked so removing the current item sends no selection or command.
  QSignalBlocker block(List());
  delete List()->takeItem(index);
  return Count();
}

int SkinDropDown::ResetContent() {
  // Clears the items and the field text without sending selection changes; always returns 0.
  QSignalBlocker block(List());
  List()->clear();
  SetText(std::string());
  return 0;
}

int SkinDropDown::SetCurSel(int index) {
  // -1 is a valid index and clears the selection and the text.
  if (index < -1 || index >= Count()) return -1;
  {
    // Blocking stops this programmatic change from reaching OnPopupSelection, so the parent gets
    // no command, but it also stops the scroller's own update.
    QSignalBlocker block(List());
    List()->setCurrentRow(index);
  }
  // Hence the scroller is refreshed here; on an already coupled scroller this only updates its
  // position.
  if (popup_->Scroller() != nullptr) CoupleListScroller(List(), popup_->Scroller());
  SetText(index >= 0 ? ItemText(index) : std::string());
  update();
  return index;
}

int SkinDropDown::CurSel() const { return List()->currentRow(); }
int SkinDropDown::Count() const { return List()->count(); }

// Empty text for an index out of range.
std::string SkinDropDown::ItemText(int index) const {
  QListWidgetItem* item = List()->item(index);
  return item != nullptr ? ToUtf8(item->text()) : std::string();
}

int SkinDropDown::SelectString(const std::string& prefix) {
  const QString p = FromUtf8(prefix);
  for (int i = 0; i < Count(); ++i) {
    // Selection goes through SetCurSel, so the match's index is returned and no command is sent.
    if (List()->item(i)->text().startsWith(p, Qt::CaseInsensitive)) return SetCurSel(i);
  }
  return -1;
}

int SkinDropDown::FindStringExact(const std::string& text) const {
  const QString t = FromUtf8(text);
  for (int i = 0; i < Count(); ++i) {
    // Comparison ignores case; the first equal item wins.
    if (List()->item(i)->text().compare(t, Qt::CaseInsensitive) == 0) return i;
  }
  return -1;
}

std::intptr_t SkinDropDown::ItemData(int index) const {
  QListWidgetItem* item = List()->item(index);
  // -1 for a missing item; an item never given data yields 0.
  return item != nullptr ? static_cast<std::intptr_t>(item->data(Qt::UserRole).toLongLong()) : -1;
}

int SkinDropDown::SetItemData(int index, std::intptr_t data) {
  QListWidgetItem* item = List()->item(index);
  if (item == nullptr) return -1;
  item->setData(Qt::UserRole, static_cast<qlonglong>(data));
  return 0;
}

void SkinDropDown::SetItemHeight(int height) { popup_->SetItemHeight(height); }
int SkinDropDown::ItemHeight() const { return popup_->ItemHeight(); }

void SkinDropDown::SetText(const std::string& text) {
  // Text is only set or read when the edit child is a QLineEdit; otherwise SetText only repaints
  // and Text returns an empty string.
  if (auto* edit = qobject_cast<QLineEdit*>(EditField())) edit->setText(FromUtf8(text));
  update();
}

std::string SkinDropDown::Text() const {
  if (auto* edit = qobject_cast<QLineEdit*>(EditField())) return ToUtf8(edit->text());
  return std::string();
}

void SkinDropDown::OpenPopup() { popup_->Open(); }
void SkinDropDown::ClosePopup() { popup_->Close(); }
bool SkinDropDown::PopupOpen() const { return popup_->isVisible(); }

void SkinDropDown::OnPopupSelection(int index) {
  SetText(ItemText(index));
  // The parent gets the drop-down's control id with code 0, and only when the parent is a skin
  // window.
  if (SkinWindow* parent = AsSkinWindow(parentWidget())) parent->DeliverCommand(controlId_, 0, this);
}

bool SkinDropDown::DrawOwnerItem(int index, QPainter& painter, const QRect& rect) {
  SkinWindow* parent = AsSkinWindow(parentWidget());
  // False when there is no skin window parent or procedure, so the caller draws the row itself.
  if (parent == nullptr || parent->Procedure() == nullptr) return false;
  return parent->Procedure()->OnDrawItem(*parent, controlId_, index, painter, rect) != 0;
}

void SkinDropDown::PaintExtra(QPainter& painter) {
  // Only trees draw the chosen item into their edit widget's area, inset by one pixel; with no
  // selection the index is -1.
  if (!tree_ || static_cast<int>(Widgets().size()) <= DROPTREE_EDIT) return;
  const QRect r = ToQRect(Widgets()[DROPTREE_EDIT].actual).adjusted(1, 1, -1, -1);
  DrawOwnerItem(CurSel(), painter, r);
}

bool SkinDropDown::DeliverOwnCommand(int id) {
  // Every command id counts as handled; only the drop button opens the popup.
  if (id == DROPLIST_DROPDOWN) OpenPopup();
  return true;
}

void SkinDropDown::keyPressEvent(QKeyEvent* event) {
  // Up and Down open the popup through a posted command instead of moving the selection.
  if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
    PostCommandLater(DROPLIST_DROPDOWN);
    return;
  }
  SkinWindow::keyPressEvent(event);
}

// ---------------------------------------------------------------------------

namespace {

// Uses row 0's height; an empty list passes 0 as the row height.
int ListVisibleRows(QListWidget* list) {
  const int h = list->sizeHintForRow(0);
  return VisibleItems(list->viewport()->height(), h > 0 ? h : 0);
}

void UpdateListScroller(QListWidget* list, SkinScroller* scroller) {
  const int top = list->verticalScrollBar()->value();
  scroller->SetPosition(ListScrollerPosition(top, list->count(), ListVisibleRows(list)));
}

void SetListTop(QListWidget* list, int top) {
  // The top row is clamped to 0 through count - 1, and to 0 for an empty list.
  top = std::clamp(top, 0, std::max(0, list->count() - 1));
  list->verticalScrollBar()->setValue(top);
}

// Turns wheel turns over a list into line steps of the coupling.
class WheelToLines : public QObject {
 public:
  WheelToLines(QListWidget* list, SkinScroller* scroller) : QObject(scroller), list_(list), scroller_(scroller) {}

 protected:
  // Only wheel events are consumed; all other viewport events pass on.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::Wheel) return false;
    // Positive lines mean the wheel turned up and the list moves toward its start.
    const int lines = WheelLines(static_cast<QWheelEvent*>(event)->angleDelta().y());
    const int top = list_->verticalScrollBar()->value();
    if (lines > 0) SetListTop(list_, std::max(0, top - lines));
    // top - lines adds rows here: with top 5 and lines -3 the new top is 8, capped at the last
    // row.
    if (lines < 0) SetListTop(list_, std::min(list_->count() - 1, top - lines));
    UpdateListScroller(list_, scroller_);
    return true;
  }

 private:
  QListWidget* list_;
  SkinScroller* scroller_;
};

}  // namespace

// Does nothing when either pointer is null.
void CoupleListScroller(QListWidget* list, SkinScroller* scroller) {
  if (list == nullptr || scroller == nullptr) return;
  UpdateListScroller(list, scroller);
  // The property marks a coupled scroller, so coupling again only refreshes the position and adds
  // no second set of connections, handler or filter.
  if (scroller->property("korvoCoupled").toBool()) return;
  scroller->setProperty("korvoCoupled", true);
  list->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  QObject::connect(list, &QListWidget::currentRowChanged, scroller,
                   [list, scroller](int) { UpdateListScroller(list, scroller); });
  QObject::connect(list->verticalScrollBar(), &QScrollBar::valueChanged, scroller,
                   [list, scroller](int) { UpdateListScroller(list, scroller); });
  scroller->SetScrollHandler([list, scroller](int code, int position) {
    const int top = list->verticalScrollBar()->value();
    const int count = list->count();
    const int visible = ListVisibleRows(list);
    // Line steps move one row and stop at the first and last rows.
    if (code == kScrollLineUp && top >= 1) SetListTop(list, top - 1);
    if (code == kScrollLineDown && top + 1 < count) SetListTop(list, top + 1);
    // Thumb dragging moves the list only when it holds more rows than are visible.
    if (code == kScrollThumbTrack && count > visible) SetListTop(list, ListTopForPosition(position, count, visible));
    // Thumb codes skip this refresh, so the thumb is not reset under the mouse; a moved list still
    // refreshes the scroller through valueChanged.
    if (code != kScrollThumbTrack && code != kScrollThumbPosition) UpdateListScroller(list, scroller);
  });
  // The filter is parented to the scroller, so it is deleted along with it.
  list->viewport()->installEventFilter(new WheelToLines(list, scroller));
}

// Returns -1 unless the list child is a QListWidget and the scroller child is a skin window of
// section VSCROLLER or VSCROLLER2; 0 once coupled.
int CoupleListScroller(SkinWindow& window, int listId, int scrollerId) {
  auto* list = qobject_cast<QListWidget*>(window.Child(listId));
  SkinWindow* scrollerWindow = AsSkinWindow(window.Child(scrollerId));
  if (list == nullptr || scrollerWindow == nullptr || scrollerWindow->Section() != SECTION_VSCROLLER) {
    if (list == nullptr || scrollerWindow == nullptr || scrollerWindow->Section() != SECTION_VSCROLLER2) return -1;
  }
  CoupleListScroller(list, static_cast<SkinScroller*>(scrollerWindow));
  return 0;
}

TextFieldLines TextFieldLineInfo(QWidget* field) {
  TextFieldLines info;
  if (auto* plain = qobject_cast<QPlainTextEdit*>(field)) {
    // The line height is at least 1, so an empty font metric cannot divide by zero.
    const int lineHeight = std::max(1, plain->fontMetrics().lineSpacing());
    info.lines = plain->document()->lineCount();
    // A QPlainTextEdit's scroll bar already counts lines, so its value is the first visible line.
    info.first = plain->verticalScrollBar()->value();
    info.visible = plain->viewport()->height() / lineHeight;
  } else if (auto* rich = qobject_cast<QTextEdit*>(field)) {
    const int lineHeight = std::max(1, rich->fontMetrics().lineSpacing());
    // A QTextEdit's sizes and scroll bar are in pixels and are divided by the line height: a
    // 600-pixel document with 15-pixel lines counts 40 lines.
    info.lines = static_cast<int>(rich->document()->size().height()) / lineHeight;
    info.first = rich->verticalScrollBar()->value() / lineHeight;
    info.visible = rich->viewport()->height() / lineHeight;
  }
  return info;
}

void UpdateTextScroller(QWidget* field, SkinScroller* scroller) {
  if (field == nullptr || scroller == nullptr) return;
  const TextFieldLines info = TextFieldLineInfo(field);
  scroller->SetPosition(TextScrollerPosition(info.first, info.lines, info.visible));
}

// Any other kind of widget yields all-zero line info and is not scrolled.
void ScrollTextTo(QWidget* field, int position) {
  const TextFieldLines info = TextFieldLineInfo(field);
  const int down = TextLinesForPosition(position, info.lines, info.visible);
  if (auto* plain = qobject_cast<QPlainTextEdit*>(field)) {
    plain->verticalScrollBar()->setValue(down);
  } else if (auto* rich = qobject_cast<QTextEdit*>(field)) {
    // Lines are turned back into pixels for a QTextEdit's scroll bar.
    rich->verticalScrollBar()->setValue(down * std::max(1, rich->fontMetrics().lineSpacing()));
  }
}

// Returns -1 when the text child or the scroller skin window is missing, otherwise 0.
int UpdateTextScroller(SkinWindow& window, int textId, int scrollerId) {
  SkinWindow* scroller = AsSkinWindow(window.Child(scrollerId));
  if (window.Child(textId) == nullptr || scroller == nullptr) return -1;
  UpdateTextScroller(window.Child(textId), static_cast<SkinScroller*>(scroller));
  return 0;
}

// Returns -1 when the text child is missing, otherwise 0.
int ScrollTextTo(SkinWindow& window, int textId, int position) {
  if (window.Child(textId) == nullptr) return -1;
  ScrollTextTo(window.Child(textId), position);
  return 0;
}
