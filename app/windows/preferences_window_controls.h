#pragma once
// Small reads and writes of the controls the preference pages share: edit
// fields, drop-down lists, check boxes, the pages' messages, and keeping a
// window above the others.

#include <string>
#include <vector>

class QWidget;
class SkinWindow;
class SkinDropDown;

class SkinProcedure;

namespace page {

// Runs a page modally over its parent.
int RunPage(QWidget* parent, int section, const std::string& title, SkinProcedure* procedure);

std::string FieldText(SkinWindow* window, int control);
void SetFieldText(SkinWindow* window, int control, const std::string& text);
// Limits what can be typed into the field.
void SetFieldLimit(SkinWindow* window, int control, int maxChars);
void EnableControl(SkinWindow* window, int control, bool enabled);

SkinDropDown* Drop(SkinWindow* window, int control);
// Empties the list, adds the items and shows the one equal to shown
// (letter case ignored), or shown itself when it is not among them.
void FillDrop(SkinWindow* window, int control, const std::vector<std::string>& items, const std::string& shown);
std::string DropText(SkinWindow* window, int control);

bool Checked(SkinWindow* window, int control);
void Check(SkinWindow* window, int control, bool checked);

// A message of the pages: a string-table text with a caption; the result of
// SkinMessageBox.
int Message(QWidget* parent, int text, const std::string& caption, int flags = 0);
// The restart question; true for Yes.
bool AskRestart(QWidget* parent);

void SetTopmost(QWidget* window, bool onTop);

// Cuts a text to at most maxChars bytes without splitting a UTF-8 character.
std::string Cut(const std::string& text, size_t maxChars);

}  // namespace page
