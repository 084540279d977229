/*
 * Reads RTF into paragraphs of formatted runs and writes such documents back as RTF. Reader walks
 * the input once with a stack of group states: '{' copies the current state, '}' pops it, and the
 * state's destination decides whether characters become text, a font name, a colour entry or
 * nothing. Text bytes gather in bytes_ and are decoded by the current code page only when a format
 * change, a code point or a group edge flushes them, so each run keeps the format in force when
 * its bytes were read. WriteRtf first collects every face and colour into tables, then writes each
 * run with only the control words whose value changed.
 */
#include "engine/rtf_text.h"

#include <algorithm>
#include <array>
#include <map>
#include <string_view>

namespace {

constexpr char32_t kReplacement = 0xFFFD;
// Letters kept of a control word; the rest of a longer word is skipped.
constexpr int kMaxWordLetters = 32;
// Digits that count in a parameter; ten digits fit a long long, and the result is clamped to int
// afterwards.
constexpr int kMaxParameterDigits = 10;

// Code page 1252 from 0x80 to 0x9F; the rest of it is Latin-1.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

void AppendUtf8(std::string* out, char32_t c) {
  // Surrogates and values past U+10FFFF become U+FFFD. U+00E9 gives 0xC3 0xA9.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Decodes UTF-8; a malformed sequence gives U+FFFD and moves one byte on.
std::vector<char32_t> DecodeUtf8(std::string_view s) {
  std::vector<char32_t> out;
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The lead byte's high bits give the length: 110xxxxx is 2, 1110xxxx is 3, 11110xxx is 4. A
    // lone continuation byte, or 0xF8 and up, is 0.
    int length = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (length == 0 || i + length > s.size()) {
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    // 0x7F >> length keeps the lead byte's payload: 5 bits for two bytes, 4 for three, 3 for four.
    char32_t c = length == 1 ? b : b & (0x7F >> length);
    bool ok = true;
    for (int k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(s[i + k]);
      if ((next & 0xC0) != 0x80) ok = false;
      c = (c << 6) | (next & 0x3F);
    }
    // Overlong forms are refused. C0 80 decodes to 0, below the two-byte minimum 0x80, so it gives
    // U+FFFD; the next byte 0x80 then gives another.
    static constexpr char32_t kMinimum[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (!ok || c < kMinimum[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    out.push_back(c);
    i += length;
  }
  return out;
}

std::string SanitizedUtf8(std::string_view s) {
  std::string out;
  // Decoding and re-encoding leaves only well-formed UTF-8.
  for (char32_t c : DecodeUtf8(s)) AppendUtf8(&out, c);
  return out;
}

std::string Cp1252ToUtf8(std::string_view bytes) {
  std::string out;
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    // Only 0x80 to 0x9F need the table, indexed by byte - 0x80; every other byte is its own code
    // point.
    AppendUtf8(&out, b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : b);
  }
  return out;
}

// The 1252 byte of a character, or -1 when 1252 has none.
int Cp1252Byte(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
  for (size_t i = 0; i < kCp1252High.size(); ++i) {
    // Table entries of U+FFFD stand for bytes 1252 leaves undefined, so a real U+FFFD must not map
    // to them.
    if (kCp1252High[i] == c && c != kReplacement) return static_cast<int>(0x80 + i);
  }
  return -1;
}

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Groups whose contents are never text of the message: skipped whole.
bool IsSkippedDestination(std::string_view word) {
  static constexpr std::string_view kSkipped[] = {
      "pict",      "object",   "objdata",   "field",     "fldinst",   "fldrslt",    "stylesheet", "info",
      "header",    "footer",   "headerl",   "headerr",   "footerl",   "footerr",    "footnote",   "annotation",
      "listtable", "listoverridetable",     "rsidtbl",   "generator", "xmlnstbl",   "themedata",  "filetbl",
      "revtbl",    "datastore", "latentstyles", "colorschememapping", "shp",       "shpinst",    "nonshppict",
      "bkmkstart", "bkmkend",  "pgdsctbl",  "result",    "private",   "template",   "userprops",  "atnid"};
  return std::find(std::begin(kSkipped), std::end(kSkipped), word) != std::end(kSkipped);
}

enum class Destination { kText, kFontTable, kColorTable, kSkip };

struct GroupState {
  Destination destination = Destination::kText;
  RtfCharFormat format;
  int fontNumber = -1;  // \f of the text (or of the font table entry)
  int ucSkip = 1;
  RtfAlign align = RtfAlign::kLeft;
  bool rightToLeft = false;
};

struct Color {
  bool set = false;
  uint8_t red = 0, green = 0, blue = 0;
};

class Reader {
 public:
  Reader(std::string_view rtf, const RtfDecoder& decoder) : in_(rtf), decoder_(decoder) {}

  int Run(RtfDocument* out) {
    if (in_.size() > kRtfMaxBytes) return kRtfTooLarge;
    if (in_.substr(0, 5) != "{\\rtf") return kRtfNotRtf;
    // Reading stops once the outermost group closes, so anything after the document's last '}' is
    // ignored.
    while (pos_ < in_.size() && !done_) {
      const char c = in_[pos_++];
      if (c == '{') {
        if (!OpenGroup()) return kRtfTooDeep;
      } else if (c == '}') {
        CloseGroup();
      } else if (c == '\\') {
        ControlSequence();
      } else if (c == '\r' || c == '\n' || c == '\0') {
        // Line ends of the RTF text are not text.
      } else {
        Char(c);
      }
    }
    // Covers input that ends without its closing brace, and keeps text after the last \par as a
    // final paragraph.
    FlushBytes();
    FinishParagraph(false);
    *out = std::move(document_);
    return kRtfRead;
  }

 private:
  GroupState& top() { return stack_.back(); }

  bool OpenGroup() {
    // Bytes read before '{' are decoded with the outer group's format before the copy is pushed.
    FlushBytes();
    if (static_cast<int>(stack_.size()) >= kRtfMaxDepth) return false;
    GroupState next = stack_.empty() ? GroupState{} : top();
    stack_.push_back(next);
    return true;
  }

  void CloseGroup() {
    FlushBytes();
    if (stack_.empty()) return;
    // A font entry group closing without its ';' still commits the name gathered so far.
    if (top().destination == Destination::kFontTable && !fontName_.empty()) CommitFont();
    stack_.pop_back();
    if (stack_.empty()) done_ = true;  // the document's own group closed
  }

  void ControlSequence() {
    if (pos_ >= in_.size()) return;
    const char c = in_[pos_];
    if (!IsLetter(c)) {
      ++pos_;
      ControlSymbol(c);
      return;
    }
    const size_t start = pos_;
    while (pos_ < in_.size() && IsLetter(in_[pos_]) && pos_ - start < kMaxWordLetters) ++pos_;
    const std::string_view word = in_.substr(start, pos_ - start);
    while (pos_ < in_.size() && IsLetter(in_[pos_])) ++pos_;  // an over-long word is cut, not read on
    bool hasParameter = false;
    bool negative = false;
    long long parameter = 0;
    // A '-' counts only when a digit follows; otherwise it stays as text.
    if (pos_ < in_.size() && in_[pos_] == '-' && pos_ + 1 < in_.size() && IsDigit(in_[pos_ + 1])) {
      negative = true;
      ++pos_;
    }
    int digits = 0;
    while (pos_ < in_.size() && IsDigit(in_[pos_])) {
      // Digits past the tenth are consumed but ignored, so a huge parameter cannot overflow.
      // \fs99999999999 keeps 9999999999, which clamps to 2147483647.
      if (digits++ < kMaxParameterDigits) parameter = parameter * 10 + (in_[pos_] - '0');
      hasParameter = true;
      ++pos_;
    }
    // One space after a control word is its delimiter, not text.
    if (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;
    parameter = std::clamp<long long>(negative ? -parameter : parameter, -2147483647LL, 2147483647LL);
    ControlWord(word, hasParameter, static_cast<int>(parameter));
  }

  void ControlSymbol(char c) {
    switch (c) {
      case '\\':
      case '{':
      case '}':
        Char(c);
        return;
      case '\'': {
        // A \' cut off by the end of input consumes what is left.
        if (pos_ + 2 > in_.size()) {
          pos_ = in_.size();
          return;
        }
        const int hi = HexValue(in_[pos_]);
        const int lo = HexValue(in_[pos_ + 1]);
        pos_ += 2;
        if (hi < 0 || lo < 0) return;
        if (SkipPending()) return;
        if (top().destination == Destination::kText || top().destination == Destination::kFontTable) {
          // Hex bytes join raw bytes in bytes_, so a multi-byte code-page character split over
          // several \' escapes is decoded in one piece.
          bytes_.push_back(static_cast<char>(hi * 16 + lo));
        }
        return;
      }
      case '~':
        Codepoint(0xA0);
        return;
      case '_':
        Codepoint('-');
        return;
      case '*':
        // Every later word in this group is ignored, even ones the reader would otherwise handle.
        if (!stack_.empty()) top().destination = Destination::kSkip;
        return;
      case '\n':
      case '\r':
        Paragraph();
        return;
      default:
        return;  // \- and other symbols show nothing
    }
  }

  void ControlWord(std::string_view w, bool hasParameter, int n) {
    if (stack_.empty()) return;
    GroupState& g = top();
    // Words in skipped groups are swallowed. Nested groups copy the skip destination, so their
    // contents are swallowed too.
    if (g.destination == Destination::kSkip) return;
    if (IsSkippedDestination(w)) {
      g.destination = Destination::kSkip;
      return;
    }
    if (w == "fonttbl") {
      g.destination = Destination::kFontTable;
      return;
    }
    if (w == "colortbl") {
      g.destination = Destination::kColorTable;
      return;
    }
    if (g.destination == Destination::kColorTable) {
      // Components are clamped to 0–255 and held in pendingColor_ until the ';' that ends the
      // entry.
      const uint8_t value = static_cast<uint8_t>(std::clamp(n, 0, 255));
      if (w == "red") pendingColor_.red = value, pendingColor_.set = true;
      if (w == "green") pendingColor_.green = value, pendingColor_.set = true;
      if (w == "blue") pendingColor_.blue = value, pendingColor_.set = true;
      return;
    }
    if (g.destination == Destination::kFontTable) {
      if (w == "f") {
        // A new \f commits the previous name when its ';' was missing.
        if (!fontName_.empty()) CommitFont();
        g.fontNumber = n;
      }
      return;  // \fnil, \fswiss, \fcharset ... say nothing we use
    }
    TextControlWord(w, hasParameter, n);
  }

  void TextControlWord(std::string_view w, bool hasParameter, int n) {
    GroupState& g = top();
    RtfCharFormat& f = g.format;
    // \b and \b1 turn the attribute on; \b0 turns it off.
    const bool on = !hasParameter || n != 0;
    if (w == "par") {
      Paragraph();
    } else if (w == "line") {
      Codepoint('\n');
    } else if (w == "tab") {
      Codepoint('\t');
    } else if (w == "u") {
      Unicode(n);
    } else if (w == "uc") {
      g.ucSkip = std::clamp(n, 0, 8);
    } else if (w == "ansicpg") {
      // Bytes read under the old code page are decoded with it before the change.
      FlushBytes();
      codePage_ = n;
    } else if (w == "pard") {
      g.align = RtfAlign::kLeft;
      g.rightToLeft = false;
    } else if (w == "ql") {
      g.align = RtfAlign::kLeft;
    } else if (w == "qc") {
      g.align = RtfAlign::kCenter;
    } else if (w == "qr") {
      g.align = RtfAlign::kRight;
    } else if (w == "qj") {
      g.align = RtfAlign::kJustify;
    } else if (w == "rtlpar") {
      g.rightToLeft = true;
    } else if (w == "ltrpar") {
      g.rightToLeft = false;
    } else if (w == "plain") {
      FlushBytes();
      f = RtfCharFormat{};
      g.fontNumber = -1;
    } else if (w == "b") {
      // Each format change flushes first, so pending bytes keep the format they were read with.
      FlushBytes();
      f.bold = on;
    } else if (w == "i") {
      FlushBytes();
      f.italic = on;
    } else if (w == "ul") {
      FlushBytes();
      f.underline = on;
    } else if (w == "ulnone") {
      FlushBytes();
      f.underline = false;
    } else if (w == "fs") {
      FlushBytes();
      // A bare \fs resets to 0, the default size.
      f.halfPoints = hasParameter ? std::clamp(n, 0, kRtfMaxHalfPoints) : 0;
    } else if (w == "f") {
      FlushBytes();
      g.fontNumber = n;
      auto font = fonts_.find(n);
      // A number missing from the font table gives an empty face, the same as no font.
      f.face = font != fonts_.end() ? font->second : std::string();
    } else if (w == "cf") {
      FlushBytes();
      SetColor(&f, n);
    }
    // Every other word (\deff, \viewkind, \lang, \rtlch ...) changes nothing shown.
  }

  void SetColor(RtfCharFormat* f, int index) {
    // Index 0 is the automatic colour; the table's leading empty entry is stored there unset.
    // Out-of-range or unset entries also mean no colour.
    if (index <= 0 || index >= static_cast<int>(colors_.size()) || !colors_[index].set) {
      f->hasColor = false;
      f->red = f->green = f->blue = 0;
      return;
    }
    f->hasColor = true;
    f->red = colors_[index].red;
    f->green = colors_[index].green;
    f->blue = colors_[index].blue;
  }

  void CommitFont() {
    std::string name = fontName_;
    fontName_.clear();
    while (!name.empty() && name.back() == ' ') name.pop_back();
    while (!name.empty() && name.front() == ' ') name.erase(name.begin());
    // A name past kRtfMaxFonts, or without a \f number before it, is dropped. A repeated number
    // replaces the earlier name.
    if (static_cast<int>(fonts_.size()) >= kRtfMaxFonts || top().fontNumber < 0) return;
    if (name.size() > static_cast<size_t>(kRtfMaxFaceBytes)) name.resize(kRtfMaxFaceBytes);
    fonts_[top().fontNumber] = SanitizedUtf8(name);
  }

  // A \u character: the next ucSkip characters stand in for it.
  void Unicode(int n) {
    const char32_t unit = static_cast<char32_t>(n < 0 ? n + 65536 : n) & 0xFFFF;
    skipCount_ = top().ucSkip;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      highSurrogate_ = unit;
      return;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      if (highSurrogate_ != 0) {
        // 0xD83D then 0xDE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        const char32_t c = 0x10000 + ((highSurrogate_ - 0xD800) << 10) + (unit - 0xDC00);
        highSurrogate_ = 0;
        EmitCodepoint(c);
      } else {
        EmitCodepoint(kReplacement);
      }
      return;
    }
    EmitCodepoint(unit);
  }

  bool SkipPending() {
    if (skipCount_ <= 0) return false;
    --skipCount_;
    return true;
  }

  void Char(char c) {
    if (stack_.empty()) return;
    if (SkipPending()) return;
    switch (top().destination) {
      case Destination::kSkip:
        return;
      case Destination::kColorTable:
        if (c == ';') {
          // Each ';' closes an entry, including the empty first one; entries past kRtfMaxColors
          // are not kept.
          if (static_cast<int>(colors_.size()) < kRtfMaxColors) colors_.push_back(pendingColor_);
          pendingColor_ = Color{};
        }
        return;
      case Destination::kFontTable:
        FlushBytes();
        if (c == ';') {
          CommitFont();
        } else if (fontName_.size() < 4 * static_cast<size_t>(kRtfMaxFaceBytes)) {
          fontName_.push_back(c);
        }
        return;
      case Destination::kText:
        bytes_.push_back(c);
        return;
    }
  }

  void Codepoint(char32_t c) {
    // \~, \_, \line and \tab show only in text destinations.
    if (stack_.empty() || top().destination != Destination::kText) return;
    FlushBytes();
    EmitCodepoint(c);
  }

  void EmitCodepoint(char32_t c) {
    if (stack_.empty()) return;
    if (top().destination == Destination::kFontTable) {
      AppendUtf8(&fontName_, c);
      return;
    }
    if (top().destination != Destination::kText) return;
    FlushBytes();
    std::string text;
    AppendUtf8(&text, c);
    AddText(text);
  }

  // Raw bytes and \' bytes are text in the document's code page.
  void FlushBytes() {
    if (bytes_.empty()) return;
    std::string raw;
    raw.swap(bytes_);
    std::string text;
    // 65001 is UTF-8. Code page 0 or 1252, or bytes all below 0x80, use the built-in 1252 table.
    // Other code pages go to the caller's decoder and are then sanitized; without a decoder each
    // non-ASCII byte shows as '?'.
    if (codePage_ == 65001) {
      text = SanitizedUtf8(raw);
    } else if (codePage_ == 1252 || codePage_ == 0 || std::all_of(raw.begin(), raw.end(), [](char b) {
                 return static_cast<unsigned char>(b) < 0x80;
               })) {
      text = Cp1252ToUtf8(raw);
    } else if (decoder_) {
      text = SanitizedUtf8(decoder_(raw, codePage_));
    } else {
      for (char b : raw) text.push_back(static_cast<unsigned char>(b) < 0x80 ? b : '?');
    }
    if (!stack_.empty() && top().destination == Destination::kFontTable) {
      fontName_ += text;
      return;
    }
    AddText(text);
  }

  void AddText(const std::string& raw) {
    // Control characters other than line break and tab are not text.
    std::string text;
    for (char c : raw) {
      const auto u = static_cast<unsigned char>(c);
      // Line break and tab are kept, so \line and \tab show through.
      if ((u >= 0x20 && u != 0x7F) || c == '\n' || c == '\t') text.push_back(c);
    }
    if (text.empty()) return;
    const GroupState& g = top();
    // The group that added the latest text sets the paragraph's alignment until Paragraph sets it
    // at \par.
    paragraph_.align = g.align;
    paragraph_.rightToLeft = g.rightToLeft;
    if (!paragraph_.runs.empty() && paragraph_.runs.back().format == g.format) {
      paragraph_.runs.back().text += text;
    } else {
      paragraph_.runs.push_back(RtfRun{text, g.format});
    }
  }

  void Paragraph() {
    if (stack_.empty() || top().destination != Destination::kText) return;
    FlushBytes();
    // The state at \par decides, so a \qc that follows the text still centres it.
    paragraph_.align = top().align;
    paragraph_.rightToLeft = top().rightToLeft;
    FinishParagraph(true);
  }

  // A paragraph ends with \par; text after the last \par is one more.
  void FinishParagraph(bool ended) {
    // A \par always makes a paragraph, even an empty one, so blank lines survive. At the end only
    // a non-empty remainder is kept.
    if (ended || !paragraph_.runs.empty()) document_.paragraphs.push_back(std::move(paragraph_));
    paragraph_ = RtfParagraph{};
  }

  std::string_view in_;
  const RtfDecoder& decoder_;
  size_t pos_ = 0;
  bool done_ = false;
  std::vector<GroupState> stack_;
  std::map<int, std::string> fonts_;
  std::string fontName_;
  std::vector<Color> colors_;
  Color pendingColor_;
  int codePage_ = 1252;
  int skipCount_ = 0;
  char32_t highSurrogate_ = 0;
  std::string bytes_;
  RtfParagraph paragraph_;
  RtfDocument document_;
};

// --- writing ----------------------------------------------------------------

void AppendEscapedCodepoint(std::string* out, char32_t c, bool useCodePage) {
  if (c == '\\' || c == '{' || c == '}') {
    out->push_back('\\');
    out->push_back(static_cast<char>(c));
  } else if (c == '\n') {
    out->append("\\line ");
  } else if (c == '\t') {
    out->append("\\tab ");
  } else if (c < 0x20 || c == 0x7F) {
    // Control characters are not text.
  } else if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (const int b = Cp1252Byte(c); useCodePage && b >= 0) {
    static constexpr char kHex[] = "0123456789abcdef";
    out->append("\\'");
    out->push_back(kHex[b >> 4]);
    out->push_back(kHex[b & 15]);
  } else {
    auto unit = [out](char32_t u) {
      const int value = u >= 0x8000 ? static_cast<int>(u) - 65536 : static_cast<int>(u);
      out->append("\\u" + std::to_string(value) + "?");
    };
    if (c >= 0x10000) {
      const char32_t v = c - 0x10000;
      unit(0xD800 + (v >> 10));
      unit(0xDC00 + (v & 0x3FF));
    } else {
      unit(c);
    }
  }
}

std::string CleanFace(std::string_view face) {
  std::string out;
  for (char c : face) {
    // These bytes would end or break a font table entry, so they are dropped rather than escaped.
    if (c == ';' || c == '{' || c == '}' || c == '\\' || static_cast<unsigned char>(c) < 0x20) continue;
    out.push_back(c);
  }
  if (out.size() > static_cast<size_t>(kRtfMaxFaceBytes)) out.resize(kRtfMaxFaceBytes);
  return SanitizedUtf8(out);
}

}  // namespace

std::string RtfDocument::PlainText() const {
  std::string out;
  for (size_t i = 0; i < paragraphs.size(); ++i) {
    // Paragraphs are joined by '\n', with none after the last.
    if (i > 0) out.push_back('\n');
    for (const RtfRun& run : paragraphs[i].runs) out += run.text;
  }
  return out;
}

int ReadRtf(std::string_view rtf, RtfDocument* out, const RtfDecoder& decoder) {
  *out = RtfDocument{};
  RtfDocument read;
  Reader reader(rtf, decoder);
  const int result = reader.Run(&read);
  if (result == kRtfRead) *out = std::move(read);
  return result;
}

std::string WriteRtf(const RtfDocument& document) {
  // The font and colour tables first: every face and colour used, in order.
  std::vector<std::string> faces;
  std::vector<RtfCharFormat> colors;
  // Faces are compared after cleaning, so the index used in the text matches the table entry.
  auto faceIndex = [&faces](const std::string& face) {
    const std::string clean = CleanFace(face);
    auto it = std::find(faces.begin(), faces.end(), clean);
    if (it != faces.end()) return static_cast<int>(it - faces.begin());
    faces.push_back(clean);
    return static_cast<int>(faces.size() - 1);
  };
  auto colorIndex = [&colors](const RtfCharFormat& f) {
    // Colour 0 is automatic; real colours start at 1, after the table's empty first entry.
    if (!f.hasColor) return 0;
    auto it = std::find_if(colors.begin(), colors.end(), [&f](const RtfCharFormat& c) {
      return c.red == f.red && c.green == f.green && c.blue == f.blue;
    });
    if (it != colors.end()) return static_cast<int>(it - colors.begin()) + 1;
    colors.push_back(f);
    return static_cast<int>(colors.size());
  };
  // The empty face is always \f0, matching \deff0 and currentFace = 0 below, so runs without a
  // face need no \f.
  faceIndex("");  // \f0: the reader's default face
  for (const RtfParagraph& p : document.paragraphs) {
    for (const RtfRun& r : p.runs) {
      faceIndex(r.format.face);
      colorIndex(r.format);
    }
  }

  // \ansicpg1252 makes the reader decode \'xx with the same table the writer encodes with.
  std::string out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl";
  for (size_t i = 0; i < faces.size(); ++i) {
    out += "{\\f" + std::to_string(i) + "\\fnil " + faces[i] + ";}";
  }
  out += "}";
  if (!colors.empty()) {
    out += "{\\colortbl ;";
    for (const RtfCharFormat& c : colors) {
      out += "\\red" + std::to_string(c.red) + "\\green" + std::to_string(c.green) + "\\blue" +
             std::to_string(c.blue) + ";";
    }
    out += "}";
  }
  out += "\\viewkind4\\uc1";

  RtfCharFormat current;
  int currentFace = 0;
  for (const RtfParagraph& p : document.paragraphs) {
    // \pard resets alignment and direction for each paragraph, so only other values are written;
    // left alignment needs no word.
    out += "\\pard";
    if (p.rightToLeft) out += "\\rtlpar";
    if (p.align == RtfAlign::kCenter) out += "\\qc";
    if (p.align == RtfAlign::kRight) out += "\\qr";
    if (p.align == RtfAlign::kJustify) out += "\\qj";
    out += " ";  // ends the paragraph's words before any text
    for (const RtfRun& r : p.runs) {
      const RtfCharFormat& f = r.format;
      const int face = faceIndex(f.face);
      std::string words;
      if (face != currentFace) words += "\\f" + std::to_string(face);
      // A run of size 0 writes no \fs and keeps the earlier size through keptSize, so after a run
      // of 24 half-points it reads back as 24.
      if (f.halfPoints != current.halfPoints && f.halfPoints > 0) words += "\\fs" + std::to_string(f.halfPoints);
      if (f.bold != current.bold) words += f.bold ? "\\b" : "\\b0";
      if (f.italic != current.italic) words += f.italic ? "\\i" : "\\i0";
      if (f.underline != current.underline) words += f.underline ? "\\ul" : "\\ulnone";
      // Compared by table index, so a colour turning off writes \cf0.
      if (colorIndex(f) != colorIndex(current)) words += "\\cf" + std::to_string(colorIndex(f));
      // The space ends the last control word, so following letters or digits are not read as part
      // of it.
      if (!words.empty()) out += words + " ";
      currentFace = face;
      const int keptSize = f.halfPoints > 0 ? f.halfPoints : current.halfPoints;
      current = f;
      current.halfPoints = keptSize;
      for (char32_t c : DecodeUtf8(r.text)) AppendEscapedCodepoint(&out, c, true);
    }
    out += "\\par\n";
  }
  out += "}";
  return out;
}

std::string RtfEscape(std::string_view utf8) {
  std::string out;
  for (char32_t c : DecodeUtf8(utf8)) {
    if (c == '\n' || c == '\t') c = ' ';  // a name is one line
    AppendEscapedCodepoint(&out, c, false);
  }
  return out;
}
