/*
 * Runs a skin script line by line, filling a widget table with bitmaps, colours, fonts and
 * controls. RunSkinScript splits the text into lines and pieces and hands each piece to
 * ScriptRunner::RunLine, which matches the leading keyword against kKeywords and calls its handler
 * with a Cursor positioned after the keyword. Handlers build a WidgetDef, read trailing attributes
 * and Place it in the current section's control slot or append it as unnamed decoration. A section
 * must be opened before widgets land anywhere, and each section is closed with a WT_END marker
 * when the next one opens or the run ends. ParseSkinScript wraps this for a file and installs the
 * result process-wide.
 */
#include "skin/skin_script.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <unordered_map>
#include <utility>

#include "skin/ascii_case.h"
#include "skin/code_page.h"
#include "skin/language_package.h"

namespace fs = std::filesystem;

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsIdentChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the argument forms of one script line.
class Cursor {
 public:
  // Holds a view of the line, not a copy, so the line's storage must outlive the cursor; pos_ only
  // moves forward except through Seek.
  explicit Cursor(std::string_view text) : text_(text) {}

  void SkipBlanks() {
    while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
  }
  bool AtEnd() {
    SkipBlanks();
    return pos_ >= text_.size();
  }
  char Peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  // Consumes c only when it is the very next character; no blanks are skipped, which is why
  // separators in number lists must follow their number directly.
  bool Take(char c) {
    if (Peek() != c || pos_ >= text_.size()) return false;
    ++pos_;
    return true;
  }

  // Returns an empty view without moving when the next non-blank character is not a letter, digit
  // or underscore.
  std::string_view Identifier() {
    SkipBlanks();
    std::size_t start = pos_;
    while (pos_ < text_.size() && IsIdentChar(text_[pos_])) ++pos_;
    return text_.substr(start, pos_ - start);
  }

  // A double quote, then everything up to the next double quote or the end.
  bool Quoted(std::string* out) {
    SkipBlanks();
    if (!Take('"')) return false;
    // An unterminated quote takes the rest of the line, and pos_ then stays at the end instead of
    // stepping past a closing quote.
    std::size_t end = text_.find('"', pos_);
    if (end == std::string_view::npos) end = text_.size();
    out->assign(text_.substr(pos_, end - pos_));
    pos_ = end < text_.size() ? end + 1 : end;
    return true;
  }

  // Leading blanks, an optional sign, at least one digit.
  bool Number(int* value) {
    SkipBlanks();
    bool negative = false;
    if (Peek() == '+' || Peek() == '-') {
      negative = Peek() == '-';
      ++pos_;
    }
    if (!IsDigit(Peek())) return false;
    // Digits stop accumulating once v passes the limit, and the result is clamped. For example,
    // "12345678" builds 1234567, skips the remaining digit and is clamped to 1000000; "-12345678"
    // gives -1000000.
    long long v = 0;
    while (IsDigit(Peek())) {
      if (v <= kSkinNumberLimit) v = v * 10 + (text_[pos_] - '0');
      ++pos_;
    }
    if (v > kSkinNumberLimit) v = kSkinNumberLimit;
    *value = static_cast<int>(negative ? -v : v);
    return true;
  }

  // "(" and exactly count numbers separated by "," right after each number,
  // closed by ")" right after the last.
  bool NumberList(int count, int* values) {
    SkipBlanks();
    if (!Take('(')) return false;
    for (int i = 0; i < count; ++i) {
      if (!Number(&values[i])) return false;
      // "(10,20)" passes for count 2, while "(10 ,20)" and "(10,20 )" fail, because Take does not
      // skip blanks; Number does skip blanks, so "( 10, 20)" passes.
      if (!Take(i + 1 < count ? ',' : ')')) return false;
    }
    return true;
  }

  // A quoted face name, a comma, and a size: a number, or "b" or "i"
  // followed by a number.
  bool FontSpec(std::string* face, int* size, int* weight, bool* italic) {
    if (!Quoted(face)) return false;
    SkipBlanks();
    if (!Take(',')) return false;
    SkipBlanks();
    *weight = 400;
    *italic = false;
    // For example, "Arial", b12 gives weight 700 and size 12, and "Arial", i9 gives italic with
    // weight 400.
    char style = Peek();
    if (style == 'b' || style == 'B') {
      *weight = 700;
      ++pos_;
    } else if (style == 'i' || style == 'I') {
      *italic = true;
      ++pos_;
    }
    // The size must start with a digit right after the optional style letter, so a signed or
    // blank-separated size such as "-12" or "b 12" fails and the size is never negative.
    if (!IsDigit(Peek())) return false;
    return Number(size);
  }

