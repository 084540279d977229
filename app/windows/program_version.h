#pragma once
// The version and build texts the program shows ("1.02" and "0" of
// "Kor-vo 1.02-0"), made from the version number it gives the server: the
// major version in the top byte, the minor in the next, the build below.

#include <cstdio>
#include <string>

#include "engine/phone.h"

inline std::string ProgramVersionText(uint32_t version = tPhone::kDefaultVersion) {
  char text[16];
  std::snprintf(text, sizeof text, "%u.%02u", (version >> 24) & 0xFF, (version >> 16) & 0xFF);
  return text;
}

inline std::string ProgramBuildText(uint32_t version = tPhone::kDefaultVersion) {
  return std::to_string(version & 0xFFFF);
}
