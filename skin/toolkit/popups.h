#pragma once
// The tooltip and the sliding notification popup.

#include <QWidget>
#include <string>

// Shows a tooltip at the mouse, owned by `owner`; null for an empty text.
QWidget* ShowTooltip(QWidget* owner, const std::string& text);
// Shows the notification popup sliding up from below the work area. Only
// one exists; while one is shown a new request does nothing. Returns it.
QWidget* ShowNotification(const std::string& text);
// The main window removes the popup when it is done with it.
void RemoveNotification();
QWidget* CurrentNotification();
