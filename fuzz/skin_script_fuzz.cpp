// Feeds arbitrary text to the skin script interpreter. The first byte picks
// the language mode; no files are read (the skin folder is empty).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "skin/skin_script.h"
#include "skin/widget_def.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static StringTable strings = [] {
    StringTable table;
    ResetStringTable(table);
    return table;
  }();
  SkinScriptContext context;
  context.rightToLeft = (data[0] & 1) != 0;
  context.charset = data[0];
  context.strings = &strings;
  WidgetTable table;
  SkinScriptError error;
  const std::string_view script(reinterpret_cast<const char*>(data + 1), size - 1);
  const int rc = RunSkinScript(script, context, &table, &error);
  if (rc != 0 && rc != -2) __builtin_trap();
  // Whatever the script did, every section must end inside the table.
  if (table.fill < 1 || table.fill > kWidgetTableSize) __builtin_trap();
  for (int section = 0; section < SECTION_COUNT; ++section) {
    const auto widgets = SectionWidgetSpan(table, section);
    const WidgetDef* end = widgets.data() + widgets.size();
    if (end >= table.defs.data() + table.defs.size() || end->type != WT_END) __builtin_trap();
  }
  return 0;
}