  // position and Seek let ReadAttributes look ahead for "=" and step back when none follows.
  std::size_t position() const { return pos_; }
  void Seek(std::size_t pos) { pos_ = pos; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// One attribute word and the WF_ bit it sets; rightToLeftOnly bits are accepted everywhere but set
// only when the context is right-to-left.
struct Flag {
  std::string_view name;
  std::uint32_t bit;
  bool rightToLeftOnly;
};

// Searched in order by ApplyFlag with case ignored; "editable" and "hidden" are handled before
// this table.
constexpr Flag kFlags[] = {
    {"multiline", WF_MULTILINE, false},     {"rtf", WF_RTF, false},
    {"parentcr", WF_PARENTCR, false},       {"parentlf", WF_PARENTLF, false},
    {"readonly", WF_READONLY, false},       {"outline", WF_OUTLINE, false},
    {"disabled", WF_DISABLED, false},       {"checkbox", WF_CHECKBOX, false},
    {"radio", WF_RADIO, false},             {"earlynotify", WF_EARLYNOTIFY, false},
    {"colorized", WF_COLORIZED, false},     {"password", WF_PASSWORD, false},
    {"autohscroll", WF_AUTOHSCROLL, false}, {"ownerdraw", WF_OWNERDRAW, false},
    {"ownerdrawstrings", WF_OWNERDRAWSTRINGS, false},
    {"extendedsel", WF_EXTENDEDSEL, false}, {"rtl", WF_RTL, true},
    {"dontcreate", WF_DONTCREATE, false},   {"numeric", WF_NUMERIC, false},
    {"transparent", WF_TRANSPARENT, false}, {"sort", WF_SORT, false},
    {"ltr", WF_LTR, true},
};

// Reads the whole file in 8 KiB blocks; the result is empty with *ok false when the file cannot be
// opened or would grow past limit bytes.
std::string ReadFileLimited(const std::string& path, std::size_t limit, bool* ok) {
  *ok = false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string data;
  char buffer[8192];
  // The gcount test keeps the short final block that makes read report failure at end of file.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    if (data.size() + static_cast<std::size_t>(in.gcount()) > limit) return {};
    data.append(buffer, static_cast<std::size_t>(in.gcount()));
  }
  *ok = true;
  return data;
}

// A multi-image icon directory whose images all lie inside the file.
bool IsIconFile(const std::string& bytes) {
  // Reads little-endian 16- and 32-bit fields; the 32-bit value is widened to 64 bits so offset +
  // size below cannot wrap.
  auto u16 = [&](std::size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(bytes[at]) |
                                 (static_cast<unsigned char>(bytes[at + 1]) << 8));
  };
  auto u32 = [&](std::size_t at) { return static_cast<std::uint64_t>(u16(at)) | (std::uint64_t{u16(at + 2)} << 16); };
  // The header is a zero word, a type word of 1 and an image count; each directory entry is 16
  // bytes, with the image size at +8 and its offset at +12.
  if (bytes.size() < 6 || u16(0) != 0 || u16(2) != 1) return false;
  const std::size_t count = u16(4);
  if (count == 0 || 6 + 16 * count > bytes.size()) return false;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t entry = 6 + 16 * i;
    const std::uint64_t size = u32(entry + 8);
    const std::uint64_t offset = u32(entry + 12);
    // Each image must be non-empty, start after the directory and end within the file; for
    // example, with count 2 the directory ends at byte 38, so an offset of 30 is rejected.
    if (size == 0 || offset < 6 + 16 * count || offset + size > bytes.size()) return false;
  }
  return true;
}

// What the attribute list of a widget line said.
struct Attributes {
  // The control name from use= or lclick=, looked up in the current section by Place.
  std::string name;
  // Control name from rclick=, turned into rclickId by Place.
  std::string rclick;
  // True when the line chose its own colour, so Place must not apply the section default.
  bool colorGiven = false;
};

// Keeps the parse state across lines: the open section, its right-to-left switch and a cache of
// loaded bitmaps. Lines must reach it in script order, because default colours and section slots
// depend on what earlier lines wrote.
class ScriptRunner {
 public:
  // The reference aliases the caller's table, so the caller's table is reset here before any line
  // runs.
  ScriptRunner(const SkinScriptContext& context, WidgetTable* table) : context_(context), table_(*table) {
    table_ = MakeEmptyWidgetTable();
  }

