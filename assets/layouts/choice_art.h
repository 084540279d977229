#pragma once
// Pictures of the dialogs' choice controls: a check box, a radio button,
// flat column headers ("choice_header_...", one picture per header, since a
// picture has one size) and flat faces for clickable text such as links
// ("choice_flat_...": the background alone, underlined under the mouse).
// Each is painted on the window's own background (base) in every face a
// button has.

#include <QImage>
#include <string>

#include "assets/skin_art.h"

// True for the pictures this file paints ("choice_...").
bool IsChoicePicture(const std::string& art);
QImage PaintChoiceFace(const std::string& art, Face face, const QImage& base);
