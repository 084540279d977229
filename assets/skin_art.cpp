/*
 * Paints the skin's bitmaps with QPainter: the main and closed bodies, button faces for each
 * state, pictures such as lights, signal bars, dots, badges and window-frame pieces, tray icons
 * and the startup logo. One palette and a set of line pictograms on a 20-unit grid, drawn by
 * DrawGlyph, feed all of them. A table mapping light names to a glyph and colour serves both the
 * bodies, which paint lights unlit, and PaintPicture, which paints them lit. Button faces are
 * first offered to the messaging, choice and form painters, and pictures to the messaging painter.
 * The bodies, frame corners and startup logo pass through FlattenShape.
 */
#include "assets/skin_art.h"

#include "assets/layouts/form_art.h"
#include "assets/layouts/messaging_art.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <map>

#include "assets/layouts/choice_art.h"
#include "skin/language_package.h"

namespace {

// Palette.
const QColor kBodyTop(45, 52, 70);
const QColor kBodyBottom(27, 32, 43);
const QColor kBodyRim(70, 80, 104);
const QColor kGlassTop(12, 22, 32);
const QColor kGlassBottom(17, 34, 48);
const QColor kGlassRim(44, 59, 78);
const QColor kLampOff(44, 60, 76);
const QColor kAccent(76, 194, 255);
const QColor kKeyTop(60, 68, 89);
const QColor kKeyBottom(50, 58, 77);
const QColor kKeyRim(78, 88, 114);
const QColor kKeyText(242, 245, 250);
const QColor kKeySub(140, 151, 173);
const QColor kGreen(47, 191, 113);
const QColor kRed(229, 72, 77);
const QColor kAmber(255, 181, 71);
const QColor kGlyph(207, 216, 230);
const QColor kTitle(43, 50, 68);
const QColor kPaper(243, 245, 248);
const QColor kInk(31, 38, 51);
const QColor kMutedInk(96, 106, 122);
const QColor kFrameLine(132, 141, 158);
const QColor kPrimary(47, 124, 246);
const QColor kSecondary(226, 230, 237);
const char* const kFace = "DejaVu Sans";

// Sizes are given in pixels, not points, so text matches the fixed pixel geometry of the art.
// Hinting is turned off so outlines keep their designed shape.
QFont Font(int pixels, bool bold = false) {
  QFont font(kFace);
  font.setPixelSize(pixels);
  font.setBold(bold);
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

// The image starts fully transparent unless a fill colour is given. Premultiplied ARGB lets
// QPainter blend straight onto it.
QImage Blank(int w, int h, QColor fill = Qt::transparent) {
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  image.fill(fill);
  return image;
}

// Blends each channel linearly from a at t = 0 to b at t = 1, and the result is always opaque. For
// example, Mix(kKeyTop, Qt::white, 0.08) gives red 60 + 195 * 0.08 ≈ 75.6.
QColor Mix(QColor a, QColor b, double t) {
  return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                          a.blueF() + (b.blueF() - a.blueF()) * t);
}

// Round caps and joins give the short glyph strokes rounded tips and keep corners from spiking.
QPen Stroke(QColor color, double width) {
  QPen pen(color, width);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  return pen;
}

// ---------------------------------------------------------------- glyphs
// Line pictograms in a square box, stroked in one colour.

void Handset(QPainter& p, QRectF b, QColor c, double angle) {
  // Draws in a 20-unit space centred on b and rotated by angle degrees. save and restore leave the
  // caller's transform, pen and brush as they were.
  p.save();
  p.translate(b.center());
  p.rotate(angle);
  double s = b.width() / 20.0;
  QPainterPath path;
  path.moveTo(-7 * s, -2 * s);
  path.cubicTo(-4 * s, -6.5 * s, 4 * s, -6.5 * s, 7 * s, -2 * s);
  p.setPen(Stroke(c, 3.2 * s));
  p.setBrush(Qt::NoBrush);
  p.drawPath(path);
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawRoundedRect(QRectF(-9.5 * s, -3.2 * s, 6 * s, 5.2 * s), 2 * s, 2 * s);
  p.drawRoundedRect(QRectF(3.5 * s, -3.2 * s, 6 * s, 5.2 * s), 2 * s, 2 * s);
  p.restore();
}

// Each glyph is designed on a 20 by 20 grid scaled by s = width / 20, so a 16-pixel box gives s =
// 0.8. Only the width sets the scale, so a taller box still draws a square glyph from its top-left
// corner. An unknown name draws nothing. Unlike Handset, the pen and brush set here stay in place
// for the caller.
void DrawGlyph(QPainter& p, const std::string& g, QRectF b, QColor c) {
  const double s = b.width() / 20.0;
  const double x = b.left();
  const double y = b.top();
  auto P = [&](double px, double py) { return QPointF(x + px * s, y + py * s); };
  auto R = [&](double l, double t, double w, double h) { return QRectF(x + l * s, y + t * s, w * s, h * s); };
  // The stroke is never thinner than 1.2 pixels. In a 10-pixel box (s = 0.5) that means 1.2 rather
  // than 0.85.
  p.setPen(Stroke(c, std::max(1.2, 1.7 * s)));
  p.setBrush(Qt::NoBrush);
  if (g == "send") {
    Handset(p, b, c, -20);
  } else if (g == "end") {
    // The same handset turned 180 degrees and moved 2 units down.
    Handset(p, b.translated(0, 2 * s), c, 180);
  } else if (g == "chat") {
    QPainterPath path;
    path.addRoundedRect(R(2, 3, 16, 11), 3.5 * s, 3.5 * s);
    p.drawPath(path);
    p.drawLine(P(6, 14), P(5, 18));
    p.drawLine(P(5, 18), P(10, 14));
  } else if (g == "sms") {
    p.drawRoundedRect(R(2, 5, 16, 11), 2 * s, 2 * s);
    p.drawLine(P(2.5, 5.5), P(10, 11));
    p.drawLine(P(10, 11), P(17.5, 5.5));
  } else if (g == "video") {
    p.drawRoundedRect(R(2, 6, 11, 9), 2 * s, 2 * s);
    QPolygonF lens({P(13, 9), P(18, 6.5), P(18, 14.5), P(13, 12)});
    p.drawPolygon(lens);
  } else if (g == "book") {
    p.drawRoundedRect(R(4, 2.5, 13, 15), 1.5 * s, 1.5 * s);
    p.drawLine(P(7, 2.5), P(7, 17.5));
    p.drawEllipse(R(10, 6, 4, 4));
    p.drawLine(P(9.5, 13.5), P(14.5, 13.5));
  } else if (g == "transfer") {
    p.drawLine(P(3, 7), P(16, 7));
    p.drawLine(P(12, 3.5), P(16, 7));
    p.drawLine(P(12, 10.5), P(16, 7));
    p.drawLine(P(17, 13.5), P(4, 13.5));
    p.drawLine(P(8, 10), P(4, 13.5));
    p.drawLine(P(8, 17), P(4, 13.5));
  } else if (g == "file") {
    QPolygonF sheet({P(5, 2.5), P(12, 2.5), P(16, 6.5), P(16, 17.5), P(5, 17.5)});
    p.drawPolygon(sheet);
    p.drawLine(P(10.5, 15), P(10.5, 8));
    p.drawLine(P(7.8, 10.5), P(10.5, 8));
    p.drawLine(P(13.2, 10.5), P(10.5, 8));
  } else if (g == "email") {
    p.drawEllipse(R(7.3, 7.3, 5.4, 5.4));
    QPainterPath path;
    path.moveTo(P(12.7, 7.5));
    path.lineTo(P(12.7, 11.5));
    path.cubicTo(P(12.7, 14), P(17, 14), P(17, 10));
    // QPainterPath::arcTo takes plain degrees, unlike the sixteenths used by drawArc. It first
    // draws a straight line from the current point to the arc's start at 0 degrees, then sweeps
    // 300 degrees.
    path.arcTo(R(3, 3, 14, 14), 0, 300);
    p.drawPath(path);
  } else if (g == "log") {
    p.drawEllipse(R(3, 3, 14, 14));
    p.drawLine(P(10, 6), P(10, 10));
    p.drawLine(P(10, 10), P(13, 12));
  } else if (g == "search") {
    p.drawEllipse(R(3, 3, 10, 10));
    p.setPen(Stroke(c, 2.4 * s));
    p.drawLine(P(12, 12), P(17, 17));
  } else if (g == "callmgmt") {
    Handset(p, R(0, 4, 14, 14), c, -20);
    p.drawLine(P(12, 5), P(18, 5));
    p.drawLine(P(15.5, 2.5), P(18, 5));
    p.drawLine(P(15.5, 7.5), P(18, 5));
  } else if (g == "speaker") {
    QPolygonF cone({P(3, 8), P(6.5, 8), P(11, 4), P(11, 16), P(6.5, 12), P(3, 12)});
    p.drawPolygon(cone);
    // drawArc angles are in sixteenths of a degree, so each arc runs from -60 to +60 degrees on
    // the right-hand side.
    p.drawArc(R(9, 6.5, 5, 7), -60 * 16, 120 * 16);
    p.drawArc(R(9, 3.5, 9, 13), -60 * 16, 120 * 16);
  } else if (g == "gear") {
    p.drawEllipse(R(7, 7, 6, 6));
    // Eight teeth, one every 45 degrees, each a thick radial stroke from radius 5.2 to radius 7
    // around the centre (10, 10).
    for (int i = 0; i < 8; ++i) {
      double a = i * M_PI / 4;
      p.setPen(Stroke(c, 2.6 * s));
      p.drawLine(P(10 + 5.2 * std::cos(a), 10 + 5.2 * std::sin(a)), P(10 + 7 * std::cos(a), 10 + 7 * std::sin(a)));
    }
    p.setPen(Stroke(c, 1.7 * s));
    p.drawEllipse(R(4.6, 4.6, 10.8, 10.8));
  } else if (g == "note") {
    p.drawLine(P(8, 15), P(8, 4));
    p.drawLine(P(8, 4), P(16, 3));
    p.drawLine(P(16, 3), P(16, 13));
    p.setBrush(c);
    p.drawEllipse(R(4, 13, 4.5, 3.5));
    p.drawEllipse(R(12, 11, 4.5, 3.5));
  } else if (g == "tuning") {
    for (int i = 0; i < 3; ++i) {
      double lx = 5 + 5 * i;
      p.drawLine(P(lx, 3), P(lx, 17));
      // The middle slider's knob sits low at 12 and the outer two sit high at 7.
      double ky = i == 1 ? 12 : 7;
      p.setBrush(c);
      p.drawEllipse(P(lx, ky), 2.2 * s, 2.2 * s);
      p.setBrush(Qt::NoBrush);
    }
  } else if (g == "help") {
    // The "?" is drawn as text about 15 units tall, for example lround(12.0) = 12 pixels in a
    // 16-pixel box.
    p.setFont(Font(static_cast<int>(std::lround(15 * s)), true));
    p.drawText(b, Qt::AlignCenter, "?");
  } else if (g == "menu") {
    p.setPen(Stroke(c, 2.6 * s));
    // Each dot is a zero-length point. With the round cap it becomes a disc 2.6 units across.
    for (int i = 0; i < 3; ++i) p.drawPoint(P(5 + 5 * i, 10));
  } else if (g == "power") {
    // Starting at 125 degrees and sweeping 290 ends at 55 degrees. That leaves a 70-degree gap
    // centred on the top, where the vertical stroke goes.
    p.drawArc(R(4, 4.5, 12, 12), 125 * 16, 290 * 16);
    p.drawLine(P(10, 3), P(10, 10));
  } else if (g == "conference") {
    p.drawEllipse(R(3, 4, 5, 5));
    p.drawEllipse(R(12, 4, 5, 5));
    p.drawArc(R(1, 11, 9, 9), 0, 180 * 16);
    p.drawArc(R(10, 11, 9, 9), 0, 180 * 16);
  } else if (g == "hold") {
    p.setPen(Stroke(c, 2.8 * s));
    p.drawLine(P(7.5, 5), P(7.5, 15));
    p.drawLine(P(12.5, 5), P(12.5, 15));
  } else if (g == "lock") {
    p.drawRoundedRect(R(4, 9, 12, 9), 1.5 * s, 1.5 * s);
    p.drawArc(R(6.5, 3, 7, 10), 0, 180 * 16);
    p.drawLine(P(6.5, 8), P(6.5, 9));
    p.drawLine(P(13.5, 8), P(13.5, 9));
  } else if (g == "shield") {
    QPainterPath path;
    path.moveTo(P(10, 2.5));
    path.lineTo(P(16.5, 5));
    path.cubicTo(P(16.5, 12), P(14, 15.5), P(10, 17.5));
    path.cubicTo(P(6, 15.5), P(3.5, 12), P(3.5, 5));
    path.closeSubpath();
    p.drawPath(path);
    p.drawLine(P(7, 10), P(9.3, 12.5));
    p.drawLine(P(9.3, 12.5), P(13.5, 7.5));
  } else if (g == "forward") {
    QPainterPath path;
    path.moveTo(P(4, 16));
    path.cubicTo(P(4, 9), P(8, 7), P(15, 7));
    p.drawPath(path);
    p.drawLine(P(11.5, 3.5), P(15.5, 7));
    p.drawLine(P(11.5, 10.5), P(15.5, 7));
  } else if (g == "tape") {
    p.drawEllipse(R(2.5, 7, 6, 6));
    p.drawEllipse(R(11.5, 7, 6, 6));
    p.drawLine(P(5.5, 13), P(14.5, 13));
  } else if (g == "check") {
    p.setPen(Stroke(c, 2.4 * s));
    p.drawLine(P(4, 10.5), P(8.5, 15));
    p.drawLine(P(8.5, 15), P(16, 5.5));
  } else if (g == "block") {
    p.drawEllipse(R(3, 3, 14, 14));
    p.drawLine(P(5.5, 14.5), P(14.5, 5.5));
  } else if (g == "link") {
    p.drawRoundedRect(R(2, 7, 9, 6), 3 * s, 3 * s);
    p.drawRoundedRect(R(9, 7, 9, 6), 3 * s, 3 * s);
  } else if (g == "globe") {
    p.drawEllipse(R(3, 3, 14, 14));
    p.drawEllipse(R(7, 3, 6, 14));
    p.drawLine(P(3, 10), P(17, 10));
  } else if (g == "voicemail") {
    p.drawEllipse(R(2, 6, 7, 7));
    p.drawEllipse(R(11, 6, 7, 7));
    p.drawLine(P(5.5, 13), P(14.5, 13));
    p.drawLine(P(5.5, 6), P(14.5, 6));
  } else if (g == "missed") {
    p.drawLine(P(3, 5), P(10, 12));
    p.drawLine(P(10, 12), P(17, 5));
    p.drawLine(P(3, 5), P(3, 10));
    p.drawLine(P(3, 5), P(8, 5));
  } else if (g == "mic") {
    p.drawRoundedRect(R(7, 2, 6, 10), 3 * s, 3 * s);
    p.drawArc(R(4, 5, 12, 10), 180 * 16, 180 * 16);
    p.drawLine(P(10, 15), P(10, 18));
  } else if (g == "plus" || g == "minus") {
    p.drawLine(P(5, 10), P(15, 10));
    if (g == "plus") p.drawLine(P(10, 5), P(10, 15));
  } else if (g == "up" || g == "down") {
    double t = g == "up" ? 12.5 : 7.5;
    double m = g == "up" ? 7.5 : 12.5;
    p.drawLine(P(5.5, t), P(10, m));
    p.drawLine(P(10, m), P(14.5, t));
  } else if (g == "close") {
    p.drawLine(P(6, 6), P(14, 14));
    p.drawLine(P(14, 6), P(6, 14));
  } else if (g == "minimize") {
    p.drawLine(P(6, 13.5), P(14, 13.5));
  } else if (g == "restore") {
    p.drawRoundedRect(R(5.5, 5.5, 9, 9), 1.2 * s, 1.2 * s);
  } else if (g == "pin") {
    p.drawLine(P(10, 12), P(10, 18));
    QPolygonF head({P(6, 12), P(14, 12), P(12.5, 9), P(12.5, 3.5), P(7.5, 3.5), P(7.5, 9)});
    p.drawPolygon(head);
  } else if (g == "dot") {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(R(4, 4, 12, 12));
  }
}

// ---------------------------------------------------------------- lights

struct LampArt {
  // The glyph name passed to DrawGlyph and the colour used when the light is lit. Every unlit
  // light uses kLampOff instead.
  const char* glyph;
  QColor lit;
};

// Built once on the first call and shared afterwards. The keys are the picture names found in
// layout lines. Several lights share one glyph and differ only in colour, as the three forward
// lights do.
const std::map<std::string, LampArt>& Lamps() {
  static const std::map<std::string, LampArt> lamps = {
      {"led_online", {"dot", kGreen}},         {"led_offline", {"dot", kRed}},
      {"led_off", {"dot", kAmber}},            {"led_active", {"send", kGreen}},
      {"led_privacy", {"lock", kAmber}},       {"led_en", {"shield", kGreen}},
      {"led_handsfree", {"speaker", kAccent}}, {"led_cfu", {"forward", kAmber}},
      {"led_cfo", {"forward", kAccent}},       {"led_cfna", {"forward", kGreen}},
      {"led_answermc", {"tape", kAccent}},     {"led_autoaccept", {"check", kGreen}},
      {"led_refuse", {"block", kRed}},         {"led_conference", {"conference", kAccent}},
      {"led_ip2ip", {"link", kAccent}},        {"led_gateway", {"globe", kAmber}},
      {"led_newsms", {"sms", kAmber}},         {"led_newvoicemsg", {"voicemail", kAmber}},
      {"led_dlvoicemsg1", {"voicemail", kAccent}}, {"led_dlvoicemsg2", {"voicemail", kGreen}},
      {"led_missed", {"missed", kRed}},        {"led_voicecall", {"send", kAccent}},
      {"led_videocall", {"video", kAccent}},   {"vmsg_progress1", {"video", kAmber}},
      {"vmsg_progress2", {"video", kAccent}},
  };
  return lamps;
}

// An unknown name draws nothing. A lit light first gets a radial halo in its own colour at alpha
// 70, fading to clear at 0.75 of the box width over a box grown by 2 pixels on each side. The
// glyph is then drawn on top.
void DrawLamp(QPainter& p, const std::string& art, QRectF box, bool lit) {
  auto it = Lamps().find(art);
  if (it == Lamps().end()) return;
  QColor color = lit ? it->second.lit : kLampOff;
  if (lit) {
    QRadialGradient glow(box.center(), box.width() * 0.75);
    QColor halo = it->second.lit;
    halo.setAlpha(70);
    glow.setColorAt(0, halo);
    glow.setColorAt(1, QColor(0, 0, 0, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(box.adjusted(-2, -2, 2, 2));
  }
  DrawGlyph(p, it->second.glyph, box, color);
}

// Signal-quality bars.
void DrawConq(QPainter& p, QRectF box, bool lit) {
  // One signal bar: a solid rounded box narrowed by half a pixel on each side, so boxes that touch
  // are separated by one pixel.
  p.setPen(Qt::NoPen);
  p.setBrush(lit ? kAccent : kLampOff);
  p.drawRoundedRect(box.adjusted(0.5, 0, -0.5, 0), 1, 1);
}

// ---------------------------------------------------------------- bodies

void DrawGlass(QPainter& p, QRectF r) {
  // The 1-pixel rim is inset by half a pixel so the stroke falls on whole pixel rows and columns.
  QLinearGradient glass(r.topLeft(), r.bottomLeft());
  glass.setColorAt(0, kGlassTop);
  glass.setColorAt(1, kGlassBottom);
  p.setPen(QPen(kGlassRim, 1));
  p.setBrush(glass);
  p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
  // A faint reflection across the upper part of the glass.
  QLinearGradient shine(r.topLeft(), QPointF(r.left(), r.top() + r.height() * 0.45));
  shine.setColorAt(0, QColor(255, 255, 255, 16));
  shine.setColorAt(1, QColor(255, 255, 255, 0));
  p.setPen(Qt::NoPen);
  p.setBrush(shine);
  // The shine covers the top 45 percent of the glass, inset by 2. Its gradient also ends at 45
  // percent of the height, so it fades to nothing at its lower edge.
  p.drawRoundedRect(r.adjusted(2, 2, -2, -r.height() * 0.55), 10, 10);
}

void DrawBodyShell(QPainter& p, QRectF r, double radius) {
  // A radius of 0 gives square corners, as PaintStartupLogo uses.
  QLinearGradient body(r.topLeft(), r.bottomLeft());
  body.setColorAt(0, kBodyTop);
  body.setColorAt(1, kBodyBottom);
  p.setPen(Qt::NoPen);
  p.setBrush(body);
  p.drawRoundedRect(r, radius, radius);
  // Rim light along the top edge.
  QLinearGradient rim(r.topLeft(), r.bottomLeft());
  rim.setColorAt(0, kBodyRim);
  // The rim gradient is fully transparent from 12 percent of the height downward, so only the
  // upper part of the inset outline shows.
  rim.setColorAt(0.12, QColor(kBodyRim.red(), kBodyRim.green(), kBodyRim.blue(), 0));
  p.setPen(QPen(QBrush(rim), 1.2));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(r.adjusted(0.8, 0.8, -0.8, -0.8), radius - 1, radius - 1);
}

// Reads a and b as the left and top, and c and d as the width and height.
QRectF BoxOf(const LayoutLine& line) { return QRectF(line.a, line.b, line.c, line.d); }

}  // namespace

// Turns an ARGB image into opaque RGB32 in which pure white is reserved. Any pixel under half
// alpha becomes (255,255,255), and an opaque pure white pixel is nudged to 254, so white appears
// only where the source was mostly see-through. Converting to non-premultiplied ARGB first keeps
// the true colour of half-transparent edges instead of a darkened premultiplied value.
QImage FlattenShape(const QImage& source) {
  QImage image = source.convertToFormat(QImage::Format_ARGB32);
  QImage out(image.size(), QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y) {
    const QRgb* in = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    QRgb* row = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      QRgb c = in[x];
      if (qAlpha(c) < 128) {
        row[x] = qRgb(255, 255, 255);
      } else if (qRed(c) == 255 && qGreen(c) == 255 && qBlue(c) == 255) {
        row[x] = qRgb(254, 254, 254);
      } else {
        row[x] = qRgb(qRed(c), qGreen(c), qBlue(c));
      }
    }
  }
  return out;
}

// Paints only the fixed parts of the main body: the shell, the glass, and unlit lights, signal
// bars, the watch ring and the slider grooves. Their positions are taken from the layout lines.
QImage PaintMainBody(const LayoutSection& main) {
  QImage image = Blank(kMainWidth, kMainHeight);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  DrawBodyShell(p, QRectF(0, 0, kMainWidth, kMainHeight), 28);

  // Brand in the top bar.
  p.setPen(kKeyText);
  p.setFont(Font(16, true));
  p.drawText(QRectF(22, 8, 90, 26), Qt::AlignLeft | Qt::AlignVCenter, "korvo");
  p.setPen(Qt::NoPen);
  p.setBrush(kAccent);
  p.drawEllipse(QRectF(76, 24, 5, 5));

  DrawGlass(p, QRectF(kMainDisplay.left, kMainDisplay.top, kMainDisplay.right - kMainDisplay.left,
                      kMainDisplay.bottom - kMainDisplay.top));
  // A hairline above the row of lights.
  p.setPen(QPen(QColor(44, 59, 78, 160), 1));
  // The half-pixel y makes the 1-pixel line cover exactly one pixel row.
  p.drawLine(QPointF(kMainDisplay.left + 10, 148.5), QPointF(kMainDisplay.right - 10, 148.5));

  for (const LayoutLine& line : main.lines) {
    // Lights whose names start with vmsg are skipped here, while the closed body below draws all
    // known lights. PaintPicture paints the lit forms.
    if (line.keyword == "BMP" && Lamps().count(line.picture) != 0 && line.picture.rfind("vmsg", 0) != 0)
      DrawLamp(p, line.picture, BoxOf(line), false);
    // The prefix test rfind(prefix, 0) == 0 matches only at position 0.
    if (line.keyword == "BMP" && line.picture.rfind("conq_", 0) == 0) DrawConq(p, BoxOf(line), false);
    if (line.keyword == "RECT" && line.control == "ANALOGWATCH") {
      // Unlike BoxOf, this reads c and d as the right and bottom edges.
      QRectF face(line.a, line.b, line.c - line.a, line.d - line.b);
      p.setPen(QPen(kLampOff, 1.2));
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(face.adjusted(0.6, 0.6, -0.6, -0.6));
    }
    if (line.keyword == "VSCROLLER2") {
      // The slider's groove, and what it controls above it.
      QRectF groove(line.a + 5, line.b, line.c - line.a - 10, line.d - line.b);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(18, 22, 30));
      p.drawRoundedRect(groove, 2, 2);
      // The icon sits 15 pixels above the groove at its left edge. VOLUMEBAR gets the speaker
      // glyph and any other slider gets the mic.
      DrawGlyph(p, line.control == "VOLUMEBAR" ? "speaker" : "mic", QRectF(line.a, line.b - 15, 14, 14), kKeySub);
    }
  }
  p.end();
  // Flattening turns the transparent area outside the rounded shell into pure white.
  return FlattenShape(image);
}

