/*
 * Helpers that let the preference pages read and write their controls by id. Edit fields are found
 * as QLineEdit children, drop-downs come from the skin toolkit, and messages take their text from
 * the string table as UTF-8. A missing window, or an edit-field id that is not a line edit, makes
 * the field readers return an empty string and the field writers do nothing.
 */
#include "app/windows/preferences_window_controls.h"

#include <QLineEdit>

#include "app/windows/event_texts.h"
#include "platform/utf8_cut.h"
#include "skin/ascii_case.h"
#include "skin/string_table.h"
#include "skin/toolkit/dialogs.h"
#include "skin/toolkit/dropdown.h"
#include "skin/toolkit/skin_window.h"

namespace page {

namespace {

// qobject_cast returns null for a child that is not a line edit.
QLineEdit* Field(SkinWindow* window, int control) {
  return window != nullptr ? qobject_cast<QLineEdit*>(window->Child(control)) : nullptr;
}

}  // namespace

int RunPage(QWidget* parent, int section, const std::string& title, SkinProcedure* procedure) {
  return RunSkinnedDialog(parent, section, title, procedure, 0, 0);
}

std::string FieldText(SkinWindow* window, int control) {
  QLineEdit* field = Field(window, control);
  return field != nullptr ? field->text().toUtf8().toStdString() : std::string();
}

void SetFieldText(SkinWindow* window, int control, const std::string& text) {
  // The length is passed explicitly, so embedded null bytes are kept.
  if (QLineEdit* field = Field(window, control)) field->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

void SetFieldLimit(SkinWindow* window, int control, int maxChars) {
  if (QLineEdit* field = Field(window, control)) field->setMaxLength(maxChars);
}

void EnableControl(SkinWindow* window, int control, bool enabled) {
  if (window == nullptr) return;
  if (QWidget* child = window->Child(control)) child->setEnabled(enabled);
}

SkinDropDown* Drop(SkinWindow* window, int control) {
  if (window == nullptr) return nullptr;
  // The section table makes this control a drop-down list.
  return static_cast<SkinDropDown*>(AsSkinWindow(window->Child(control)));
}

void FillDrop(SkinWindow* window, int control, const std::vector<std::string>& items, const std::string& shown) {
  SkinDropDown* drop = Drop(window, control);
  if (drop == nullptr) return;
  drop->ResetContent();
  int selected = -1;
  for (const std::string& item : items) {
    const int index = drop->AddString(item);
    // Only the first match, ignoring letter case, is selected.
    if (selected < 0 && EqualIgnoringCase(item, shown)) selected = index;
  }
  drop->SetCurSel(selected);
  // A matched entry is shown in the list's own spelling, so a stored 'night' shows as 'Night'.
  // With no match the selection is cleared and shown is displayed as plain text.
  drop->SetText(selected >= 0 ? drop->ItemText(selected) : shown);
}

std::string DropText(SkinWindow* window, int control) {
  SkinDropDown* drop = Drop(window, control);
  return drop != nullptr ? drop->Text() : std::string();
}

bool Checked(SkinWindow* window, int control) { return IsWidgetChecked(window, control); }
void Check(SkinWindow* window, int control, bool checked) { SetWidgetChecked(window, control, checked); }

int Message(QWidget* parent, int text, const std::string& caption, int flags) {
  // kMessageUtf8 is always added to the caller's flags.
  return SkinMessageBox(parent, TableUtf8(text), caption, flags | kMessageUtf8);
}

bool AskRestart(QWidget* parent) {
  return Message(parent, STR_RESTARTKORVO, "Restart", kMessageYesNo) == kMessageResultYes;
}

void SetTopmost(QWidget* window, bool onTop) {
  // Returns early when the flag already has the wanted value, so an unchanged window is not shown
  // again.
  if (window == nullptr || window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == onTop) return;
  const bool visible = window->isVisible();
  window->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
  if (visible) window->show();  // changing a flag hides the window
}

std::string Cut(const std::string& text, size_t maxChars) {
  // Text that fits comes back as it is; CutUtf8 is used only for longer text.
  return text.size() <= maxChars ? text : std::string(CutUtf8(text, maxChars));
}

}  // namespace page
