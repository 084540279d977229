/*
 * Runs the about box as a skinned page. On initialisation the procedure writes the version line.
 * OK, close, cancel and closing the window all end the dialog with 0. The two link widgets open
 * their own text as an address, after AboutLinkAddress decides whether that text needs a mail
 * prefix.
 */
#include "app/windows/about_window.h"

#include "app/windows/event_texts.h"
#include "app/windows/preferences_window_controls.h"
#include "app/windows/program_version.h"
#include "skin/code_page.h"
#include "skin/string_table.h"
#include "skin/toolkit/dialogs.h"
#include "skin/widget_names.h"

namespace {

class AboutBox final : private SkinProcedure {
 public:
  int Run(QWidget* parent) { return page::RunPage(parent, SECTION_ABOUT, "Kor-vo", this); }

 private:
  int OnInitDialog(SkinWindow& window, std::intptr_t) override {
    w_ = &window;
    // The line reads "Kor-vo ", then the version text, a hyphen and the build text.
    const std::string version = "Kor-vo " + ProgramVersionText() + "-" + ProgramBuildText();
    SetWidgetText(w_, ABOUT_VERSION, version.c_str());
    return 1;
  }

  int OnCommand(SkinWindow&, int id, int, QWidget*) override {
    switch (id) {
      case ABOUT_OK:
      case ABOUT_CLOSE:
      case ABOUT_CANCEL:
        EndSkinnedDialog(w_, 0);
        return 1;
      case ABOUT_KORVOURL:
      case ABOUT_CONTACTMAIL:
        OpenLink(id);
        return 1;
      default:
        return 0;
    }
  }

  int OnClose(SkinWindow&) override {
    EndSkinnedDialog(w_, 0);
    return 1;
  }

  // The link's whole text is the address; a failed open is silent.
  void OpenLink(int id) {
    const SkinWidgets& widgets = w_->Widgets();
    // The command id indexes the widget list directly, so an id past its end opens nothing.
    if (id >= static_cast<int>(widgets.size())) return;
    // The widget text is in the language's code page and is converted to UTF-8 before the address
    // is formed.
    OpenAddress(AboutLinkAddress(CodePageToUtf8(widgets[id].text, LanguageCodePage())));
  }

  SkinWindow* w_ = nullptr;
};

}  // namespace

std::string AboutLinkAddress(const std::string& linkText) {
  // A text containing '@' and no ':' is treated as a bare mail address. Text that already has a
  // scheme, such as "mailto:" or "https:", passes through unchanged.
  if (linkText.find('@') != std::string::npos && linkText.find(':') == std::string::npos) {
    return "mailto:" + linkText;
  }
  return linkText;
}

int RunAboutBox(QWidget* parent) {
  AboutBox box;
  return box.Run(parent);
}