// The same steps as the main body, with a 22-pixel corner radius. Only lights are painted here,
// with no vmsg exclusion and no sliders, bars or watch.
QImage PaintClosedBody(const LayoutSection& closed) {
  QImage image = Blank(kClosedWidth, kClosedHeight);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  DrawBodyShell(p, QRectF(0, 0, kClosedWidth, kClosedHeight), 22);
  DrawGlass(p, QRectF(kClosedDisplay.left, kClosedDisplay.top, kClosedDisplay.right - kClosedDisplay.left,
                      kClosedDisplay.bottom - kClosedDisplay.top));
  for (const LayoutLine& line : closed.lines)
    if (line.keyword == "BMP" && Lamps().count(line.picture) != 0) DrawLamp(p, line.picture, BoxOf(line), false);
  p.end();
  return FlattenShape(image);
}

// The paper colour that the caption buttons and frame pieces also paint with.
QColor FramedWindowBackground() { return kPaper; }

// Paints one state of a named button on a copy of base. The messaging painter's own image wins
// first, then the choice painter's, then the form painter, drawing onto this painter. After that,
// the names are matched by prefix or exact value. A name that nothing matches returns base
// unchanged except for the conversion to RGB32.
QImage PaintButtonFace(const std::string& art, Face face, const QImage& base) {
  if (QImage own; PaintMessagingButton(art, face, base, &own)) return own;
  if (IsChoicePicture(art)) return PaintChoiceFace(art, face, base);
  QImage image = base.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const int w = image.width();
  const int h = image.height();
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const bool lit = face == Face::kLit;
  const bool pressed = face == Face::kPressed;
  const bool checked = face == Face::kChecked;
  const bool disabled = face == Face::kDisabled;
  // Pressed faces move their content 1 pixel down.
  const double dy = pressed ? 1 : 0;

  if (PaintFormFace(p, art, face, w, h)) {  // the dialogs' form controls: layouts/form_art.cpp
    // The painter must end before the image it paints on is converted.
    p.end();
    return image.convertToFormat(QImage::Format_RGB32);
  }
  if (art.rfind("key_", 0) == 0) {
    static const std::map<std::string, std::pair<const char*, const char*>> keys = {
        {"key_1", {"1", ""}},     {"key_2", {"2", "ABC"}},  {"key_3", {"3", "DEF"}}, {"key_4", {"4", "GHI"}},
        {"key_5", {"5", "JKL"}},  {"key_6", {"6", "MNO"}},  {"key_7", {"7", "PQRS"}}, {"key_8", {"8", "TUV"}},
        {"key_9", {"9", "WXYZ"}}, {"key_star", {"*", ""}}, {"key_0", {"0", "+"}},   {"key_hash", {"#", ""}}};
    QRectF r(1, 1, w - 2, h - 2);
    QLinearGradient fill(r.topLeft(), r.bottomLeft());
    // Pressed takes precedence over lit, and lit over the plain key colour.
    QColor top = pressed ? Mix(kKeyBottom, Qt::black, 0.2) : lit ? Mix(kKeyTop, Qt::white, 0.08) : kKeyTop;
    QColor bottom = pressed ? Mix(kKeyBottom, Qt::black, 0.15) : lit ? Mix(kKeyBottom, Qt::white, 0.08) : kKeyBottom;
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    p.setPen(QPen(lit ? Mix(kKeyRim, kAccent, 0.5) : kKeyRim, 1));
    p.setBrush(fill);
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    // map::at throws std::out_of_range for a key_ name missing from the table.
    auto [digit, letters] = keys.at(art);
    p.setPen(kKeyText);
    p.setFont(Font(19, false));
    // Keys with letters raise the digit by 5 pixels and put the letters, 8 pixels bold, at y 24.
    bool hasLetters = *letters != 0;
    p.drawText(QRectF(0, dy + (hasLetters ? -5 : 0), w, h), Qt::AlignCenter, digit);
    if (hasLetters) {
      p.setPen(kKeySub);
      p.setFont(Font(8, true));
      p.drawText(QRectF(0, dy + 24, w, 12), Qt::AlignHCenter | Qt::AlignTop, letters);
    }
  } else if (art == "call_send" || art == "call_end") {
    bool send = art == "call_send";
    QColor base_color = send ? kGreen : kRed;
    QColor fillColor = pressed ? Mix(base_color, Qt::black, 0.18) : lit ? Mix(base_color, Qt::white, 0.12) : base_color;
    QRectF r(1, 1, w - 2, h - 2);
    QLinearGradient fill(r.topLeft(), r.bottomLeft());
    fill.setColorAt(0, Mix(fillColor, Qt::white, 0.08));
    fill.setColorAt(1, Mix(fillColor, Qt::black, 0.08));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    // A radius of h / 2 - 1 on the box inset by 1 rounds the ends fully into a pill.
    p.drawRoundedRect(r, h / 2.0 - 1, h / 2.0 - 1);
    DrawGlyph(p, send ? "send" : "end", QRectF(w / 2.0 - 13, h / 2.0 - 13 + dy, 26, 26), QColor(250, 252, 255));
  } else if (art == "call_conf" || art == "call_hold") {
    QRectF r(0.5, 0.5, w - 1, h - 1);
    p.setPen(QPen(kKeyRim, 1));
    // Lit and checked share an accent-tinted fill, and only checked also turns the glyph to the
    // accent colour.
    p.setBrush(pressed ? Mix(kKeyBottom, Qt::black, 0.2) : lit || checked ? Mix(kKeyTop, kAccent, 0.25) : kKeyTop);
    p.drawRoundedRect(r, 7, 7);
    DrawGlyph(p, art == "call_conf" ? "conference" : "hold", QRectF(w / 2.0 - 8, h / 2.0 - 8 + dy, 16, 16),
              checked ? kAccent : kGlyph);
  } else if (art.rfind("fn_", 0) == 0 || art.rfind("top_", 0) == 0 || art.rfind("closed_", 0) == 0) {
    static const std::map<std::string, const char*> glyphs = {
        {"fn_addressbook", "book"}, {"fn_chat", "chat"},         {"fn_sms", "sms"},
        {"fn_video", "video"},      {"fn_filetransfer", "file"}, {"fn_email", "email"},
        {"fn_log", "log"},          {"fn_search", "search"},     {"fn_callmgmt", "callmgmt"},
        {"fn_transfer", "transfer"}, {"fn_handsfree", "speaker"}, {"fn_prefs", "gear"},
        {"top_tuning", "tuning"},   {"top_sounds", "note"},      {"top_help", "help"},
        {"top_menu", "menu"},       {"top_power", "power"},      {"closed_handsfree", "speaker"},
        {"closed_power", "power"},  {"closed_menu", "menu"}};
    const char* glyph = glyphs.at(art);
    // top_ and closed_ buttons are small. They are transparent with no rim until lit, and their
    // glyph is 72 percent of the width. fn_ buttons get a filled disc with a rim and a 56 percent
    // glyph, so with w = 40 the glyphs are 28.8 and 22.4 pixels.
    bool small = art.rfind("fn_", 0) != 0;
    QRectF r(0.5, 0.5, w - 1, h - 1);
    QColor fill = small ? QColor(0, 0, 0, 0) : QColor(52, 60, 80);
    // Later assignments win, so checked beats pressed and pressed beats lit.
    if (lit) fill = small ? QColor(255, 255, 255, 28) : QColor(65, 74, 98);
    if (pressed) fill = QColor(30, 35, 48);
    if (checked) fill = Mix(QColor(52, 60, 80), kAccent, 0.35);
    p.setPen(small ? Qt::NoPen : QPen(lit ? Mix(kKeyRim, kAccent, 0.6) : kKeyRim, 1));
    p.setBrush(fill);
    p.drawEllipse(r);
    QColor ink = lit ? kAccent : disabled ? QColor(95, 104, 122) : kGlyph;
    // Only the power button turns red when lit.
    if (art == "top_power" && lit) ink = kRed;
    double g = small ? w * 0.72 : w * 0.56;
    DrawGlyph(p, glyph, QRectF((w - g) / 2, (h - g) / 2 + dy, g, g), ink);
  } else if (art.rfind("cap_", 0) == 0) {
    // Any cap_ name other than close, minimize and restore gets the pin glyph.
    const char* glyph = art == "cap_close" ? "close" : art == "cap_minimize" ? "minimize" : art == "cap_restore" ? "restore" : "pin";
    QRectF r(0.5, 0.5, w - 1, h - 1);
    // Only close turns red, when lit or pressed, with a white glyph. A checked caption button that
    // is neither lit nor pressed gets a pale accent fill.
    const bool closing = art == "cap_close" && (lit || pressed);
    if (lit || pressed || checked) {
      QColor fill = closing ? kRed : Mix(kPaper, kInk, pressed ? 0.16 : 0.09);
      if (checked && !lit && !pressed) fill = Mix(kPaper, kAccent, 0.25);
      p.setPen(Qt::NoPen);
      p.setBrush(fill);
      p.drawRoundedRect(r, 5, 5);
    }
    QColor ink = closing ? QColor(250, 252, 255) : checked ? kPrimary : lit ? kInk : kMutedInk;
    DrawGlyph(p, glyph, QRectF((w - 16) / 2.0, (h - 16) / 2.0 + dy, 16, 16), ink);
  } else if (art == "btn_primary" || art == "btn_secondary") {
    bool primary = art == "btn_primary";
    QColor fill = primary ? kPrimary : kSecondary;
    if (lit) fill = Mix(fill, primary ? Qt::white : kPrimary, primary ? 0.12 : 0.12);
    if (pressed) fill = Mix(fill, Qt::black, 0.15);
    if (disabled) fill = Mix(fill, kPaper, 0.6);
    p.setPen(primary ? Qt::NoPen : QPen(QColor(205, 211, 221), 1));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 7, 7);
  } else if (art == "scroll_thumb" || art == "scroll_up" || art == "scroll_down") {
    // Lit is tested before pressed, so a face that is both uses the lit colour.
    QColor fill = lit ? QColor(160, 170, 186) : pressed ? QColor(120, 130, 148) : QColor(190, 198, 210);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    if (art == "scroll_thumb") {
      p.drawRoundedRect(QRectF(3, 1, w - 6, h - 2), 4, 4);
    } else {
      DrawGlyph(p, art == "scroll_up" ? "up" : "down", QRectF(0, 0, w, h), lit ? kPrimary : QColor(110, 120, 138));
    }
  } else if (art == "level_knob") {
    // The highlight is moved up and to the left of centre, with a radius of w / 1.6.
    QRadialGradient knob(QPointF(w / 2.0 - 1.5, h / 2.0 - 2), w / 1.6);
    knob.setColorAt(0, lit ? QColor(235, 246, 255) : QColor(220, 228, 240));
    knob.setColorAt(1, pressed ? kAccent : QColor(140, 152, 174));
    p.setPen(Qt::NoPen);
    p.setBrush(knob);
    p.drawEllipse(QRectF(1, 1, w - 2, h - 2));
  } else if (art == "level_up" || art == "level_down") {
    DrawGlyph(p, art == "level_up" ? "plus" : "minus", QRectF(0, dy, w, h), lit ? kAccent : kKeySub);
  } else if (art == "drop_button") {
    p.setPen(Qt::NoPen);
    p.setBrush(lit ? QColor(226, 232, 242) : pressed ? QColor(205, 213, 226) : QColor(0, 0, 0, 0));
    p.drawRoundedRect(QRectF(1, 1, w - 2, h - 2), 4, 4);
    DrawGlyph(p, "down", QRectF(0, dy, w, h), lit ? kPrimary : QColor(96, 106, 122));
  }
  p.end();
  return image.convertToFormat(QImage::Format_RGB32);
}

