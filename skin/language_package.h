#pragma once
// Choosing the skin package and taking the language file and the start-up
// logo out of it. Reading the ZIP archive is the skin package code's job: it
// is passed in as an ExtractMemberFn.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Extracts the member named member from the archive into folder (as
// folder/member). Returns 0 on success, a negative number on failure.
using ExtractMemberFn =
    std::function<int(const std::string& archive, const std::string& member, const std::string& folder)>;

inline constexpr char kDefaultSkinName[] = "Default";
inline constexpr char kDefaultLanguageName[] = "English";
inline constexpr char kSkinPackageExtension[] = ".Kxk";

// True for a skin or language name that can be part of a file name in a
// fixed folder: not empty, at most 100 characters, no path separator, drive
// colon, control character, and not "." or "..".
bool IsPlainName(std::string_view name);

// True when a file name belongs to the skin: it begins with the skin name
// (ignoring case) followed by "." or by " [", and ends with ".Kxk" (ignoring
// case): Default.Kxk and Default [Italian].Kxk belong to Default,
// Defaults.Kxk does not.
bool IsSkinPackageOf(std::string_view fileName, std::string_view skin);

// Full paths of the skin's package files in programDir/Skins (folders are
// skipped), in the order of their names ignoring case.
std::vector<std::string> ListSkinPackages(const std::string& programDir, std::string_view skin);
// The same in the user's own skin folder (the packages the user imported;
// empty: none) first, then in programDir/Skins: an imported package takes
// the place of a shipped one of the same name, as copying it over that
// one would.
std::vector<std::string> ListSkinPackages(const std::string& programDir, const std::string& userSkinFolder,
                                          std::string_view skin);

struct LanguageSelection {
  std::string skin;      // the skin in use: the setting, or "Default" after a fallback
  std::string language;  // the language in use
  std::string package;   // the package path that loading the skin uses
  bool languageFileReady = false;  // programDir/Korvo.lng is in place
};

// Tries each package of the skin in turn: deletes a stale
// programDir/<language>.lng, extracts <language>.lng from the package, and
// takes the first package that yields it. When none does, the skin becomes
// "Default" and the package Skins/Default.Kxk, and the member is extracted
// from it. A language file now in the program folder replaces Korvo.lng.
// Names that are not plain (IsPlainName) are replaced by "Default" and
// "English". Returns 0 when Korvo.lng is in place, -1 otherwise (the English
// defaults then stay; selection->package is set either way).
int SelectLanguageFile(const std::string& programDir, std::string_view skin, std::string_view language,
                       const ExtractMemberFn& extract, LanguageSelection* selection);
// The same with the user's skin folder searched too (ListSkinPackages); the
// fallback "Default" is always the shipped package.
int SelectLanguageFile(const std::string& programDir, const std::string& userSkinFolder, std::string_view skin,
                       std::string_view language, const ExtractMemberFn& extract, LanguageSelection* selection);

// The start-up logo: a 400 x 340 bitmap in the package, shown centred in a
// borderless popup titled "Kor-vo".
inline constexpr int kLogoWidth = 400;
inline constexpr int kLogoHeight = 340;
inline constexpr char kLogoWindowTitle[] = "Kor-vo";

struct LogoPlacement {
  int left;
  int top;
  int width;
  int height;
};

// The logo window's rectangle on a screen of the given size.
LogoPlacement PlaceLogo(int screenWidth, int screenHeight);

// The logo's member name for a language: "<language>.lgo".
std::string LogoMemberName(std::string_view language);

// Extracts the language's logo from the package into tempDir. Returns 0 with
// *logoPath set when the file is there, -1 when the package has none (no
// logo is then shown).
int ExtractLogo(const std::string& package, std::string_view language, const std::string& tempDir,
                const ExtractMemberFn& extract, std::string* logoPath);
