#pragma once
// The fixed table of countries the address book offers: the two-letter
// country code of an address, the English name shown in the droplists, the
// directory service's country number and the telephone calling code. The
// first 240 rows are the countries in alphabetical order of their names; the
// last rows are calling-code areas that are no country (no code, no
// directory number).

#include <cstddef>
#include <string>
#include <string_view>

struct CountryRow {
  const char* code;             // ISO 3166 two letters; "" for the calling-code areas
  const char* name;             // English
  const char* directoryNumber;  // decimal text; "" when none
  const char* callingCode;      // "+" and digits; "" when none
};

inline constexpr size_t kCountryRows = 253;
inline constexpr size_t kCountriesWithCode = 240;

const CountryRow* CountryTable();
// The row of a two-letter code (letter case ignored), or null.
const CountryRow* FindCountryByCode(std::string_view code);

// Droplist texts: "name - code" for the address droplists, "code<TAB>name"
// for the calling-code droplists.
std::string CountryListText(const CountryRow& row);
std::string CallingCodeListText(const CountryRow& row);
// The calling code a calling-code droplist text stands for (up to its tab).
std::string CallingCodeOfListText(std::string_view text);