// The messaging painter gets the first chance. Known light names are painted lit on the glass
// colour, and every other picture starts on paper.
QImage PaintPicture(const std::string& art, int w, int h, bool active) {
  if (QImage own; PaintMessagingPicture(art, w, h, &own)) return own;
  if (Lamps().count(art) != 0) {
    QImage image = Blank(w, h, QColor(kGlassBottom));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Lights sit on the display glass; paint them over its colour there.
    image.fill(Mix(kGlassTop, kGlassBottom, 0.8));
    DrawLamp(p, art, QRectF(0, 0, w, h), true);
    p.end();
    return image;
  }
  QImage image = Blank(w, h, kPaper);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  if (art.rfind("conq_", 0) == 0) {
    // Signal bars sit on glass only 15 percent of the way from the top colour, about (13, 24, 34).
    image.fill(Mix(kGlassTop, kGlassBottom, 0.15));
    DrawConq(p, QRectF(0, 0, w, h), true);
  } else if (art.rfind("dot_", 0) == 0) {
    // map::at throws for a dot_ name not listed.
    static const std::map<std::string, QColor> colors = {{"dot_black", QColor(60, 66, 80)},
                                                         {"dot_blue", kAccent},
                                                         {"dot_red", kRed},
                                                         {"dot_green", kGreen},
                                                         {"dot_yellow", kAmber}};
    image.fill(QColor(252, 253, 254));
    p.setPen(Qt::NoPen);
    p.setBrush(colors.at(art));
    p.drawEllipse(QRectF(1, 1, w - 2, h - 2));
  } else if (art == "level_meter" || art == "scroll_meter") {
    // The gradient runs from green at the bottom through amber at 65 percent of the height to red
    // at the top.
    QLinearGradient meter(0, h, 0, 0);
    meter.setColorAt(0, kGreen);
    meter.setColorAt(0.65, kAmber);
    meter.setColorAt(1, kRed);
    p.fillRect(QRectF(0, 0, w, h), meter);
  } else if (art == "title_badge") {
    image.fill(kPaper);
    p.setPen(Qt::NoPen);
    // The active badge is accent-coloured with title-coloured text. The inactive badge is grey
    // with near-white text.
    p.setBrush(active ? kAccent : QColor(204, 210, 220));
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 5, 5);
    p.setPen(active ? kTitle : QColor(250, 252, 255));
    p.setFont(Font(12, true));
    p.drawText(QRectF(0, 0, w, h), Qt::AlignCenter, "K");
  } else if (art == "closed_logo" || art == "about_logo" || art == "lock_badge") {
    // The closed logo's surround uses the body gradient colour 30 percent of the way down. The
    // other badges sit on paper.
    QColor under = art == "closed_logo" ? Mix(kBodyTop, kBodyBottom, 0.3) : kPaper;
    image.fill(under);
    QLinearGradient badge(0, 0, w, h);
    badge.setColorAt(0, kAccent);
    badge.setColorAt(1, kPrimary);
    p.setPen(Qt::NoPen);
    p.setBrush(badge);
    // The corner radius scales with size, at 28 percent of each side.
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), w * 0.28, h * 0.28);
    if (art == "lock_badge") {
      DrawGlyph(p, "lock", QRectF(w * 0.2, h * 0.2, w * 0.6, h * 0.6), QColor(250, 252, 255));
    } else {
      p.setPen(QColor(250, 252, 255));
      p.setFont(Font(static_cast<int>(h * 0.62), true));
      p.drawText(QRectF(0, 0, w, h), Qt::AlignCenter, "K");
    }
  } else if (art.rfind("frame_", 0) == 0) {
    // Frame: a thin outer line, then the window's own background, so the
    // title area reads as part of the window. Corners are rounded with a
    // radius of 7 towards the window's outer corner.
    const QColor outer = kFrameLine;
    if (art == "frame_left" || art == "frame_right" || art == "frame_top" || art == "frame_bottom") {
      image.fill(kPaper);
      bool outerFirst = art == "frame_left" || art == "frame_top";
      // Only one pixel is set in kFrameLine, at index 0 for left and top or at the far end for
      // right and bottom, along the longer side. For example, a 6 by 1 frame_right gets the line
      // at x 5.
      int n = std::max(w, h);
      int outerIndex = outerFirst ? 0 : n - 1;
      if (w > h) image.setPixelColor(outerIndex, 0, outer);
      else image.setPixelColor(0, outerIndex, outer);
    } else {
      bool right = art == "frame_tr" || art == "frame_br";
      bool bottom = art == "frame_br" || art == "frame_bl";
      // A rounded box twice the piece's size is drawn: an outline with radius 7, then paper inset
      // by 1 with radius 6. The quadrant for this corner is then copied, so frame_br takes the
      // area from (w, h) to (2w, 2h).
      QImage shape = Blank(2 * w, 2 * h);
      QPainter q(&shape);
      q.setRenderHint(QPainter::Antialiasing);
      q.setPen(Qt::NoPen);
      q.setBrush(outer);
      q.drawRoundedRect(QRectF(0, 0, 2 * w, 2 * h), 7, 7);
      q.setBrush(kPaper);
      q.drawRoundedRect(QRectF(1, 1, 2 * w - 2, 2 * h - 2), 6, 6);
      q.end();
      QImage corner = shape.copy(right ? w : 0, bottom ? h : 0, w, h);
      // The painter on image is ended because image is dropped in favour of the flattened corner.
      p.end();
      return FlattenShape(corner);
    }
  }
  p.end();
  return image.convertToFormat(QImage::Format_RGB32);
}

