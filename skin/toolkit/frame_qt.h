#pragma once
// The skin's frame around framed windows: the corner pieces, the edges as
// one-pixel lines of the edge colours, and the window's shape cut from the
// outline of its corners.

#include <QRegion>
#include <QSize>

class QPainter;

// Paints the frame in window coordinates for a window of this outer size.
void PaintSkinFrame(QPainter& painter, QSize windowSize);
// The window's region: the corner outline stretched to the size; empty when
// the corners give no outline (the window stays rectangular).
QRegion SkinFrameRegion(QSize windowSize);
