#pragma once
// The child controls a window's section asks for: edit and rich text fields,
// lists, scrollers and drop-downs, with the styles their flags give.

#include <QWidget>

#include "skin/toolkit/widget_types.h"

class SkinWindow;

// The child for a widget, or null when its type makes none. The control id
// of the child is the widget's index.
QWidget* CreateChildControl(SkinWindow* parent, int index, const SkinWidget& widget);