QImage PaintIcon(const std::string& art) {
  // Tray icons keep their alpha and are not flattened. Unknown names get the plain tile with its
  // letter.
  static const std::map<std::string, std::pair<const char*, QColor>> icons = {
      {"tray_online", {"dot", kGreen}},       {"tray_offline", {"dot", QColor(140, 148, 160)}},
      {"tray_away", {"dot", kAmber}},         {"tray_incoming", {"send", kGreen}},
      {"tray_message", {"sms", kAmber}},      {"tray_missed", {"missed", kRed}},
      {"tray_voicemail", {"voicemail", kAccent}}};
  QImage image = Blank(32, 32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(kTitle);
  p.drawRoundedRect(QRectF(1, 1, 30, 30), 8, 8);
  p.setPen(kKeyText);
  p.setFont(Font(17, true));
  // The letter is drawn in a 22-pixel-wide box, left of centre, leaving room for the badge at the
  // lower right.
  p.drawText(QRectF(1, 0, 22, 28), Qt::AlignCenter, "K");
  auto it = icons.find(art);
  if (it != icons.end()) {
    p.setPen(Qt::NoPen);
    p.setBrush(kTitle);
    // A disc in the tile colour is drawn under the glyph, cutting a clear ring out of the letter
    // around the status glyph.
    p.drawEllipse(QRectF(15, 15, 17, 17));
    DrawGlyph(p, it->second.first, QRectF(16, 16, 15, 15), it->second.second);
  }
  p.end();
  return image;
}

QImage PaintStartupLogo() {
  // The logo window is a plain rectangle of the logo's size, so the picture
  // fills all of it: square corners, no shape to cut out.
  const int w = kLogoWidth;
  const int h = kLogoHeight;
  QImage image = Blank(w, h);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  DrawBodyShell(p, QRectF(0, 0, w, h), 0);
  // Badge and words, centred on the height.
  const double top = (h - 100) / 2.0;
  QLinearGradient badge(40, top, 140, top + 100);
  badge.setColorAt(0, kAccent);
  badge.setColorAt(1, kPrimary);
  p.setPen(Qt::NoPen);
  p.setBrush(badge);
  p.drawRoundedRect(QRectF(40, top, 100, 100), 28, 28);
  p.setPen(QColor(250, 252, 255));
  p.setFont(Font(64, true));
  p.drawText(QRectF(40, top, 100, 100), Qt::AlignCenter, "K");
  p.setPen(kKeyText);
  p.setFont(Font(44, true));
  p.drawText(QRectF(164, top + 4, 220, 60), Qt::AlignLeft | Qt::AlignVCenter, "korvo");
  p.setPen(kKeySub);
  p.setFont(Font(14));
  p.drawText(QRectF(166, top + 62, 220, 30), Qt::AlignLeft | Qt::AlignVCenter, "Internet telephony");
  p.end();
  // At radius 0 the shell fills every pixel, so flattening here only drops the alpha and nudges
  // pure white to 254.
  return FlattenShape(image);
}
