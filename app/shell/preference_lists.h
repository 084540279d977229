#pragma once
// What the preferences pages offer to choose from: the installed skins, the
// languages a skin's packages carry, and the sound schemes. Packages live in
// the program's own folders and in the user's data folder (where imported
// packages go); both are searched and the names come out sorted, letter
// case ignored, each once.
//
// A name from a file or an archive member becomes part of a file name the
// program opens later ("<skin>.Kxk", "<language>.lng", "<scheme>.Kxo"), so
// only plain names are offered: no separators, no "..", no control
// characters.

#include <functional>
#include <string>
#include <vector>

// The member names of a package; negative when it cannot be read.
using ListMembersFn = std::function<int(const std::string& archive, std::vector<std::string>* names)>;

// Skin names of the *.Kxk files (not folders) in the folders: the file name
// cut at its first "."; names with " [" (a skin's extra language packages)
// are left out.
std::vector<std::string> ListSkinNames(const std::vector<std::string>& skinFolders);

// The languages of a skin: every "<language>.lng" member (letter case of the
// ending ignored) of the skin's packages ("<skin>.Kxk", "<skin> [...].Kxk").
std::vector<std::string> ListSkinLanguages(const std::vector<std::string>& skinFolders, const std::string& skin,
                                           const ListMembersFn& listMembers);

// The text the language list shows after it was rebuilt: the language shown
// before when the stored language is among the offered ones (letter case
// ignored), else the first offered language, else nothing.
std::string LanguageToShow(const std::vector<std::string>& offered, const std::string& storedLanguage,
                           const std::string& shownBefore);

// Sound scheme names of the *.Kxo files (not folders), cut at the first ".".
std::vector<std::string> ListSoundSchemes(const std::vector<std::string>& soundFolders);

// The name up to its first "." ("Blue.Kxk" -> "Blue").
std::string NameBeforeFirstDot(const std::string& fileName);
