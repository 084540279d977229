#pragma once
// Rules for the texts of contacts: numbers compared, written and completed
// the way the address book needs them, names checked and cut. Free of the
// table so the lookups, the merge and the windows share one set of rules.

#include <cstdint>
#include <string>
#include <string_view>

// ASCII letters in either case match; every other byte only itself.
bool SameTextIgnoringCase(std::string_view a, std::string_view b);
// True when the text holds a byte below 32 or DEL: such a text would break
// a list row or pose as several lines, so network data with it is refused.
bool HasControlCharacters(std::string_view text);
// The text cut to maxBytes without splitting a UTF-8 character.
std::string CutContactText(std::string_view text, size_t maxBytes);

// A subscriber number loses its "ko" prefix and its dashes, a "+" number its
// dashes; anything else is kept (as the call log normalises).
std::string NormalizeContactNumber(std::string_view number);
// Two numbers name the same party: both are non-empty once normalised and
// equal ignoring case. An empty number never equals another one, so two
// contacts without a number are never taken for each other.
bool SameContactNumber(std::string_view a, std::string_view b);
// The stored form of a subscriber number: its digits with dashes after the
// third and the sixth (271-555-0101). Other texts come back unchanged.
std::string FormatContactNumber(std::string_view number);
// A stored number without its leading "Ko" (any letter case), as windows
// show it.
std::string WithoutKoPrefix(std::string_view number);

// A mobile number as dialled: a "+" number stays; a local one gets the
// calling code in front, losing a leading "0" unless the code is "+39".
// Without a calling code the number stays as it is.
std::string CompleteMobileNumber(std::string_view number, std::string_view callingCode);

// A KoNumber split for the presence query: an optional "ko" prefix, at most
// 15 digits and any dashes; ten digits give the area prefix and the number,
// seven the number with the user's own prefix. False for anything else.
bool ParsePresenceNumber(std::string_view text, uint32_t ownPrefix, uint32_t* prefix, uint32_t* local);
