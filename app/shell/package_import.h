#pragma once
// Skin and sound packages copied into the user's data folder.

#include <string>

struct ImportResult {
  int code;
  std::string message;
  std::string installedPath;
};

ImportResult ImportPackage(const std::string& packagePath, const std::string& userDataFolder);
