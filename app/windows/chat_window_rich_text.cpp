/*
 * Converts between the chat's RtfDocument paragraphs and a QTextEdit's document, in both
 * directions. AppendRtfDocument and AppendPlainText add blocks at the end through NewParagraph.
 * They feed each run to InsertWithLinks, which splits it into whitespace and words and gives the
 * words LooksLikeLink accepts an anchor format; text goes in only as plain runs with character
 * formats. DocumentSlice reads a position range back, turning each block into a paragraph and each
 * fragment into a run, and joins neighbouring runs with equal formats. ChatLinkTarget turns an
 * anchor's text into the address to open.
 */
#include "app/windows/chat_window_rich_text.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "skin/toolkit/message_text.h"

namespace {

// The explicit length keeps embedded NUL bytes of the std::string in the QString instead of ending
// the text there.
QString FromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string ToUtf8(const QString& s) { return s.toUtf8().toStdString(); }

// Left falls through to the absolute left; AlignAbsolute keeps left and right from swapping in
// right-to-left paragraphs.
Qt::Alignment AlignmentOf(RtfAlign align) {
  switch (align) {
    case RtfAlign::kCenter: return Qt::AlignHCenter;
    case RtfAlign::kRight: return Qt::AlignRight | Qt::AlignAbsolute;
    case RtfAlign::kJustify: return Qt::AlignJustify;
    case RtfAlign::kLeft: break;
  }
  return Qt::AlignLeft | Qt::AlignAbsolute;
}

// Any alignment without the centre, justify or right bit, plain AlignLeft included, reads back as
// kLeft; the AlignAbsolute bit has no effect on the result.
RtfAlign RtfAlignOf(Qt::Alignment alignment) {
  const Qt::Alignment h = alignment & Qt::AlignHorizontal_Mask;
  if (h & Qt::AlignHCenter) return RtfAlign::kCenter;
  if (h & Qt::AlignJustify) return RtfAlign::kJustify;
  if (h & Qt::AlignRight) return RtfAlign::kRight;
  return RtfAlign::kLeft;
}

// Starts from the defaults' font and overrides only what the run states: an empty face or a
// non-positive size keeps the default, while bold, italic and underline always come from the run.
// Sizes are in half points, so 21 becomes 10.5 pt. Without hasColor no foreground brush is set at
// all.
QTextCharFormat CharFormatOf(const RtfCharFormat& f, const ChatTextDefaults& defaults) {
  QTextCharFormat format;
  QFont font = defaults.font;
  if (!f.face.empty()) font.setFamilies({FromUtf8(f.face)});
  if (f.halfPoints > 0) font.setPointSizeF(f.halfPoints / 2.0);
  font.setBold(f.bold);
  font.setItalic(f.italic);
  font.setUnderline(f.underline);
  format.setFont(font);
  if (f.hasColor) format.setForeground(QColor(f.red, f.green, f.blue));
  return format;
}

// Where links start: the schemes we open, "www." and mail addresses. Other
// schemes (file:, javascript: ...) are never made links.
bool LooksLikeLink(const QString& word) {
  static const char* const kStarts[] = {"http://", "https://", "mailto:", "www."};
  for (const char* start : kStarts) {
    if (word.startsWith(QLatin1String(start), Qt::CaseInsensitive) && word.size() > static_cast<int>(strlen(start))) {
      return true;
    }
  }
  const qsizetype at = word.indexOf(QLatin1Char('@'));
  return at > 0 && word.indexOf(QLatin1Char('.'), at) > at + 1 && !word.contains(QLatin1Char(':'));
}

// Inserts text, marking the words that are links.
void InsertWithLinks(QTextCursor& cursor, const QString& text, const QTextCharFormat& format,
                     const ChatTextDefaults& defaults) {
  // Walks the text in alternating stretches: a stretch of whitespace goes in unchanged, and a
  // stretch of non-space characters is handled as one word.
  qsizetype i = 0;
  while (i < text.size()) {
    qsizetype end = i;
    while (end < text.size() && !text[end].isSpace()) ++end;
    // No word starts here, so the whole whitespace stretch is inserted at once in the run's
    // format.
    if (end == i) {
      while (end < text.size() && text[end].isSpace()) ++end;
      cursor.insertText(text.mid(i, end - i), format);
      i = end;
      continue;
    }
    QString word = text.mid(i, end - i);
    // Closing punctuation after a link belongs to the sentence.
    qsizetype trail = 0;
    while (word.size() - trail > 0 && QStringLiteral(".,;:!?)]'\"").contains(word[word.size() - 1 - trail])) ++trail;
    const QString core = word.left(word.size() - trail);
    if (LooksLikeLink(core)) {
      // The anchor copies the run's format, so font and size match the text around it, and adds
      // underline and the link colour. The href is the visible core text, which ChatLinkTarget can
      // turn into an address.
      QTextCharFormat link = format;
      link.setAnchor(true);
      link.setAnchorHref(core);
      link.setFontUnderline(true);
      link.setForeground(defaults.linkColor);
      cursor.insertText(core, link);
      // The stripped punctuation follows in the run's own, unlinked format.
      if (trail > 0) cursor.insertText(word.right(trail), format);
    } else {
      cursor.insertText(word, format);
    }
    i = end;
  }
}

// Newlines inside a run become Unicode line separators, so a line break stays within the same
// QTextBlock instead of starting a new block. DocumentSlice turns them back into '\n'.
QString ShownText(const std::string& utf8) {
  QString text = FromUtf8(utf8);
  text.replace(QLatin1Char('\n'), QChar::LineSeparator);
  return text;
}

// A new paragraph at the end; the document's own empty first block is used
// for the first one.
QTextCursor NewParagraph(QTextEdit* edit, const QTextBlockFormat& format) {
  QTextCursor cursor(edit->document());
  cursor.movePosition(QTextCursor::End);
  // While nothing has been inserted, the first paragraph reuses the initial block, so the edit
  // does not begin with an empty paragraph.
  if (edit->document()->isEmpty()) {
    cursor.setBlockFormat(format);
  } else {
    cursor.insertBlock(format);
  }
  return cursor;
}

}  // namespace

