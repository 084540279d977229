#pragma once
// Window sections of the skin script and the ids of their named controls,
// all made from skin/widget_names.def.
//
// Sections: SECTION_TEXT, SECTION_EDIT, ..., SECTION_UPDATE, then
// SECTION_COUNT. The first kDefaultsSectionCount sections hold no windows:
// they give the default colours and fonts of the widget classes.
//
// Controls: one unscoped enum per section, so that every control is an int
// constant named SECTION_CONTROL (MAIN_SEND, ADDRBOOK_LIST, PREFS_RINGTONE)
// whose value is its id within its section; <SECTION>_CONTROL_COUNT follows
// the last control of each section.

#include <string_view>

enum SkinSection : int {
#define KORVO_SECTION(s) SECTION_##s,
#define KORVO_CONTROL(s, c)
#define KORVO_UNUSED_CONTROL(s, n)
#define KORVO_SECTION_END(s)
#include "skin/widget_names.def"
#undef KORVO_SECTION
#undef KORVO_CONTROL
#undef KORVO_UNUSED_CONTROL
#undef KORVO_SECTION_END
  SECTION_COUNT
};

#define KORVO_SECTION(s) enum s##_Control : int {
#define KORVO_CONTROL(s, c) s##_##c,
#define KORVO_UNUSED_CONTROL(s, n) s##_UNUSED_##n,
#define KORVO_SECTION_END(s) s##_CONTROL_COUNT };
#include "skin/widget_names.def"
#undef KORVO_SECTION
#undef KORVO_CONTROL
#undef KORVO_UNUSED_CONTROL
#undef KORVO_SECTION_END

// Sections TEXT to TOOLTIP: class defaults, no windows.
inline constexpr int kDefaultsSectionCount = SECTION_MAIN;

// Number of controls of a section (0 for a number that is no section).
int SectionControlCount(int section);
// The section's name as the script writes it ("ADDRBOOK"); empty for a
// number that is no section.
std::string_view SectionName(int section);
// A control's name without the section prefix ("LIST"); empty for an id
// outside the section and for a position no window uses.
std::string_view ControlName(int section, int control);
// The section whose name this is, ignoring case; -1 when there is none.
int FindSectionByName(std::string_view name);
// The id of the named control (without the section prefix), ignoring case;
// -1 when the section has no such control.
int FindControlByName(int section, std::string_view name);
