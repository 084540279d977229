#pragma once
// Pictures of the search window's choice controls: a check box, a radio
// button and flat column headers ("choice_header_...", one picture per
// header, since a picture has one size). Each is painted on the window's own
// background (base) in every face a button has.

#include <QImage>
#include <string>

#include "assets/skin_art.h"

// True for the pictures this file paints ("choice_...").
bool IsChoicePicture(const std::string& art);
QImage PaintChoiceFace(const std::string& art, Face face, const QImage& base);
