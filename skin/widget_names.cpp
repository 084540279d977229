/*
 * Expands widget_names.def into section names, control counts and control names, and answers name
 * and id lookups from them. The control names of all sections sit in one flat array, found through
 * per-section offsets.
 */
#include "skin/widget_names.h"

#include <array>

#include "skin/ascii_case.h"

namespace {

constexpr std::string_view kSectionNames[] = {
#define KORVO_SECTION(s) #s,
#define KORVO_CONTROL(s, c)
#define KORVO_UNUSED_CONTROL(s, n)
#define KORVO_SECTION_END(s)
#include "skin/widget_names.def"
#undef KORVO_SECTION
#undef KORVO_CONTROL
#undef KORVO_UNUSED_CONTROL
#undef KORVO_SECTION_END
};
// Checks that the name list has one entry per section of the enum built from the same file.
static_assert(std::size(kSectionNames) == SECTION_COUNT);

constexpr int kControlCounts[] = {
#define KORVO_SECTION(s)
#define KORVO_CONTROL(s, c)
#define KORVO_UNUSED_CONTROL(s, n)
#define KORVO_SECTION_END(s) s##_CONTROL_COUNT,
#include "skin/widget_names.def"
#undef KORVO_SECTION
#undef KORVO_CONTROL
#undef KORVO_UNUSED_CONTROL
#undef KORVO_SECTION_END
};

// Every control name of every section, section after section; an unused
// position has an empty name.
constexpr std::string_view kControlNames[] = {
#define KORVO_SECTION(s)
#define KORVO_CONTROL(s, c) #c,
#define KORVO_UNUSED_CONTROL(s, n) "",
#define KORVO_SECTION_END(s)
#include "skin/widget_names.def"
#undef KORVO_SECTION
#undef KORVO_CONTROL
#undef KORVO_UNUSED_CONTROL
#undef KORVO_SECTION_END
};

constexpr std::array<int, SECTION_COUNT + 1> SectionOffsets() {
  std::array<int, SECTION_COUNT + 1> offsets{};
  // Prefix sums of the counts: with counts 3 and 5 the offsets are 0, 3 and 8, so control 2 of
  // section 1 is name 5.
  for (int i = 0; i < SECTION_COUNT; ++i) offsets[i + 1] = offsets[i] + kControlCounts[i];
  return offsets;
}
constexpr std::array<int, SECTION_COUNT + 1> kSectionOffsets = SectionOffsets();
// Fails the build when the control counts and the control names disagree.
static_assert(kSectionOffsets[SECTION_COUNT] == static_cast<int>(std::size(kControlNames)));

bool IsSection(int section) { return section >= 0 && section < SECTION_COUNT; }

}  // namespace

int SectionControlCount(int section) { return IsSection(section) ? kControlCounts[section] : 0; }

std::string_view SectionName(int section) { return IsSection(section) ? kSectionNames[section] : std::string_view(); }

std::string_view ControlName(int section, int control) {
  // An invalid section has a count of 0, so every control is refused before kSectionOffsets is
  // indexed.
  if (control < 0 || control >= SectionControlCount(section)) return {};
  return kControlNames[kSectionOffsets[section] + control];
}

int FindSectionByName(std::string_view name) {
  for (int i = 0; i < SECTION_COUNT; ++i) {
    if (EqualIgnoringCase(kSectionNames[i], name)) return i;
  }
  return -1;
}

int FindControlByName(int section, std::string_view name) {
  // Unused positions have empty names; refusing an empty name keeps them from being found.
  if (name.empty()) return -1;
  const int count = SectionControlCount(section);
  for (int i = 0; i < count; ++i) {
    if (EqualIgnoringCase(kControlNames[kSectionOffsets[section] + i], name)) return i;
  }
  return -1;
}