  // Runs one line (already cut at its comment); false on a script error.
  bool RunLine(std::string_view line) {
    Cursor cursor(line);
    std::string_view keyword = cursor.Identifier();
    // Blank lines, comment-only lines and unknown keywords are accepted and do nothing; only a
    // handler returning false is a script error.
    if (keyword.empty()) return true;
    for (const Keyword& k : kKeywords) {
      if (EqualIgnoringCase(k.name, keyword)) return (this->*k.handler)(cursor);
    }
    return true;
  }

  // Writes the end marker for a section still open; RunSkinScript calls it on both success and
  // error so the table ends consistently.
  bool Finish() {
    CloseSection();
    return true;
  }

 private:
  using Handler = bool (ScriptRunner::*)(Cursor&);
  struct Keyword {
    std::string_view name;
    Handler handler;
  };
  // The name-to-handler table, matched with case ignored; the first equal name wins.
  static const Keyword kKeywords[23];

  // --- sections -----------------------------------------------------------

  void CloseSection() {
    // Outside a section there is nothing to close, so repeated calls add no extra markers. Room
    // for this marker was reserved when the section opened or a widget was appended.
    if (section_ < 0) return;
    table_.defs[table_.fill] = WidgetDef{};
    table_.defs[table_.fill].type = WT_END;
    ++table_.fill;
    section_ = -1;
  }

  // Reserves one slot per control of the named section, so a named widget later lands at
  // sectionStart + control. For example, at fill 10 a section with 5 controls takes slots 10 to
  // 14, and the next free slot is 15. An unknown section name is a script error.
  bool Section(Cursor& c) {
    const int section = FindSectionByName(c.Identifier());
    if (section < 0) return false;
    CloseSection();
    const int count = SectionControlCount(section);
    // Room for the control slots and the section's end marker.
    if (table_.fill + count + 1 > kWidgetTableSize) return false;
    table_.sectionStart[section] = table_.fill;
    for (int i = 0; i < count; ++i) table_.defs[table_.fill + i] = WidgetDef{};
    table_.fill += count;
    section_ = section;
    // Right-to-left placement is switched off again for each new section.
    sectionRtl_ = false;
    return true;
  }

  bool RightToLeft(Cursor& c) {
    // Without a right-to-left language the line is ignored, whatever word follows.
    if (!context_.rightToLeft) return true;
    std::string_view word = c.Identifier();
    if (EqualIgnoringCase(word, "ON")) {
      sectionRtl_ = true;
    } else if (EqualIgnoringCase(word, "OFF")) {
      sectionRtl_ = false;
    } else {
      return false;
    }
    return true;
  }

  // --- files --------------------------------------------------------------

  SkinImage Bitmap(std::string_view folder, std::string_view subfolder, const std::string& name) {
    // Every missing or unreadable bitmap comes back as null, and callers treat null as a zero-size
    // image.
    if (context_.skinFolder.empty() || !IsPlainName(name)) return nullptr;
    const std::string file = name + ".bmp";
    // The search runs under the skin folder as folder/name.bmp or folder/subfolder/name.bmp, with
    // case ignored where needed.
    std::string path = subfolder.empty() ? FindPathIgnoringCase(context_.skinFolder, {folder, file})
                                         : FindPathIgnoringCase(context_.skinFolder, {folder, subfolder, file});
    if (path.empty()) return nullptr;
    // The cache is keyed by the resolved path and also stores failed loads as null, so each file
    // is read at most once per run and widgets share one image.
    auto cached = bitmaps_.find(path);
    if (cached != bitmaps_.end()) return cached->second;
    auto image = std::make_shared<BmpImage>();
    SkinImage result;
    if (LoadBmpFile(path, image.get()) == BMP_OK) result = std::move(image);
    bitmaps_.emplace(path, result);
    return result;
  }

