#pragma once
// Rules for what a user dials: subscriber numbers, telephone numbers through
// the gateway, service names, display names and direct addresses.

#include <string>

enum TargetClass : int {
  TARGET_NONE = 0,
  TARGET_NUMBER = 1,     // a subscriber number: 7 or 10 digits, optional "ko"
  TARGET_GATEWAY = 2,    // "+" and a telephone number
  TARGET_SERVICE = 3,    // the data service or the directory
  TARGET_NAME = 4,       // a display name
  TARGET_ADDRESS = 5,    // "ipaddr:" and a server-style entry
};

constexpr const char* kDataServiceName = "Zozezu-zedazizi-dov";
constexpr const char* kDirectoryServiceName = "ksearch";
constexpr const char* kDirectAddressPrefix = "ipaddr:";

int ClassifyTarget(const std::string& text);
// Classifies; numbers of classes 1 and 2 lose their "ko" prefix and hyphens.
int NormalizeTarget(std::string* text);
bool IsNameTarget(const std::string& text);
// Digits only for a number-like text ("ko" prefix, digits, "+", "-");
// anything else unchanged.
std::string NormalizeNumber(const std::string& source);

bool EqualsIgnoringCase(const std::string& a, const std::string& b);
bool StartsWithIgnoringCase(const std::string& text, const char* prefix);
