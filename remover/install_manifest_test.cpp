/*
 * Runs ParseInstallManifest on a good manifest, on a table of bad ones that must each be refused
 * whole, and on paths below the home folder, which are allowed where the home folder and those
 * above it are not.
 */
#include "remover/install_manifest.h"

#include <gtest/gtest.h>

namespace {

constexpr char kHome[] = "/home/ann";

std::string Manifest(const std::string& entries) {
  // Supplies a valid header, prefix /opt/k and program folder, so each case varies only in the
  // lines appended.
  return "# Korvo install manifest 1\nprefix /opt/k\nprogram /opt/k/lib/korvo\n" + entries;
}

TEST(InstallManifest, ReadsPrefixProgramFolderFilesAndLinks) {
  InstallManifest manifest;
  std::string error;
  ASSERT_EQ(ParseInstallManifest(Manifest("file /opt/k/lib/korvo/korvo\n\n# a note\nlink /opt/k/bin/korvo\n"), kHome,
                                 &manifest, &error),
            0)
      << error;
  EXPECT_EQ(manifest.prefix, "/opt/k");
  EXPECT_EQ(manifest.programFolder, "/opt/k/lib/korvo");
  // The blank line and the # note are skipped, leaving two entries.
  ASSERT_EQ(manifest.entries.size(), 2u);
  EXPECT_EQ(manifest.entries[0].kind, ManifestEntryKind::kFile);
  EXPECT_EQ(manifest.entries[0].path, "/opt/k/lib/korvo/korvo");
  EXPECT_EQ(manifest.entries[1].kind, ManifestEntryKind::kLink);
}

TEST(InstallManifest, RefusesWholeManifestsThatCouldSteerDeletions) {
  // The first three cases use prefix / so that /home and /home/ann lie inside the prefix and only
  // the home-folder check can refuse them.
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"the root", "# Korvo install manifest 1\nprefix /\nprogram /opt/korvo\nfile /\n"},
      {"the home folder", "# Korvo install manifest 1\nprefix /\nprogram /opt/korvo\nfile /home/ann\n"},
      {"above the home folder", "# Korvo install manifest 1\nprefix /\nprogram /opt/korvo\nfile /home\n"},
      {"empty path", Manifest("file \n")},
      {"relative path", Manifest("file opt/k/x\n")},
      {"dot dot", Manifest("file /opt/k/lib/../../../etc/passwd\n")},
      {"dot", Manifest("file /opt/k/./x\n")},
      {"doubled slash", Manifest("file /opt/k//x\n")},
      {"trailing slash", Manifest("file /opt/k/x/\n")},
      {"outside the prefix", Manifest("file /etc/passwd\n")},
      {"the prefix itself", Manifest("file /opt/k\n")},
      {"a sibling of the prefix", Manifest("file /opt/kx/file\n")},
      {"control character", Manifest("file /opt/k/a\tb\n")},
      {"unknown entry", Manifest("tree /opt/k/lib\n")},
      {"no path", Manifest("file\n")},
      {"no header", "prefix /opt/k\nprogram /opt/k/lib/korvo\n"},
      {"empty text", ""},
      {"no program folder", "# Korvo install manifest 1\nprefix /opt/k\nfile /opt/k/x\n"},
      {"two program folders", Manifest("program /opt/k/other\n")},
      {"entry before the prefix", "# Korvo install manifest 1\nfile /opt/k/x\nprefix /opt/k\n"},
      {"relative prefix", "# Korvo install manifest 1\nprefix opt\nprogram /opt/korvo\n"},
  };
  for (const Case& c : cases) {
    InstallManifest manifest;
    // A marker value: it must survive each refusal, showing that the parser writes *out only on
    // success.
    manifest.prefix = "untouched";
    std::string error;
    EXPECT_EQ(ParseInstallManifest(c.text, kHome, &manifest, &error), -1) << c.name;
    // Each refusal must also give its reason in the error text.
    EXPECT_FALSE(error.empty()) << c.name;
    EXPECT_EQ(manifest.prefix, "untouched") << c.name;
  }
}

TEST(InstallManifest, PathsBelowTheHomeFolderAreAllowed) {
  InstallManifest manifest;
  std::string error;
  const std::string text =
      "# Korvo install manifest 1\nprefix /home/ann/.local\nprogram /home/ann/.local/lib/korvo\n"
      "file /home/ann/.local/lib/korvo/korvo\n";
  // /home/ann/.local lies below the home folder, not above it, so IsProtected lets it through.
  EXPECT_EQ(ParseInstallManifest(text, kHome, &manifest, &error), 0) << error;
}

}  // namespace
