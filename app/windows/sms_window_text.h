#pragma once
// The rules of a short message's text, free of Qt: how many bytes the
// message may take, how it is encoded (Western code page 1252 while every
// character fits it, else UTF-8), how over-long text is cut, which numbers
// are plausible, and the server's undeliverable notice in the user's
// language.

#include <string>

inline constexpr int kSmsMobileBytes = 160;
inline constexpr int kSmsSubscriberBytes = 400;
inline constexpr int kSmsNumberChars = 299;
inline constexpr int kSmsMinimumDigits = 7;

// 160 bytes to a mobile number ("+" or "#" in front), else 400.
int SmsByteLimit(const std::string& number);
bool IsMobileNumber(const std::string& number);

struct SmsEncoding {
  std::string bytes;  // as sent; line breaks as CR LF
  int codePage = 1252;
};
// Encodes UTF-8 text (line breaks as LF) for sending.
SmsEncoding EncodeSms(const std::string& utf8);

struct SmsCount {
  std::string text;  // the text, cut when it was too long (UTF-8, LF)
  bool cut = false;
  int remaining = 0;  // the counter: limit minus the encoded length
  int codePage = 1252;
};
// Counts the text against the limit and cuts it to the limit when longer:
// a cut never splits a character or a line break.
SmsCount CountSms(const std::string& utf8, int limit);

// A number that starts with a digit or "+" needs at least 7 digits.
bool IsPlausibleSmsNumber(const std::string& number);

// The server's notice that a message could not be delivered to an invalid
// number, in the user's language (`invalidNumberText` holds one %s); any
// other text as it is.
std::string ShownSmsText(const std::string& sender, const std::string& text, const std::string& invalidNumberText);
