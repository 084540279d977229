#pragma once
// The skin script (Skin.txt): a line-oriented language that places a
// skin's bitmaps, colours, fonts and controls, section by section, into the
// widget table (skin/widget_def.h).

#include <functional>
#include <string>
#include <string_view>

#include "skin/string_table.h"
#include "skin/widget_def.h"

inline constexpr char kSkinScriptName[] = "Skin.txt";
inline constexpr char kSkinErrorTitle[] = "Korvo skin error";
inline constexpr char kSkinErrorFormat[] = "Error in line %d of the skin script:\n%s";
// A script line is read in pieces of at most this many characters.
inline constexpr int kSkinLineMax = 299;
// Numbers in a script are held to this range, so that sizes computed from
// them cannot overflow.
inline constexpr int kSkinNumberLimit = 1000000;
// Largest script file read.
inline constexpr std::size_t kSkinScriptMaxBytes = 8u << 20;
// Largest icon file kept.
inline constexpr std::size_t kSkinIconMaxBytes = 1u << 20;

struct SkinScriptContext {
  // The folder that holds Skin.txt; bitmaps and icons are looked up in its
  // Normal, Lit, Pressed, Checked, Disabled, Frame, General and Icons
  // folders. Empty: no files are read (every bitmap is missing).
  std::string skinFolder;
  bool rightToLeft = false;  // the language's right-to-left mode
  int charset = 0;           // the language's character set, for fonts
  // Texts for the string and tooltip attributes; null: the process-wide
  // string table.
  const StringTable* strings = nullptr;
};

struct SkinScriptError {
  int line = 0;          // 1-based line number
  std::string lineText;  // the line as cut at its comment
  std::string message;   // kSkinErrorFormat filled in
};

// "Error in line <line> of the skin script:\n<text>".
std::string SkinScriptErrorMessage(int line, std::string_view lineText);

// Runs a script held in memory into *table (which is reset first). Returns
// 0, or -2 after a script error (with *error filled when error is given).
// A script whose widgets do not fit in the table's kWidgetTableSize
// definitions fails with an error at the first line that does not fit.
int RunSkinScript(std::string_view script, const SkinScriptContext& context, WidgetTable* table,
                  SkinScriptError* error);

// Shows a skin error to the user: (title, message). The default writes to
// standard error; the user interface installs its message box.
using SkinErrorReporter = std::function<void(const std::string& title, const std::string& message)>;
void SetSkinErrorReporter(SkinErrorReporter reporter);

// Runs the script file into the process-wide widget table, with the
// language's right-to-left mode, character set and texts. Returns 0; -1
// when the file cannot be opened; -2 after a script error, which is
// reported (kSkinErrorTitle, the message) first.
int ParseSkinScript(const std::string& path);

// The path of folder/parts[0]/parts[1]/..., each part matched exactly or,
// failing that, ignoring letter case (skins are made on systems whose file
// names ignore case). Empty when there is no such regular file or folder.
std::string FindPathIgnoringCase(const std::string& folder, std::initializer_list<std::string_view> parts);
