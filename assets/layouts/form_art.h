#pragma once
// Faces of the form controls the dialog windows use: a check box that
// shows its tick when checked, a page tab that is filled while its page is
// shown, and small icon buttons (dial, mail, web page).

#include <QPainter>
#include <string>

#include "assets/skin_art.h"

// Paints the face when `art` is one of these pictures; false otherwise.
bool PaintFormFace(QPainter& p, const std::string& art, Face face, int width, int height);
