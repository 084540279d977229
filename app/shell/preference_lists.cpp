/*
 * Builds the choice lists for skins, skin languages and sound schemes by scanning each given
 * folder, without descending, for regular files with a given extension. Names are the file name
 * cut at its first dot, or an archive member name stripped of its .lng ending, kept only when
 * IsPlainName accepts them and then sorted with letter case ignored. Skin and scheme names also
 * drop case-insensitive duplicates, while languages drop only exact ones; member lists come from
 * the caller's ListMembersFn.
 */
#include "app/shell/preference_lists.h"

#include <algorithm>
#include <filesystem>

#include "skin/ascii_case.h"
#include "skin/language_package.h"

namespace {

bool EndsWithIgnoringCase(const std::string& text, std::string_view ending) {
  return text.size() >= ending.size() && EqualIgnoringCase(std::string_view(text).substr(text.size() - ending.size()), ending);
}

// Compares through UpperAscii, so "blue" sorts between "Amber" and "Default" and names differing
// only in case compare equal.
bool LessIgnoringCase(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return UpperAscii(x) < UpperAscii(y); });
}

// Sorted, letter case ignored, each name once (the first spelling met).
std::vector<std::string> SortedUnique(std::vector<std::string> names) {
  // A stable sort keeps case variants in the order met (folder order, then directory order), so
  // std::unique below keeps the first spelling: "Default" in the first folder beats "DEFAULT" in
  // the second.
  std::stable_sort(names.begin(), names.end(), LessIgnoringCase);
  auto same = [](const std::string& a, const std::string& b) { return EqualIgnoringCase(a, b); };
  names.erase(std::unique(names.begin(), names.end(), same), names.end());
  return names;
}

// The regular files of the folders whose names end with the extension.
std::vector<std::string> FilesEndingWith(const std::vector<std::string>& folders, std::string_view extension) {
  std::vector<std::string> out;
  for (const std::string& folder : folders) {
    std::error_code error;
    // A folder that cannot be opened, such as a missing one, yields nothing, and an error while
    // stepping ends that folder without an exception.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      std::error_code typeError;
      // is_regular_file follows symbolic links; an entry whose type cannot be read is skipped.
      if (!it->is_regular_file(typeError)) continue;
      const std::string name = it->path().filename().string();
      if (EndsWithIgnoringCase(name, extension)) out.push_back(it->path().string());
    }
  }
  return out;
}

std::string FileName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

}  // namespace

// With no dot the whole name is returned; a leading dot gives an empty name.
std::string NameBeforeFirstDot(const std::string& fileName) { return fileName.substr(0, fileName.find('.')); }

std::vector<std::string> ListSkinNames(const std::vector<std::string>& skinFolders) {
  std::vector<std::string> names;
  for (const std::string& path : FilesEndingWith(skinFolders, kSkinPackageExtension)) {
    const std::string name = NameBeforeFirstDot(FileName(path));
    // "Night.v2.Kxk" becomes "Night"; "Default [Italian].Kxk" is skipped as a language package.
    if (name.find(" [") == std::string::npos && IsPlainName(name)) names.push_back(name);
  }
  return SortedUnique(std::move(names));
}

std::vector<std::string> ListSkinLanguages(const std::vector<std::string>& skinFolders, const std::string& skin,
                                           const ListMembersFn& listMembers) {
  std::vector<std::string> languages;
  if (!IsPlainName(skin)) return languages;
  for (const std::string& path : FilesEndingWith(skinFolders, kSkinPackageExtension)) {
    if (!IsSkinPackageOf(FileName(path), skin)) continue;
    std::vector<std::string> members;
    // An unreadable package is skipped, not reported.
    if (listMembers(path, &members) < 0) continue;
    for (const std::string& member : members) {
      if (!EndsWithIgnoringCase(member, ".lng")) continue;
      // Drops the four characters of the ending whatever their case: "Dutch.LNG" gives "Dutch",
      // while "sub/German.lng" gives "sub/German", which is not offered.
      const std::string language = member.substr(0, member.size() - 4);
      if (IsPlainName(language)) languages.push_back(language);
    }
  }
  // Exact duplicates only: "english" and "English" are different members.
  std::stable_sort(languages.begin(), languages.end(), LessIgnoringCase);
  languages.erase(std::unique(languages.begin(), languages.end()), languages.end());
  return languages;
}

std::string LanguageToShow(const std::vector<std::string>& offered, const std::string& storedLanguage,
                           const std::string& shownBefore) {
  auto has = [&offered](const std::string& name) {
    return std::any_of(offered.begin(), offered.end(), [&](const std::string& o) { return EqualIgnoringCase(o, name); });
  };
  // The returned spelling is the caller's, not the offered one: stored "english" with offered
  // {"English", "German"} and shown "German" returns "German"; with shown "Czech" it falls back to
  // the stored text.
  if (has(storedLanguage)) return has(shownBefore) ? shownBefore : storedLanguage;
  return offered.empty() ? std::string() : offered.front();
}

std::vector<std::string> ListSoundSchemes(const std::vector<std::string>& soundFolders) {
  std::vector<std::string> names;
  for (const std::string& path : FilesEndingWith(soundFolders, ".Kxo")) {
    const std::string name = NameBeforeFirstDot(FileName(path));
    if (IsPlainName(name)) names.push_back(name);
  }
  return SortedUnique(std::move(names));
}
