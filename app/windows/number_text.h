#pragma once
// The written forms of numbers: what the number field of the main window
// accepts while typing, how the display breaks a number with dashes, the
// standard form stored numbers are kept in, and the clean-up before dialling.
// Free of Qt so the rules can be tested directly.

#include <string>

// The number field holds at most this many bytes of UTF-8.
inline constexpr size_t kNumberFieldBytes = 30;

// Appends one typed character (a Unicode code point) to the field as UTF-8
// when it is not a control character and its UTF-8 form still fits. Returns
// true when the field changed.
bool TypeIntoNumberField(std::string* field, char32_t ch);
// Removes the last UTF-8 character with its continuation bytes. Returns
// true when something was removed.
bool EraseLastCharacter(std::string* field);
// The keypad's 0 key: "+" on an empty field, "0" replacing a lone "+",
// otherwise "0" appended.
bool PressZeroKey(std::string* field);

// True for text made only of digits, "+", "#", "*" and "-".
bool IsDialText(const std::string& text);
// The display form: dial text gets dashes (after the country code for
// "+" numbers, else before index 3; a second one three characters later
// when at least two more follow); any other text is shown as typed.
std::string DisplayNumber(const std::string& text);
// The standard form of a stored number, in place: subscriber numbers get
// dashes after their third and sixth digit, telephone numbers the display
// dashes; other texts stay. Returns 1 when the text changed, else 0.
int FormatNumberText(std::string* text);

// What FormatNumberField decides for an edit field.
struct NumberFieldEdit {
  std::string text;
  int caret = 0;
  bool changed = false;
};
// Formats a number field's text (at most 300 bytes are read) while the
// user types; strict also drops every character that is not a digit, "-",
// "+", "#" or "*". The caret stays at the end when it was there, moves one
// further when a dash now stands just before it, else stays.
NumberFieldEdit FormatNumberField(const std::string& text, int caret, bool strict);

// The number as it is dialled: a leading "Ko" (any case) before pure dial
// text is dropped, and dial text loses its dashes.
std::string DialableNumber(const std::string& typed);