  // Returns the icon file's bytes when the file is at most kSkinIconMaxBytes and passes
  // IsIconFile; returns null otherwise.
  std::shared_ptr<const std::vector<std::uint8_t>> Icon(const std::string& name) {
    if (context_.skinFolder.empty() || !IsPlainName(name)) return nullptr;
    std::string path = FindPathIgnoringCase(context_.skinFolder, {"Icons", name + ".ico"});
    if (path.empty()) return nullptr;
    bool ok = false;
    std::string bytes = ReadFileLimited(path, kSkinIconMaxBytes, &ok);
    if (!ok || !IsIconFile(bytes)) return nullptr;
    return std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end());
  }

  // For example, (10, 20, 110, 45) gives width 100 and height 25.
  static void SetRect(WidgetDef* w, int left, int top, int right, int bottom) {
    w->rect = SkinRect{left, top, right, bottom};
    w->width = right - left;
    w->height = bottom - top;
  }
  static void PlaceImage(WidgetDef* w, int x, int y, const SkinImage& image) {
    // A missing image gives a zero-size rectangle at x, y.
    SetRect(w, x, y, x + (image ? image->width : 0), y + (image ? image->height : 0));
  }

  // --- attributes ---------------------------------------------------------

  const std::string& TextOf(std::string_view key) {
    // Without a table of its own the process-wide texts are used; the returned reference belongs
    // to that table.
    if (context_.strings == nullptr) return TextByKey(key);
    return TableText(*context_.strings, FindStringKey(*context_.strings, key));
  }
  int TextCodePage() const { return context_.strings != nullptr ? context_.strings->codePage : LanguageCodePage(); }

  // Reads key=value pairs and flags to the end of the line; a word that is
  // neither ends the list without an error.
  void ReadAttributes(Cursor& c, WidgetDef* w, Attributes* a) {
    while (!c.AtEnd()) {
      const std::string_view word = c.Identifier();
      if (word.empty()) return;
      // The position right after the word is kept so that a word without "=" can be re-read as a
      // flag.
      const std::size_t afterWord = c.position();
      c.SkipBlanks();
      if (c.Take('=')) {
        if (!ReadValue(word, c, w, a)) return;
        continue;
      }
      // No "=" followed, so the cursor goes back to just after the word before the word is tried
      // as a flag.
      c.Seek(afterWord);
      if (!ApplyFlag(word, w)) return;
    }
  }

  // Returns false on an unknown key or a malformed value, which ends the attribute list but does
  // not fail the line.
  bool ReadValue(std::string_view key, Cursor& c, WidgetDef* w, Attributes* a) {
    if (EqualIgnoringCase(key, "use") || EqualIgnoringCase(key, "lclick")) {
      a->name = std::string(c.Identifier());
      return !a->name.empty();
    }
    if (EqualIgnoringCase(key, "rclick")) {
      a->rclick = std::string(c.Identifier());
      return !a->rclick.empty();
    }
    if (EqualIgnoringCase(key, "font")) {
      int size = 0;
      SkinFont font;
      if (!c.FontSpec(&font.face, &size, &font.weight, &font.italic)) return false;
      // The size is stored negated, so "Arial", 12 gives height -12.
      font.height = -size;
      font.charset = context_.charset;
      w->font = std::move(font);
      w->hasFont = true;
      return true;
    }
    if (EqualIgnoringCase(key, "color")) {
      int rgb[3];
      if (!c.NumberList(3, rgb)) return false;
      w->color = MakeSkinColor(rgb[0], rgb[1], rgb[2]);
      // Marking colorGiven keeps Place from overwriting this colour with the section default.
      w->hasColor = a->colorGiven = true;
      return true;
    }
    if (EqualIgnoringCase(key, "text")) return c.Quoted(&w->text);
    if (EqualIgnoringCase(key, "string") || EqualIgnoringCase(key, "tooltip")) {
      std::string_view id = c.Identifier();
      if (id.empty()) return false;
      // Widgets hold UTF-8; the string table holds the language's code page.
      (EqualIgnoringCase(key, "string") ? w->text : w->tooltip) = CodePageToUtf8(TextOf(id), TextCodePage());
      return true;
    }
    if (EqualIgnoringCase(key, "bkg")) {
      std::string name;
      if (!c.Quoted(&name)) return false;
      // A missing background bitmap leaves background null with width and height 0.
      w->background = Bitmap("General", {}, name);
      w->backgroundWidth = w->background ? w->background->width : 0;
      w->backgroundHeight = w->background ? w->background->height : 0;
      return true;
    }
    return false;
  }

  bool ApplyFlag(std::string_view word, WidgetDef* w) {
    if (EqualIgnoringCase(word, "editable")) {
      // Clears the read-only bit, so its effect depends on order: "readonly editable" leaves the
      // widget editable, while "editable readonly" leaves it read-only.
      w->flags &= ~static_cast<std::uint32_t>(WF_READONLY);
      return true;
    }
    if (EqualIgnoringCase(word, "hidden")) {
      w->visible = false;
      return true;
    }
    for (const Flag& f : kFlags) {
      if (!EqualIgnoringCase(f.name, word)) continue;
      // A matched right-to-left-only word is still consumed without error when the language is
      // left-to-right; it just sets no bit.
      if (!f.rightToLeftOnly || context_.rightToLeft) w->flags |= f.bit;
      return true;
    }
    return false;
  }

  // --- placing a widget ---------------------------------------------------

  std::uint32_t DefaultColorOf(int section, int control, bool* found) const {
    // Reads a colour that an earlier line placed into a section's default-colour slot, so defaults
    // apply only to widgets that come after them in the script.
    const WidgetDef* d = FindControlWidget(table_, section, control);
    *found = d != nullptr && d->hasColor;
    return *found ? d->color : 0;
  }

  void ApplyDefaultColor(WidgetDef* w) const {
    bool found = false;
    std::uint32_t color = 0;
    // An outlined widget takes the edit section's outline colour whatever its type; other types
    // take their own section's text colour, and unlisted types get none (hasColor false).
    if (w->flags & WF_OUTLINE) {
      color = DefaultColorOf(SECTION_EDIT, EDIT_DEFAULTOUTLINECOLOR, &found);
    } else {
      switch (w->type) {
        case WT_BTN: color = DefaultColorOf(SECTION_BTN, BTN_DEFAULTTEXTCOLOR, &found); break;
        case WT_BMP: color = DefaultColorOf(SECTION_BMP, BMP_DEFAULTTEXTCOLOR, &found); break;
        case WT_TEXT: color = DefaultColorOf(SECTION_TEXT, TEXT_DEFAULTTEXTCOLOR, &found); break;
        case WT_EDIT: color = DefaultColorOf(SECTION_EDIT, EDIT_TEXTCOLOR, &found); break;
        case WT_LISTBOX: color = DefaultColorOf(SECTION_LISTBOX, LISTBOX_TEXTCOLOR, &found); break;
        case WT_DROPLIST: color = DefaultColorOf(SECTION_DROPLIST, DROPLIST_TEXTCOLOR, &found); break;
        case WT_DROPTREE: color = DefaultColorOf(SECTION_DROPTREE, DROPTREE_TEXTCOLOR, &found); break;
        default: break;
      }
    }
    w->color = color;
    w->hasColor = found;
  }

  // Puts the widget into its control's slot, or appends it as unnamed
  // decoration. Outside a section a widget has no place and is dropped.
  bool Place(WidgetDef w, const Attributes& a) {
    if (section_ < 0) return true;
    // The default colour is applied before the right-to-left flag and the slot lookup, so it is
    // decided from the widget's own flags and type.
    if (!a.colorGiven) ApplyDefaultColor(&w);
    if (sectionRtl_) w.flags |= WF_RTL;
    // An rclick name not found in the section gives rclickId 0.
    if (!a.rclick.empty()) w.rclickId = std::max(0, FindControlByName(section_, a.rclick));
    const int control = FindControlByName(section_, a.name);
    if (control >= 0) {
      w.name = std::string(ControlName(section_, control));
      // A later line for the same control replaces the earlier widget in its slot.
      table_.defs[table_.sectionStart[section_] + control] = std::move(w);
      return true;
    }
    // Room for this widget and the section's end marker.
    if (table_.fill + 2 > kWidgetTableSize) return false;
    // The end marker written by CloseSection follows these appended widgets.
    w.flags |= WF_UNNAMED;
    table_.defs[table_.fill++] = std::move(w);
    return true;
  }

  // Attributes are read after the widget's own arguments, so they can override what the keyword
  // set.
  bool PlaceWithAttributes(Cursor& c, WidgetDef w) {
    Attributes a;
    ReadAttributes(c, &w, &a);
    return Place(std::move(w), a);
  }

  // --- keywords -----------------------------------------------------------

  bool Body(Cursor& c) {
    std::string name;
    if (!c.Quoted(&name)) return false;
    WidgetDef w;
    w.type = WT_BKGND;
    w.faces[FACE_NORMAL] = Bitmap("Frame", {}, name);
    PlaceImage(&w, 0, 0, w.faces[FACE_NORMAL]);
    Attributes a;
    // The background always goes into the BODY control, and the rest of the line is not read.
    a.name = "BODY";
    return Place(std::move(w), a);
  }

  bool Button(Cursor& c) {
    std::string name;
    int xy[2];
    if (!c.Quoted(&name) || !c.NumberList(2, xy)) return false;
    WidgetDef w;
    w.type = WT_BTN;
    SkinImage normal = Bitmap("Normal", {}, name);
    SkinImage lit = Bitmap("Lit", {}, name);
    SkinImage pressed = Bitmap("Pressed", {}, name);
    SkinImage checked = Bitmap("Checked", {}, name);
    SkinImage disabled = Bitmap("Disabled", {}, name);
    w.faces[FACE_NORMAL] = normal;
    // Missing faces fall back along a chain. For example, with only Normal and Pressed present,
    // lit and disabled use normal, and checked uses pressed.
    w.faces[FACE_LIT] = lit ? lit : normal;
    w.faces[FACE_PRESSED] = pressed ? pressed : w.faces[FACE_LIT];
    w.faces[FACE_CHECKED] = checked ? checked : pressed ? pressed : normal;
    w.faces[FACE_DISABLED] = disabled ? disabled : normal;
    // The rectangle comes from the normal face alone; with no normal bitmap it has zero size.
    PlaceImage(&w, xy[0], xy[1], normal);
    return PlaceWithAttributes(c, std::move(w));
  }

  // Reads left, top, right and bottom, as in (0,0,200,20), then the attributes.
  bool RectOf(Cursor& c, int type, std::uint32_t flags = 0) {
    int r[4];
    if (!c.NumberList(4, r)) return false;
    WidgetDef w;
    w.type = type;
    w.flags = flags;
    SetRect(&w, r[0], r[1], r[2], r[3]);
    return PlaceWithAttributes(c, std::move(w));
  }

  bool ColoredRect(Cursor& c, int type) {
    int r[4];
    int rgb[3];
    if (!c.NumberList(4, r) || !c.NumberList(3, rgb)) return false;
    WidgetDef w;
    w.type = type;
    SetRect(&w, r[0], r[1], r[2], r[3]);
    w.color = MakeSkinColor(rgb[0], rgb[1], rgb[2]);
    w.hasColor = true;
    Attributes a;
    ReadAttributes(c, &w, &a);
    // Set after the attributes are read, so the fill or outline colour is never replaced by a
    // section default, even when no color= attribute appears.
    a.colorGiven = true;
    return Place(std::move(w), a);
  }

  bool PlainBitmap(Cursor& c) {
    std::string name;
    int xy[2];
    if (!c.Quoted(&name) || !c.NumberList(2, xy)) return false;
    WidgetDef w;
    w.type = WT_BMP;
    w.faces[FACE_NORMAL] = Bitmap("General", {}, name);
    PlaceImage(&w, xy[0], xy[1], w.faces[FACE_NORMAL]);
    return PlaceWithAttributes(c, std::move(w));
  }

  bool FramePiece(Cursor& c) {
    std::string name;
    if (!c.Quoted(&name)) return false;
    WidgetDef w;
    w.type = WT_FRAME;
    w.faces[FACE_NORMAL] = Bitmap("Frame", {}, name);
    PlaceImage(&w, 0, 0, w.faces[FACE_NORMAL]);
    return PlaceWithAttributes(c, std::move(w));
  }

  bool TitlePiece(Cursor& c) {
    std::string name;
    int xy[2];
    if (!c.Quoted(&name) || !c.NumberList(2, xy)) return false;
    WidgetDef w;
    w.type = WT_FRAMEBMP;
    SkinImage active = Bitmap("Frame", "Active", name);
    SkinImage inactive = Bitmap("Frame", "Inactive", name);
    w.faces[FACE_ACTIVE] = active;
    // A missing inactive face reuses the active one; the position and size come from the active
    // face.
    w.faces[FACE_INACTIVE] = inactive ? inactive : active;
    PlaceImage(&w, xy[0], xy[1], active);
    return PlaceWithAttributes(c, std::move(w));
  }

  // The colour is positional and required; colorGiven is forced true after the attributes so the
  // default lookup never replaces it.
  bool Color(Cursor& c) {
    int rgb[3];
    if (!c.NumberList(3, rgb)) return false;
    WidgetDef w;
    w.type = WT_COLOR;
    w.color = MakeSkinColor(rgb[0], rgb[1], rgb[2]);
    w.hasColor = true;
    Attributes a;
    ReadAttributes(c, &w, &a);
    a.colorGiven = true;
    return Place(std::move(w), a);
  }

  bool Font(Cursor& c) {
    WidgetDef w;
    w.type = WT_FONT;
    int size = 0;
    // Takes the same face and size form as the font= attribute, with the height stored negated.
    if (!c.FontSpec(&w.font.face, &size, &w.font.weight, &w.font.italic)) return false;
    w.font.height = -size;
    w.font.charset = context_.charset;
    w.hasFont = true;
    return PlaceWithAttributes(c, std::move(w));
  }

  bool Bar(Cursor& c, int type) {
    std::string name;
    int r[4];
    if (!c.Quoted(&name) || !c.NumberList(4, r)) return false;
    WidgetDef w;
    w.type = type;
    w.faces[FACE_NORMAL] = Bitmap("General", {}, name);
    // The bitmap is only attached; the rectangle comes from the four numbers, not from the image
    // size.
    SetRect(&w, r[0], r[1], r[2], r[3]);
    return PlaceWithAttributes(c, std::move(w));
  }

  bool IconLine(Cursor& c) {
    std::string name;
    if (!c.Quoted(&name)) return false;
    WidgetDef w;
    w.type = WT_ICON;
    // A failed icon leaves icon null and the widget is still placed; no rectangle is set.
    w.icon = Icon(name);
    return PlaceWithAttributes(c, std::move(w));
  }

  bool Rect(Cursor& c) { return RectOf(c, WT_RECT); }
  bool Scroller(Cursor& c) { return RectOf(c, WT_VSCROLLER); }
  bool Scroller2(Cursor& c) { return RectOf(c, WT_VSCROLLER, WF_SCROLLER2); }
  bool FillRect(Cursor& c) { return ColoredRect(c, WT_FILLRECT); }
  bool Outline(Cursor& c) { return ColoredRect(c, WT_OUTLINE); }
  bool Edit(Cursor& c) { return RectOf(c, WT_EDIT); }
  bool DropList(Cursor& c) { return RectOf(c, WT_DROPLIST); }
  bool DropTree(Cursor& c) { return RectOf(c, WT_DROPTREE); }
  bool Text(Cursor& c) { return RectOf(c, WT_TEXT); }
  bool ListBox(Cursor& c) { return RectOf(c, WT_LISTBOX); }
  bool VBar(Cursor& c) { return Bar(c, WT_VBAR); }
  bool HBar(Cursor& c) { return Bar(c, WT_HBAR); }

  const SkinScriptContext& context_;
  WidgetTable& table_;
  // -1 while no section is open; widgets placed then are dropped.
  int section_ = -1;
  bool sectionRtl_ = false;
  // Resolved path to loaded image, or to null for a failed load, for the lifetime of one run.
  std::unordered_map<std::string, SkinImage> bitmaps_;
};

