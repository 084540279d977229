#pragma once
// The default skin's pictures, painted with anti-aliasing. Shapes that sit
// on the desktop (the main body) get hard edges: a pixel is either part of
// the shape or pure white, the transparent colour. Buttons are painted over
// the pixels they sit on, so their faces need no transparency at all.

#include <QImage>
#include <string>

#include "assets/skin_layout.h"

enum class Face { kNormal, kLit, kPressed, kChecked, kDisabled };

QImage PaintMainBody(const LayoutSection& main);
QImage PaintClosedBody(const LayoutSection& closed);

// A button face of size w x h drawn over base (the pixels under the button,
// already of that size).
QImage PaintButtonFace(const std::string& art, Face face, const QImage& base);

// The background of framed windows, title area included: the colour under
// their buttons.
QColor FramedWindowBackground();

// Plain pictures, frame pieces, bars and lights. active selects the face of
// title-bar pieces.
QImage PaintPicture(const std::string& art, int width, int height, bool active = true);

QImage PaintIcon(const std::string& art);

// The start-up logo shown while the client starts: exactly the logo
// window's size (kLogoWidth x kLogoHeight), every pixel painted.
QImage PaintStartupLogo();

// Makes every pixel either opaque or pure white by alpha, and keeps pure
// white out of the opaque part.
QImage FlattenShape(const QImage& image);