// Each paragraph gets its own block carrying its alignment and direction; its runs are appended in
// order at that block's end, each with its own format.
void AppendRtfDocument(QTextEdit* edit, const RtfDocument& document, const ChatTextDefaults& defaults) {
  for (const RtfParagraph& p : document.paragraphs) {
    QTextBlockFormat block;
    block.setAlignment(AlignmentOf(p.align));
    block.setLayoutDirection(p.rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    QTextCursor cursor = NewParagraph(edit, block);
    for (const RtfRun& run : p.runs) InsertWithLinks(cursor, ShownText(run.text), CharFormatOf(run.format, defaults), defaults);
  }
}

// Splitting on '\n' gives one block per line, so "a\nb\n" gives three blocks, the last empty. '\r'
// is removed so CRLF text shows no stray characters. Every line uses the default font and no
// colour.
void AppendPlainText(QTextEdit* edit, const std::string& utf8, const ChatTextDefaults& defaults) {
  QTextCharFormat format;
  format.setFont(defaults.font);
  for (const QString& line : FromUtf8(utf8).split(QLatin1Char('\n'))) {
    QTextCursor cursor = NewParagraph(edit, QTextBlockFormat());
    QString text = line;
    text.remove(QLatin1Char('\r'));
    InsertWithLinks(cursor, text, format, defaults);
  }
}

// Starts at the block holding `from` and stops at the first block that starts at or after `to`.
// Each fragment is clipped to [from, to), so a fragment at 0 of length 10, sliced from 3 to 7,
// yields its characters 3 to 6.
RtfDocument DocumentSlice(const QTextDocument& document, int from, int to) {
  RtfDocument out;
  for (QTextBlock block = document.findBlock(from); block.isValid() && block.position() < to; block = block.next()) {
    RtfParagraph paragraph;
    paragraph.align = RtfAlignOf(block.blockFormat().alignment());
    paragraph.rightToLeft = block.blockFormat().layoutDirection() == Qt::RightToLeft;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      const int begin = std::max(fragment.position(), from);
      const int end = std::min(fragment.position() + fragment.length(), to);
      if (begin >= end) continue;
      QString text = fragment.text().mid(begin - fragment.position(), end - begin);
      text.replace(QChar::LineSeparator, QLatin1Char('\n'));
      // Object replacement characters are dropped, and a fragment left empty adds no run.
      text.remove(QChar::ObjectReplacementCharacter);
      if (text.isEmpty()) continue;
      const QTextCharFormat f = fragment.charFormat();
      RtfRun run;
      run.text = ToUtf8(text);
      const QFont font = f.font();
      // Face and size are recorded as the run shows them even when they equal the chat defaults.
      run.format.face = ToUtf8(font.family());
      // Point sizes go back to half points rounded to nearest, so 10.5 pt gives 21. A font sized
      // in pixels has pointSizeF -1 and gives 0, which CharFormatOf reads as the default size.
      run.format.halfPoints = font.pointSizeF() > 0 ? static_cast<int>(std::lround(font.pointSizeF() * 2)) : 0;
      run.format.bold = font.bold();
      run.format.italic = font.italic();
      run.format.underline = font.underline();
      // Only an explicit foreground brush records a colour; text without one, such as
      // AppendPlainText's, stays without colour.
      if (f.foreground().style() != Qt::NoBrush) {
        const QColor c = f.foreground().color();
        run.format.hasColor = true;
        run.format.red = static_cast<uint8_t>(c.red());
        run.format.green = static_cast<uint8_t>(c.green());
        run.format.blue = static_cast<uint8_t>(c.blue());
      }
      // Fragments that Qt keeps apart for attributes not copied here are joined into one run when
      // the copied format is equal.
      if (!paragraph.runs.empty() && paragraph.runs.back().format == run.format) {
        paragraph.runs.back().text += run.text;
      } else {
        paragraph.runs.push_back(std::move(run));
      }
    }
    // Every block reached yields a paragraph, even one whose clipped text is empty, so paragraph
    // breaks survive in the slice.
    out.paragraphs.push_back(std::move(paragraph));
  }
  return out;
}

std::string ChatLinkTarget(const std::string& linkText) {
  if (linkText.find("://") != std::string::npos) return linkText;
  if (linkText.find('@') != std::string::npos) return LinkAddress(linkText);
  if (linkText.rfind("mailto:", 0) == 0) return linkText;
  return "http://" + linkText;
}