// Holds 23 entries, matching the declared size; WND and WIDGET both open a section.
const ScriptRunner::Keyword ScriptRunner::kKeywords[] = {
    {"WND", &ScriptRunner::Section},          {"WIDGET", &ScriptRunner::Section},
    {"BKGND", &ScriptRunner::Body},           {"BTN", &ScriptRunner::Button},
    {"RECT", &ScriptRunner::Rect},            {"BMP", &ScriptRunner::PlainBitmap},
    {"FRAME", &ScriptRunner::FramePiece},     {"COLOR", &ScriptRunner::Color},
    {"FONT", &ScriptRunner::Font},            {"VSCROLLER", &ScriptRunner::Scroller},
    {"FILLRECT", &ScriptRunner::FillRect},    {"OUTLINE", &ScriptRunner::Outline},
    {"EDIT", &ScriptRunner::Edit},            {"VBAR", &ScriptRunner::VBar},
    {"DROPLIST", &ScriptRunner::DropList},    {"TEXT", &ScriptRunner::Text},
    {"ICON", &ScriptRunner::IconLine},        {"LISTBOX", &ScriptRunner::ListBox},
    {"VSCROLLER2", &ScriptRunner::Scroller2}, {"HBAR", &ScriptRunner::HBar},
    {"RTL", &ScriptRunner::RightToLeft},      {"DROPTREE", &ScriptRunner::DropTree},
    {"FRAMEBMP", &ScriptRunner::TitlePiece},
};

