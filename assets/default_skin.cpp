/*
 * Builds the default skin in memory. The layout from DefaultSkinLayout is first checked against
 * the client's table of sections and controls. Each section's lines are then painted into BMP and
 * ICO files, keyed by their path inside the skin archive. The MAIN body is kept to compose a
 * preview with its normal button faces. Skin.txt, one entry per folder and the files go into
 * English.zip, which is packed with the language file and the startup logo. Within a section the
 * order of lines matters: a BTN line crops its base from the body painted by an earlier BKGND
 * line.
 */
#include "assets/default_skin.h"

#include <QPainter>
#include <map>
#include <set>
#include <string_view>

#include "assets/image_files.h"
#include "assets/skin_art.h"
#include "assets/skin_layout.h"
#include "skin/widget_names.h"
#include "assets/zip_writer.h"

namespace {

using Files = std::map<std::string, std::vector<uint8_t>>;

// Linear search; the first section with the name wins, and null means the layout lacks it.
const LayoutSection* FindSection(const std::vector<LayoutSection>& layout, std::string_view name) {
  for (const LayoutSection& section : layout)
    if (section.name == name) return &section;
  return nullptr;
}

// Matches on the control name only, whatever the keyword of the line.
bool Defines(const LayoutSection& section, std::string_view control) {
  for (const LayoutLine& line : section.lines)
    if (line.control == control) return true;
  return false;
}

// Every section the client opens must be in the skin: all controls of the
// sections the default skin covers fully, size and close of the others.
int CheckCoverage(const std::vector<LayoutSection>& layout, std::string* error) {
  // Stops at the first missing section or control, naming it as SECTION_CONTROL in *error.
  for (int id = 0; id < SECTION_COUNT; ++id) {
    const std::string_view sectionName = SectionName(id);
    const LayoutSection* section = FindSection(layout, sectionName);
    for (int control = 0; control < SectionControlCount(id); ++control) {
      const std::string_view controlName = ControlName(id, control);
      // Because unnamed positions are skipped, a section whose controls are all unnamed is never
      // required.
      if (controlName.empty()) continue;  // a position no window uses
      const std::string full = std::string(sectionName) + "_" + std::string(controlName);
      if (section == nullptr) {
        *error = "the default skin has no section for " + full;
        return -1;
      }
      // SIZE and CLOSE are required in every section; all other controls only in the sections
      // DefinesEveryControl lists.
      const bool needed =
          DefinesEveryControl(std::string(sectionName)) || controlName == "SIZE" || controlName == "CLOSE";
      if (needed && !Defines(*section, controlName)) {
        *error = "the default skin does not define " + full;
        return -1;
      }
    }
  }
  return 0;
}

// Normal, lit and pressed faces are painted for every button. The checked face is painted only for
// checkbox or radio attributes and the three named toggle pictures. The disabled face is painted
// only for pictures starting with btn_ or fn_, so fn_handsfree gets all five.
bool WantsFace(const LayoutLine& line, Face face) {
  switch (face) {
    case Face::kNormal:
    case Face::kLit:
    case Face::kPressed:
      return true;
    case Face::kChecked:
      return line.attrs.find("checkbox") != std::string::npos || line.attrs.find("radio") != std::string::npos ||
             line.picture == "fn_handsfree" ||
             line.picture == "call_conf" || line.picture == "call_hold";
    case Face::kDisabled:
      return line.picture.rfind("btn_", 0) == 0 || line.picture.rfind("fn_", 0) == 0;
  }
  return false;
}

// The return after the switch is reached only for a value outside the enum.
const char* FaceFolder(Face face) {
  switch (face) {
    case Face::kNormal: return "Normal";
    case Face::kLit: return "Lit";
    case Face::kPressed: return "Pressed";
    case Face::kChecked: return "Checked";
    case Face::kDisabled: return "Disabled";
  }
  return "Normal";
}

void AddBmp(Files* files, const std::string& path, const QImage& image) { (*files)[path] = EncodeBmp24(image); }

// body is both output and input: BKGND replaces it, and later BTN lines in the same section crop
// from it.
void PaintSection(const LayoutSection& section, Files* files, QImage* body) {
  for (const LayoutLine& line : section.lines) {
    const std::string& k = line.keyword;
    const std::string& pic = line.picture;
    if (k == "BKGND") {
      *body = section.name == "MAIN" ? PaintMainBody(section) : PaintClosedBody(section);
      AddBmp(files, "Frame/" + pic + ".bmp", *body);
    } else if (k == "BTN") {
      QImage base;
      if (!body->isNull()) {
        // The base is the body's pixels under the button (origin a, b, size c by d), so each face
        // is painted over the same background it covers.
        base = body->copy(line.a, line.b, line.c, line.d);
      } else {
        // With no body painted yet, the base is a plain button-sized fill of the framed window
        // background.
        base = QImage(line.c, line.d, QImage::Format_RGB32);
        base.fill(FramedWindowBackground());
      }
      for (Face face : {Face::kNormal, Face::kLit, Face::kPressed, Face::kChecked, Face::kDisabled}) {
        if (!WantsFace(line, face)) continue;
        AddBmp(files, std::string(FaceFolder(face)) + "/" + pic + ".bmp", PaintButtonFace(pic, face, base));
      }
    } else if (k == "BMP" || k == "FRAME") {
      AddBmp(files, std::string(k == "BMP" ? "General/" : "Frame/") + pic + ".bmp", PaintPicture(pic, line.c, line.d));
    } else if (k == "VBAR" || k == "HBAR") {
      // Bars are always painted 4 by 120, whatever the line's size.
      AddBmp(files, "General/" + pic + ".bmp", PaintPicture(pic, 4, 120));
    } else if (k == "FRAMEBMP") {
      // Both states use the same size, one picture in each folder.
      AddBmp(files, "Frame/Active/" + pic + ".bmp", PaintPicture(pic, line.c, line.d, true));
      AddBmp(files, "Frame/Inactive/" + pic + ".bmp", PaintPicture(pic, line.c, line.d, false));
    } else if (k == "ICON") {
      (*files)["Icons/" + pic + ".ico"] = EncodeIco32(PaintIcon(pic));
    }
  }
}

// The body as the main window shows it at rest: its buttons' normal faces
// composed in (except conference and hold), white made transparent.
QImage ComposePreview(const LayoutSection& main, const QImage& body, const Files& files) {
  // RGB32 so faces are drawn onto an opaque copy, leaving body untouched for the mask below.
  QImage composed = body.convertToFormat(QImage::Format_RGB32);
  QPainter p(&composed);
  for (const LayoutLine& line : main.lines) {
    if (line.keyword != "BTN" || line.control == "CONFALL" || line.control == "HOLDALL") continue;
    // Faces are decoded from the BMP bytes just encoded, so the preview shows what the skin holds;
    // a button without a normal face is left out.
    auto it = files.find("Normal/" + line.picture + ".bmp");
    if (it == files.end()) continue;
    QImage face;
    face.loadFromData(it->second.data(), static_cast<int>(it->second.size()), "BMP");
    p.drawImage(line.a, line.b, face);
  }
  p.end();
  // The window's region comes from the body alone.
  QImage preview = composed.convertToFormat(QImage::Format_ARGB32);
  // Transparency comes from the bare body, not the composed image, so white inside a button face
  // stays opaque. A body pixel whose low 24 bits are all set becomes fully transparent.
  for (int y = 0; y < preview.height(); ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(preview.scanLine(y));
    for (int x = 0; x < preview.width(); ++x)
      if ((body.pixel(x, y) & 0xFFFFFFu) == 0xFFFFFFu) row[x] = 0;
  }
  return preview;
}

}  // namespace

