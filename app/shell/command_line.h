#pragma once
// The program's command line, read as argument tokens.

#include <string>
#include <vector>

struct StartOptions {
  std::string sendFile;
  std::string callNumber;
  std::vector<std::string> copyPackages;
  bool delayStart = false;
  bool minimised = false;
  bool showHelp = false;
  std::string dialOnLogon;
  std::string error;
};

StartOptions ParseStartOptions(const std::vector<std::string>& args);
std::string StartOptionsHelp();
