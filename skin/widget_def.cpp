/*
 * Holds the process-wide widget table and finds sections and controls in it. Each lookup takes any
 * table, with an overload for the global one; a section is found by its start index and runs to
 * the next end marker.
 */
#include "skin/widget_def.h"

#include <utility>

namespace {

WidgetTable& GlobalTable() {
  // Created on first use as the empty table, so lookups made before a script ran find empty
  // sections.
  static WidgetTable table = MakeEmptyWidgetTable();
  return table;
}

bool IsSection(int section) { return section >= 0 && section < SECTION_COUNT; }

}  // namespace

WidgetTable MakeEmptyWidgetTable() {
  WidgetTable table;
  table.defs.resize(kWidgetTableSize);
  table.defs[0].type = WT_END;
  table.fill = 1;
  table.sectionStart.fill(0);
  return table;
}

const WidgetTable& SkinWidgetTable() { return GlobalTable(); }

// Move-assigning frees the old definitions, so pointers and spans taken from the previous table no
// longer point to live data.
void InstallWidgetTable(WidgetTable table) { GlobalTable() = std::move(table); }

const WidgetDef* SectionWidgets(const WidgetTable& table, int section) {
  if (table.defs.empty()) return nullptr;
  int start = IsSection(section) ? table.sectionStart[section] : 0;
  // A start outside the vector falls back to the empty section at 0.
  if (start < 0 || start >= static_cast<int>(table.defs.size())) start = 0;
  return &table.defs[start];
}

const WidgetDef* SectionWidgets(int section) { return SectionWidgets(GlobalTable(), section); }

std::span<const WidgetDef> SectionWidgetSpan(const WidgetTable& table, int section) {
  const WidgetDef* first = SectionWidgets(table, section);
  if (first == nullptr) return {};
  const WidgetDef* end = table.defs.data() + table.defs.size();
  const WidgetDef* last = first;
  while (last != end && last->type != WT_END) ++last;
  return {first, static_cast<std::size_t>(last - first)};
}

std::span<const WidgetDef> SectionWidgetSpan(int section) { return SectionWidgetSpan(GlobalTable(), section); }

const WidgetDef* FindControlWidget(const WidgetTable& table, int section, int control) {
  // A start of 0 marks an undefined section. The id is checked against the section's control
  // count, and the control slots follow the start in id order.
  if (!IsSection(section) || table.sectionStart[section] == 0) return nullptr;
  if (control < 0 || control >= SectionControlCount(section)) return nullptr;
  return &table.defs[table.sectionStart[section] + control];
}

const WidgetDef* FindControlWidget(int section, int control) { return FindControlWidget(GlobalTable(), section, control); }
