// Shows any section of a skin as a skinned window, so a person can look at
// every window of a skin and tests can take screenshots of them.
//
//   korvo-skin-viewer [--skin PATH] [--section NAME] [--screenshot OUT.png] [--list]

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <string>

#include "skin/skin_package.h"
#include "skin/toolkit/dialogs.h"
#include "skin/toolkit/skin_window.h"
#include "skin/widget_def.h"

namespace {

// By default the viewer uses the built-in default skin and the main window section, with no
// screenshot and no listing.
struct Options {
  std::string skin = KORVO_DEFAULT_SKIN;
  std::string section = "MAIN";
  std::string screenshot;
  bool list = false;
};

int Usage() {
  std::fprintf(stderr, "usage: korvo-skin-viewer [--skin PATH] [--section NAME] [--screenshot OUT.png] [--list]\n");
  // Exit status 2 marks bad arguments, as distinct from the 1 returned when loading or saving
  // fails.
  return 2;
}

bool ParseOptions(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    // An option that needs a value but comes last, or any unknown argument, fails the parse. A
    // repeated option keeps its last value.
    if (a == "--skin" && hasValue) {
      o->skin = argv[++i];
    } else if (a == "--section" && hasValue) {
      o->section = argv[++i];
    } else if (a == "--screenshot" && hasValue) {
      o->screenshot = argv[++i];
    } else if (a == "--list") {
      o->list = true;
    } else {
      return false;
    }
  }
  return true;
}

// Ends dialogs on their close, cancel and OK buttons (ids 1 to 3 in every
// dialog section), so each window can be looked at and closed.
class ViewerProcedure : public SkinProcedure {
 public:
  int OnCommand(SkinWindow& window, int id, int, QWidget*) override {
    // Each command id is printed and flushed at once, so a process reading the output sees the
    // commands in order.
    std::printf("command %d\n", id);
    std::fflush(stdout);
    // The main window sections stay open; in dialogs, ids 1 to 3 end the dialog with that id.
    if (window.Section() != SECTION_MAIN && window.Section() != SECTION_CLOSEDMAIN && id >= 1 && id <= 3) {
      EndSkinnedDialog(&window, id);
    }
    return 1;
  }
};

int SaveShot(QWidget* window, const std::string& path) {
  // grab() renders the widget as it is shown. The 0 or 1 result becomes the program's exit status.
  const bool ok = window->grab().save(QString::fromStdString(path), "PNG");
  if (!ok) std::fprintf(stderr, "cannot write %s\n", path.c_str());
  return ok ? 0 : 1;
}

void ListSections() {
  // Sections below kDefaultsSectionCount are skipped, and so are sections with no widgets.
  for (int s = kDefaultsSectionCount; s < SECTION_COUNT; ++s) {
    // FRAME and DIALOGBOX give pieces and colours, not windows.
    if (s == SECTION_FRAME || s == SECTION_DIALOGBOX) continue;
    if (!SectionWidgetSpan(s).empty()) std::printf("%s\n", std::string(SectionName(s)).c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  // QApplication is built first because it removes the arguments Qt itself knows, so ParseOptions
  // sees only the viewer's own.
  QApplication app(argc, argv);
  Options options;
  if (!ParseOptions(argc, argv, &options)) return Usage();

  SkinLoadRequest request;
  request.programDir = ".";
  request.skin = "Default";
  request.language = "English";
  // The skin name and the language are fixed; only the package path comes from the command line.
  request.package = options.skin;
  if (LoadSkin(request) != 0) {
    std::fprintf(stderr, "cannot load skin %s\n", options.skin.c_str());
    return 1;
  }
  if (options.list) {
    ListSections();
    return 0;
  }
  const int section = FindSectionByName(options.section);
  // Section numbers below kDefaultsSectionCount, and FRAME and DIALOGBOX, are not windows and are
  // rejected.
  if (section < kDefaultsSectionCount || section == SECTION_FRAME || section == SECTION_DIALOGBOX) {
    std::fprintf(stderr, "no window section %s\n", options.section.c_str());
    return 1;
  }

  ViewerProcedure procedure;
  int status = 0;
  if (!options.screenshot.empty()) {
    // For dialogs, the hook waits 50 ms after a window is shown so it gets painted. It then saves
    // the window and ends the dialog with id 0. status is captured by reference and becomes the
    // exit code.
    SetDialogShownHook([&](SkinWindow* window) {
      QTimer::singleShot(50, window, [&, window] {
        status = SaveShot(window, options.screenshot);
        EndSkinnedDialog(window, 0);
      });
    });
  }

  if (section == SECTION_POPUP) {
    // The second line of the text is a web address, so the box is shown with its link line.
    SkinMessageBox(nullptr, "This is the skin's message box.\nhttps://example.org/korvo", "", kMessageYesNoCancel);
    return status;
  }
  if (section == SECTION_MAIN || section == SECTION_CLOSEDMAIN) {
    SkinWindow window(section, SkinWindowKind::kBorderless, &procedure);
    window.setWindowTitle(QStringLiteral("Korvo"));
    const SkinWidgets& w = window.Widgets();
    // The window's outline follows the background bitmap when the first widget is a background
    // with a face.
    if (!w.empty() && w[0].type == WT_BKGND && w[0].faces[0]) ShapeWindow(&window, *w[0].faces[0]);
    window.CreateChildControls();
    window.show();
    SetMainSkinWindow(&window);
    if (!options.screenshot.empty()) {
      // The screenshot waits 50 ms for the first paint, then quits the event loop, which ends the
      // program with the save status.
      QTimer::singleShot(50, &window, [&] {
        status = SaveShot(&window, options.screenshot);
        app.quit();
      });
    }
    app.exec();
    return status;
  }
  const std::string title(SectionName(section));
  // Every other window section runs as a dialog titled with its section name; ViewerProcedure lets
  // the dialog's buttons close it.
  RunSkinnedDialog(nullptr, section, title, &procedure, 0, 0);
  return status;
}
