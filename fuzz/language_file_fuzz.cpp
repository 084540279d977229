// Language files come from skin packages anyone can make: parsing one, laying
// it over the string table, writing the report and formatting the resulting
// texts must stay within bounds for any bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "skin/code_page.h"
#include "skin/language_file.h"
#include "skin/language_load.h"
#include "skin/string_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  static StringTable table;
  LanguageLoadResult result;
  ApplyLanguageFile(table, bytes, &result);
  if (table.keys.size() > static_cast<std::size_t>(kStringTableCapacity)) __builtin_trap();
  for (int position : result.refused) {
    if (TableText(table, position) != kBuiltinStrings[position].text) __builtin_trap();
  }
  std::string report = MissingStringsReport(result);

  // Every text the file changed, filled the way the program fills it.
  for (int position = 0; position < kBuiltinStringCount; ++position) {
    const std::string& text = TableText(table, position);
    if (text == kBuiltinStrings[position].text) continue;
    if (!PlaceholdersMatch(text, kBuiltinStrings[position].placeholders)) __builtin_trap();
    FormatTableText(table, position, {"name", 7, 9u, "x"});
  }
  for (std::size_t position = kBuiltinStringCount; position < table.texts.size(); ++position) {
    FormatTemplate(table.texts[position], {"a", -1, 2u});
    std::string escaped;
    if (EscapeLanguageText(table.texts[position], &escaped) == 0 &&
        UnescapeLanguageText(escaped) != table.texts[position]) {
      __builtin_trap();
    }
  }
  if (size < 4096) CodePageToUtf8(bytes, table.codePage);
  return 0;
}
