#pragma once
// The message box's text: the optional link line split off its second line,
// the address a link opens, and the schemes the program agrees to open.

#include <string>
#include <string_view>

inline constexpr std::size_t kMessageTextMax = 524;

struct MessageText {
  std::string text;
  std::string link;  // empty: no link line
};

// Cuts the text to kMessageTextMax bytes (never inside a UTF-8 sequence);
// a remainder after the first line feed that holds "@" or starts with a web
// address becomes the link line.
MessageText SplitLinkLine(std::string_view text);

// The address a link line opens: an e-mail address (an "@" and no ":") gets
// "mailto:" in front.
std::string LinkAddress(std::string_view link);

// Only web and mail addresses may leave the program; a message text must not
// be able to start programs or open local files.
bool IsOpenableAddress(std::string_view address);
