// The desktop entry and the package file types hand the program arguments
// that its command line must understand.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "app/shell/command_line.h"

namespace {

// A file that cannot be opened reads as an empty string, which the ASSERT_FALSE on the entry turns
// into a failure.
std::string ReadSource(const std::string& relative) {
  std::ifstream in(std::string(KORVO_SOURCE_DIR) + "/" + relative);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The key is matched only after a newline, so it counts only at the start of a line and a key on
// the file's first line is not found. The value runs to the next newline; on the last line the
// npos-based count runs past the end and substr stops at the end. A missing key gives an empty
// string.
std::string Key(const std::string& entry, const std::string& key) {
  const std::string marker = "\n" + key + "=";
  const std::size_t at = entry.find(marker);
  if (at == std::string::npos) return {};
  const std::size_t start = at + marker.size();
  return entry.substr(start, entry.find('\n', start) - start);
}

TEST(DesktopEntryTest, EntryOpensLinksAndPackagesWithTheProgram) {
  const std::string entry = ReadSource("assets/korvo.desktop");
  ASSERT_FALSE(entry.empty());
  // %u is the field code that passes one URL or file as the argument; the second test feeds those
  // forms to the parser.
  EXPECT_EQ(Key(entry, "Exec"), "korvo %u");
  EXPECT_EQ(Key(entry, "Icon"), "korvo");
  const std::string types = Key(entry, "MimeType");
  for (const char* type :
       {"x-scheme-handler/korvo;", "application/x-korvo-skin;", "application/x-korvo-sound-scheme;"}) {
    EXPECT_NE(types.find(type), std::string::npos) << type;
  }
  // The globs are lower case, while the parser's suffix check ignores case, so names ending in
  // .Kxk or .KXO are still taken as packages.
  const std::string mime = ReadSource("assets/korvo-mime.xml");
  for (const char* text : {"type=\"application/x-korvo-skin\"", "<glob pattern=\"*.kxk\"/>",
                           "type=\"application/x-korvo-sound-scheme\"", "<glob pattern=\"*.kxo\"/>"}) {
    EXPECT_NE(mime.find(text), std::string::npos) << text;
  }
}

TEST(DesktopEntryTest, WhatTheEntryPassesIsUnderstood) {
  // %u becomes a link, a local path or a file:// URL, one at a time.
  struct Case {
    const char* argument;
    const char* callNumber;
    const char* package;
  };
  const Case cases[] = {
      {"korvo:5550101", "5550101", ""},
      {"korvo://5550101", "5550101", ""},
      {"/home/ann/Downloads/Blue.kxk", "", "/home/ann/Downloads/Blue.kxk"},
      {"file:///home/ann/Night%20Sounds.Kxo", "", "/home/ann/Night Sounds.Kxo"},
  };
  for (const Case& c : cases) {
    // Each argument is parsed on its own, matching how %u passes one at a time.
    const StartOptions options = ParseStartOptions({c.argument});
    EXPECT_EQ(options.error, "") << c.argument;
    EXPECT_EQ(options.callNumber, c.callNumber) << c.argument;
    EXPECT_EQ(options.copyPackages.empty() ? "" : options.copyPackages[0], c.package) << c.argument;
  }
}

}  // namespace
