/*
 * Builds the Qt child widget for one skin widget, chosen by the widget's type and shaped by its
 * flags. Edits become a QTextEdit, QPlainTextEdit or QLineEdit. Lists become a QListWidget whose
 * rows the window's procedure may draw through OwnerDrawDelegate, and scrollers and drop-downs use
 * the toolkit's own classes. Colours and fonts come from the skin's edit and list-box sections,
 * and text direction follows the flags only in right-to-left mode.
 */
#include "skin/toolkit/child_controls.h"

#include <QRegularExpressionValidator>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QStyledItemDelegate>
#include <QTextEdit>

#include "skin/string_table.h"
#include "skin/toolkit/dropdown.h"
#include "skin/toolkit/scroller.h"
#include "skin/toolkit/skin_paint.h"
#include "skin/toolkit/skin_window.h"

namespace {

// Reads the widget text as UTF-8 with its explicit size, so no terminator is needed.
QString TextOf(const SkinWidget& w) { return QString::fromUtf8(w.text.data(), static_cast<qsizetype>(w.text.size())); }

void ColorEdit(QWidget* edit) {
  QPalette pal = edit->palette();
  pal.setColor(QPalette::Base, SectionColor(SECTION_EDIT, EDIT_BKGCOLOR, Qt::white));
  pal.setColor(QPalette::Text, SectionColor(SECTION_EDIT, EDIT_TEXTCOLOR, Qt::black));
  pal.setColor(QPalette::Disabled, QPalette::Text, SectionColor(SECTION_EDIT, EDIT_DISABLEDCOLOR, Qt::gray));
  edit->setPalette(pal);
}

void ApplyDirection(QWidget* child, const SkinWidget& w) {
  // Outside right-to-left mode nothing changes; inside it, a widget with neither WF_LTR nor WF_RTL
  // keeps the direction it inherits from its parent.
  if (!RightToLeftMode()) return;
  if (w.Has(WF_LTR)) {
    child->setLayoutDirection(Qt::LeftToRight);
  } else if (w.Has(WF_RTL)) {
    child->setLayoutDirection(Qt::RightToLeft);
  }
}

QWidget* MakeEdit(SkinWindow* parent, const SkinWidget& w) {
  QWidget* edit = nullptr;
  // WF_RTF wins over WF_MULTILINE, which wins over the single-line field; the initial text is set
  // as plain text in every case.
  if (w.Has(WF_RTF)) {
    auto* rich = new QTextEdit(parent);
    rich->setReadOnly(w.Has(WF_READONLY));
    rich->setAcceptRichText(true);
    rich->setPlainText(TextOf(w));
    rich->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    rich->setFrameShape(QFrame::NoFrame);
    edit = rich;
  } else if (w.Has(WF_MULTILINE)) {
    auto* plain = new QPlainTextEdit(parent);
    plain->setReadOnly(w.Has(WF_READONLY));
    plain->setPlainText(TextOf(w));
    plain->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // WF_AUTOHSCROLL turns line wrapping off; without it, lines wrap at the widget width.
    plain->setLineWrapMode(w.Has(WF_AUTOHSCROLL) ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
    plain->setFrameShape(QFrame::NoFrame);
    edit = plain;
  } else {
    auto* line = new QLineEdit(parent);
    line->setReadOnly(w.Has(WF_READONLY));
    line->setFrame(false);
    if (w.Has(WF_PASSWORD)) line->setEchoMode(QLineEdit::Password);
    // Accepts only digits, including an empty field; the validator is parented to the line edit
    // and is deleted with it.
    if (w.Has(WF_NUMERIC)) line->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), line));
    line->setText(TextOf(w));
    edit = line;
  }
  edit->setFont(WidgetFont(w, SECTION_EDIT, EDIT_DEFAULTFONT));
  ColorEdit(edit);
  if (w.Has(WF_RTF)) {
    QPalette pal = edit->palette();
    pal.setColor(QPalette::Base, SectionColor(SECTION_EDIT, EDIT_BKGCOLOR, Qt::white));
    edit->setPalette(pal);
  }
  ApplyDirection(edit, w);
  return edit;
}

// Rows of owner-drawn lists are drawn by the window's procedure.
class OwnerDrawDelegate : public QStyledItemDelegate {
 public:
  OwnerDrawDelegate(SkinWindow* window, int controlId, QObject* parent)
      : QStyledItemDelegate(parent), window_(window), controlId_(controlId) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    SkinProcedure* procedure = window_->Procedure();
    // A nonzero OnDrawItem result means the procedure drew the row itself. With no procedure, or a
    // zero result, the row is drawn the standard way. The control id passed is the widget index.
    if (procedure != nullptr && procedure->OnDrawItem(*window_, controlId_, index.row(), *painter, option.rect) != 0) {
      return;
    }
    QStyledItemDelegate::paint(painter, option, index);
  }

 private:
  SkinWindow* window_;
  int controlId_;
};

QWidget* MakeList(SkinWindow* parent, int index, const SkinWidget& w) {
  auto* list = new QListWidget(parent);
  if (w.Has(WF_OWNERDRAW) || w.Has(WF_OWNERDRAWSTRINGS)) {
    list->setItemDelegate(new OwnerDrawDelegate(parent, index, list));
  }
  list->setFrameShape(QFrame::NoFrame);
  list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  list->setSortingEnabled(w.Has(WF_SORT));
  // WF_NOSEL takes precedence over WF_EXTENDEDSEL; with neither, the list keeps QListWidget's
  // default selection mode.
  if (w.Has(WF_NOSEL)) {
    list->setSelectionMode(QAbstractItemView::NoSelection);
  } else if (w.Has(WF_EXTENDEDSEL)) {
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  }
  // Mouse tracking makes the list receive mouse moves even when no button is pressed.
  list->setMouseTracking(true);
  list->setFont(WidgetFont(w, SECTION_LISTBOX, LISTBOX_DEFAULTFONT));
  QPalette pal = list->palette();
  pal.setColor(QPalette::Base, SectionColor(SECTION_LISTBOX, LISTBOX_BKGCOLOR, Qt::white));
  pal.setColor(QPalette::Text, SectionColor(SECTION_LISTBOX, LISTBOX_TEXTCOLOR, Qt::black));
  list->setPalette(pal);
  ApplyDirection(list, w);
  return list;
}

}  // namespace

QWidget* CreateChildControl(SkinWindow* parent, int index, const SkinWidget& w) {
  switch (w.type) {
    case WT_EDIT:
      return MakeEdit(parent, w);
    case WT_LISTBOX:
      return MakeList(parent, index, w);
    case WT_VSCROLLER: {
      auto* scroller = new SkinScroller(parent, w.Has(WF_SCROLLER2));
      // The bar bitmap is set only when the widget has a normal face.
      if (w.faces[FACE_NORMAL]) scroller->SetBarBitmap(w.faces[FACE_NORMAL]);
      return scroller;
    }
    case WT_DROPLIST:
    case WT_DROPTREE: {
      DropListStyle style;
      style.sort = w.Has(WF_SORT);
      style.ownerDraw = w.Has(WF_OWNERDRAW) || w.Has(WF_OWNERDRAWSTRINGS);
      style.readOnly = w.Has(WF_READONLY);
      // Only WF_LTR is passed on; WF_RTL leaves the drop-down style unchanged.
      style.leftToRight = w.Has(WF_LTR);
      return new SkinDropDown(parent, w.type == WT_DROPTREE, index, style);
    }
    default:
      return nullptr;
  }
}
