#pragma once
// Importing a skin package (.Kxk) or sound scheme package (.Kxo) that the
// user opened with Korvo (/copypkg, or the file manager through the desktop
// entry). Packages go to the Skins or Sounds folder of the user's data
// folder; the program folder is not writable for the user.
//
// A package is outside input. It is copied into the target folder under a
// temporary name first, and that very copy is extracted once into a private
// scratch folder with the safe extraction of skin packages (no member
// outside the folder, no links or special files, bounded sizes). Only a copy
// that passes is renamed into place; a refused package leaves nothing
// behind, and an installed package is never half-written.

#include <string>

enum ImportCode : int {
  kImportDone = 0,
  kImportAlreadyInstalled = 1,  // with ExistingPackage::Keep: nothing changed
  kImportNotAPackage = -1,      // neither .Kxk nor .Kxo (the program exits with -1)
  kImportUnreadable = -2,       // missing, not a regular file, or too large
  kImportRefused = -3,          // not a readable archive, or unsafe members
  kImportWriteFailed = -4,      // the target folder or file cannot be written
};

struct ImportResult {
  int code;             // an ImportCode
  std::string message;  // what happened, in English, for a log or a console
  std::string installedPath;  // the package's path in the data folder (also when already installed)
};

// What to do when a package of that name is installed already; the program
// asks the user (STR_FILEALREADYEXISTS) and calls again with Replace.
enum class ExistingPackage { Replace, Keep };

// The largest package file taken, and the bounds of its contents.
inline constexpr unsigned long long kMaxPackageBytes = 64ull << 20;

ImportResult ImportPackage(const std::string& packagePath, const std::string& userDataFolder);
ImportResult ImportPackage(const std::string& packagePath, const std::string& userDataFolder,
                           ExistingPackage existing);

// Where ImportPackage would install the package ("<data>/Skins/<name>" or
// "<data>/Sounds/<name>"); empty for a name that is not a package's.
std::string PackageInstallPath(const std::string& packagePath, const std::string& userDataFolder);