// The line without its line end, cut at its first ";".
std::string_view CutAtComment(std::string_view piece) {
  // For example, "BTN \"ok\" (4,4) ; close" becomes "BTN \"ok\" (4,4) ".
  std::size_t semicolon = piece.find(';');
  if (semicolon != std::string_view::npos) piece = piece.substr(0, semicolon);
  return piece;
}

SkinErrorReporter& Reporter() {
  // A function-local static, so the reporter exists on first use and SetSkinErrorReporter can
  // replace it before or after any parse.
  static SkinErrorReporter reporter = [](const std::string& title, const std::string& message) {
    std::cerr << title << ": " << message << "\n";
  };
  return reporter;
}

}  // namespace

std::string SkinScriptErrorMessage(int line, std::string_view lineText) {
  return "Error in line " + std::to_string(line) + " of the skin script:\n" + std::string(lineText);
}

// Lines are counted from 1; a script ending in "\n" gets no extra empty line, since pos then
// equals the size and the loop stops.
int RunSkinScript(std::string_view script, const SkinScriptContext& context, WidgetTable* table,
                  SkinScriptError* error) {
  ScriptRunner runner(context, table);
  int lineNumber = 0;
  std::size_t pos = 0;
  while (pos < script.size()) {
    std::size_t end = script.find('\n', pos);
    if (end == std::string_view::npos) end = script.size();
    std::string_view line = script.substr(pos, end - pos);
    pos = end + 1;
    ++lineNumber;
    // Strips one carriage return so CRLF scripts read like LF scripts.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A long line is read in pieces; each piece runs as a line of its own
    // under the same line number.
    do {
      // For example, a 650-character line runs as pieces of 299, 299 and 52 characters; each piece
      // is cut at its own first ";". An empty line still runs once as an empty piece.
      std::string_view piece = line.substr(0, std::min<std::size_t>(line.size(), kSkinLineMax));
      line.remove_prefix(piece.size());
      std::string_view cut = CutAtComment(piece);
      if (!runner.RunLine(cut)) {
        // The open section is closed so that the partial table still ends with a marker.
        runner.Finish();
        if (error != nullptr) {
          error->line = lineNumber;
          error->lineText = std::string(cut);
          error->message = SkinScriptErrorMessage(lineNumber, cut);
        }
        // The error is reported with the line number and text of the piece that failed, and no
        // later lines run.
        return -2;
      }
    } while (!line.empty());
  }
  runner.Finish();
  return 0;
}

