#pragma once
// Between the chat's rich text (RtfDocument, Qt-free) and Qt's text
// documents. Text reaches a QTextDocument only through cursors and plain
// character formats, never as HTML, so a peer's text can never become
// markup; links are found here and marked as anchors to our own rules.

#include <QColor>
#include <QFont>
#include <QString>
#include <string>

#include "engine/rtf_text.h"

class QTextDocument;
class QTextEdit;

// What a run falls back to when its document does not say.
struct ChatTextDefaults {
  QFont font;
  QColor linkColor = QColor(0, 90, 200);
};

// Appends the document's paragraphs at the end of the text edit, finding
// links in the text.
void AppendRtfDocument(QTextEdit* edit, const RtfDocument& document, const ChatTextDefaults& defaults);
// Appends plain text (peer text without formatting) as one paragraph per line.
void AppendPlainText(QTextEdit* edit, const std::string& utf8, const ChatTextDefaults& defaults);

// The part of a document between two positions (Qt's positions: UTF-16
// units, a paragraph end counting one) as an RtfDocument.
RtfDocument DocumentSlice(const QTextDocument& document, int from, int to);

// The address a link text opens: with "://" as it is, with "@" as mail,
// otherwise a web address.
std::string ChatLinkTarget(const std::string& linkText);