// Sections outside this set are checked only for SIZE and CLOSE.
bool DefinesEveryControl(const std::string& section) {
  static const std::set<std::string> full = {"TEXT",  "EDIT",  "VSCROLLER", "VSCROLLER2", "DROPLIST",   "DROPTREE",
                                             "BTN",   "BMP",   "LISTBOX",   "TOOLTIP",    "MAIN",       "CLOSEDMAIN",
                                             "POPUP", "FRAME", "DIALOGBOX", "LOGON",      "ABOUT",
                                             "WORLDTIME", "DEBUG", "QUALITY", "ADDRBOOK", "AB", "LOGVIEW", "UPDATE"};
  return full.count(section) != 0;
}

int BuildDefaultSkin(const std::vector<uint8_t>& languageFile, DefaultSkin* skin, std::string* error) {
  std::vector<LayoutSection> layout = DefaultSkinLayout();
  // The check runs before anything is painted, and *error is already set on failure.
  if (CheckCoverage(layout, error) < 0) return -1;

  Files files;
  QImage mainBody;
  for (const LayoutSection& section : layout) {
    // A fresh, null body per section, so no BTN can crop from another section's body.
    QImage body;
    PaintSection(section, &files, &body);
    if (section.name == "MAIN") mainBody = body;
  }
  skin->script = WriteSkinScript(layout);
  skin->mainPreview = ComposePreview(*FindSection(layout, "MAIN"), mainBody, files);

  std::vector<ZipMember> skinMembers;
  skinMembers.push_back({"Skin.txt", std::vector<uint8_t>(skin->script.begin(), skin->script.end())});
  std::set<std::string> folders;
  for (const auto& [path, bytes] : files) {
    // Each slash marks a folder: Frame/Active/x.bmp adds Frame/ and Frame/Active/, and the set
    // drops duplicates.
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
      folders.insert(path.substr(0, slash + 1));
  }
  // Folder entries come before files, each in sorted key order, so member order is the same on
  // every build.
  for (const std::string& folder : folders) skinMembers.push_back({folder, {}});
  for (const auto& [path, bytes] : files) skinMembers.push_back({path, bytes});

  std::vector<uint8_t> englishZip;
  if (BuildZip(skinMembers, &englishZip, error) < 0) return -1;
  std::vector<ZipMember> package = {{"English.zip", std::move(englishZip)},
                                    {"English.lng", languageFile},
                                    {"English.lgo", EncodeBmp24(PaintStartupLogo())}};
  // The outer package holds exactly three members: the English skin archive, the language file and
  // the logo.
  return BuildZip(package, &skin->package, error);
}