void SetSkinErrorReporter(SkinErrorReporter reporter) { Reporter() = std::move(reporter); }

int ParseSkinScript(const std::string& path) {
  bool ok = false;
  std::string script = ReadFileLimited(path, kSkinScriptMaxBytes, &ok);
  if (!ok) return -1;
  SkinScriptContext context;
  // Bitmaps and icons are looked up beside the script file.
  context.skinFolder = fs::path(path).parent_path().string();
  context.rightToLeft = RightToLeftMode();
  context.charset = LanguageCharset();
  WidgetTable table;
  SkinScriptError error;
  const int rc = RunSkinScript(script, context, &table, &error);
  // The table is installed even after a script error, holding every line that ran before the
  // failure.
  InstallWidgetTable(std::move(table));
  // An empty reporter suppresses the report; rc here can only be -2, which always comes with a
  // filled message.
  if (rc != 0 && Reporter()) Reporter()(kSkinErrorTitle, error.message);
  return rc;
}

std::string FindPathIgnoringCase(const std::string& folder, std::initializer_list<std::string_view> parts) {
  fs::path current(folder);
  std::error_code ec;
  for (std::string_view part : parts) {
    fs::path exact = current / fs::path(std::string(part));
    // Exact matches are checked first with symlink_status, so a symbolic link counts as present
    // without being followed.
    if (fs::exists(fs::symlink_status(exact, ec))) {
      current = exact;
      continue;
    }
    bool found = false;
    // Otherwise the first directory entry whose name matches with case ignored is taken; the order
    // depends on the directory iteration, and an unreadable directory finds nothing.
    for (fs::directory_iterator it(current, ec), end; !ec && it != end; it.increment(ec)) {
      if (EqualIgnoringCase(it->path().filename().string(), part)) {
        current = it->path();
        found = true;
        break;
      }
    }
    if (!found) return {};
  }
  auto status = fs::symlink_status(current, ec);
  // The final status is taken without following links, so a path that ends at a symbolic link
  // gives an empty result.
  if (ec || !(fs::is_regular_file(status) || fs::is_directory(status))) return {};
  return current.string();
}
