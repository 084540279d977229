/*
 * Chooses the skin package that holds the language file, puts that file in place as Korvo.lng in
 * the program folder, and takes the logo out of a package. The ExtractMemberFn passed in does the
 * archive reading. ListSkinPackages gathers matching packages from the user's folder, then
 * programDir/Skins. SelectLanguageFile tries each package through ExtractFresh, falls back to the
 * shipped Default package, and renames the extracted file. Names are checked with IsPlainName
 * before they become file names. Korvo.lng must be in place before LoadLanguageFromFolder reads
 * it.
 */
#include "skin/language_package.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "skin/language_load.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kNameMax = 100;

// Only ASCII letters are folded; bytes of other code page letters compare as they are.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

// A strict weak ordering, as std::sort needs, on the same folding as EqualIgnoringCase.
bool LessIgnoringCase(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return LowerAscii(x) < LowerAscii(y); });
}

// The error_code form turns a failure into "not a regular file" instead of throwing.
bool IsRegularFile(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

void RemoveQuietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

// Extracts member from package into the folder after removing a stale copy;
// true when the member is then there.
bool ExtractFresh(const ExtractMemberFn& extract, const std::string& package, const std::string& member,
                  const std::string& folder) {
  fs::path target = fs::path(folder) / member;
  // The copy is removed first, so one left by an earlier run cannot pass the IsRegularFile check
  // when extraction fails. An empty extract function still removes it and returns false.
  RemoveQuietly(target);
  if (!extract) return false;
  return extract(package, member, folder) >= 0 && IsRegularFile(target);
}

}  // namespace

bool IsPlainName(std::string_view name) {
  // Ruling out separators, a drive colon, "." and ".." keeps "folder/name" inside the folder.
  if (name.empty() || name.size() > kNameMax || name == "." || name == "..") return false;
  for (char c : name) {
    if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  }
  return true;
}

bool IsSkinPackageOf(std::string_view fileName, std::string_view skin) {
  constexpr std::string_view extension = kSkinPackageExtension;
  // Example: skin "Default" with "Default [Italian].Kxk" (21 characters, at least 7 + 4). Prefix
  // and suffix match, and the rest starts with " [", so the name belongs to the skin. With
  // "Defaults.Kxk" the rest starts with "s", so it does not.
  if (skin.empty() || fileName.size() < skin.size() + extension.size()) return false;
  if (!EqualIgnoringCase(fileName.substr(0, skin.size()), skin)) return false;
  if (!EqualIgnoringCase(fileName.substr(fileName.size() - extension.size()), extension)) return false;
  std::string_view rest = fileName.substr(skin.size());
  return rest.starts_with('.') || rest.starts_with(" [");
}

std::vector<std::string> ListSkinPackages(const std::string& programDir, std::string_view skin) {
  return ListSkinPackages(programDir, std::string(), skin);
}

std::vector<std::string> ListSkinPackages(const std::string& programDir, const std::string& userSkinFolder,
                                          std::string_view skin) {
  std::vector<std::string> paths;
  // The user's folder comes first so its packages are tried first; an empty path is skipped.
  // Sorting is per folder, not across both.
  for (const fs::path& folder : {fs::path(userSkinFolder), fs::path(programDir) / "Skins"}) {
    if (folder.empty()) continue;
    std::vector<std::string> names;
    std::error_code ec;
    // Iteration uses error_code, so a missing or unreadable folder just adds nothing.
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      std::string name = it->path().filename().string();
      if (IsSkinPackageOf(name, skin) && IsRegularFile(it->path())) names.push_back(name);
    }
    std::sort(names.begin(), names.end(), LessIgnoringCase);
    for (const std::string& name : names) paths.push_back((folder / name).string());
  }
  return paths;
}

int SelectLanguageFile(const std::string& programDir, std::string_view skin, std::string_view language,
                       const ExtractMemberFn& extract, LanguageSelection* selection) {
  return SelectLanguageFile(programDir, std::string(), skin, language, extract, selection);
}

int SelectLanguageFile(const std::string& programDir, const std::string& userSkinFolder, std::string_view skin,
                       std::string_view language, const ExtractMemberFn& extract, LanguageSelection* selection) {
  *selection = LanguageSelection{};
  // A name that is not plain falls back to the default before any path is built from it.
  selection->skin = IsPlainName(skin) ? std::string(skin) : kDefaultSkinName;
  selection->language = IsPlainName(language) ? std::string(language) : kDefaultLanguageName;
  const std::string member = selection->language + ".lng";
  bool extracted = false;
  for (const std::string& package : ListSkinPackages(programDir, userSkinFolder, selection->skin)) {
    if (ExtractFresh(extract, package, member, programDir)) {
      selection->package = package;
      extracted = true;
      break;
    }
  }
  // The fallback path is built directly even when no Default package was listed; the skin is reset
  // too, so skin and package agree.
  if (!extracted) {
    selection->skin = kDefaultSkinName;
    selection->package = (fs::path(programDir) / "Skins" / (selection->skin + kSkinPackageExtension)).string();
    extracted = ExtractFresh(extract, selection->package, member, programDir);
  }
  if (!extracted) return -1;
  fs::path loaded = fs::path(programDir) / kLoadedLanguageFileName;
  fs::path languageFile = fs::path(programDir) / member;
  std::error_code ec;
  // With language "Korvo" the member already is Korvo.lng and the rename is skipped. When
  // Korvo.lng does not exist, equivalent reports an error and returns false, so the rename
  // proceeds.
  if (!fs::equivalent(languageFile, loaded, ec)) {
    RemoveQuietly(loaded);
    fs::rename(languageFile, loaded, ec);
    // A failed rename returns -1 with languageFileReady still false.
    if (ec) return -1;
  }
  selection->languageFileReady = true;
  return 0;
}

LogoPlacement PlaceLogo(int screenWidth, int screenHeight) {
  // Integer division centres the logo. For 1024 x 768: left 512 - 200 = 312, top 384 - 170 = 214.
  // A screen smaller than the logo gives negative values.
  return LogoPlacement{screenWidth / 2 - kLogoWidth / 2, screenHeight / 2 - kLogoHeight / 2, kLogoWidth,
                       kLogoHeight};
}

std::string LogoMemberName(std::string_view language) { return std::string(language) + ".lgo"; }

int ExtractLogo(const std::string& package, std::string_view language, const std::string& tempDir,
                const ExtractMemberFn& extract, std::string* logoPath) {
  // The language becomes part of a file name in tempDir, so it is checked here as well.
  if (!IsPlainName(language)) return -1;
  std::string member = LogoMemberName(language);
  if (!ExtractFresh(extract, package, member, tempDir)) return -1;
  *logoPath = (fs::path(tempDir) / member).string();
  return 0;
}
