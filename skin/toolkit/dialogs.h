#pragma once
// Skinned dialogs (modal and modeless), the skinned message box and the one
// place where addresses are handed to the desktop.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "skin/toolkit/skin_window.h"

// RunSkinnedDialog / CreateSkinnedDialog flags.
inline constexpr int kDialogThickFrame = 1 << 18;     // sizable frame
inline constexpr int kDialogKeepParentEnabled = 1 << 30;

// SkinMessageBox flags: the button set in the low four bits, and more.
inline constexpr int kMessageOk = 0;
inline constexpr int kMessageOkCancel = 1;
inline constexpr int kMessageYesNoCancel = 3;
inline constexpr int kMessageYesNo = 4;
inline constexpr int kMessageSystemModal = 0x1000;
inline constexpr int kMessageUtf8 = 1 << 28;

// SkinMessageBox results.
inline constexpr int kMessageResultNone = 0;
inline constexpr int kMessageResultEnter = 1;
inline constexpr int kMessageResultCancel = 2;
inline constexpr int kMessageResultYes = 6;

// The main window, which new dialogs open beside.
void SetMainSkinWindow(QWidget* mainWindow);

// Runs a modal skinned dialog of a section; returns the result given to
// EndSkinnedDialog, or 0 when a dialog of the section is already open or
// the program is quitting.
int RunSkinnedDialog(QWidget* parent, int section, const std::string& title, SkinProcedure* procedure, int flags,
                     std::intptr_t parameter);
// A modeless skinned dialog that deletes itself when closed; null when one
// of that section is open.
SkinWindow* CreateSkinnedDialog(QWidget* parent, int section, const std::string& title, SkinProcedure* procedure,
                                int flags, std::intptr_t parameter);
// Ends a skinned dialog or message box (posted: the end takes effect from
// the event loop, after the current handler returns).
void EndSkinnedDialog(SkinWindow* dialog, int result);

// Runs the skinned message box; returns 6 (yes, accept), 2 (cancel), 1
// (Enter key) or 0.
int SkinMessageBox(QWidget* parent, const std::string& text, const std::string& caption, int flags);
// The system-modal message box now shown, or null.
QWidget* SystemModalMessageBox();

// Called with every skinned dialog and message box once it is shown (the
// skin viewer and tests use it to look at or drive modal windows).
void SetDialogShownHook(std::function<void(SkinWindow*)> hook);

// Opens a web or mail address with the desktop; any other address is
// refused (-1). Returns 0 when it was handed on.
int OpenAddress(std::string_view address);
// Replaces the desktop hand-over (tests); an empty function restores it.
void SetAddressOpener(std::function<void(const std::string&)> opener);
