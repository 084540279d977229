#pragma once
// The program's command line. Arguments are read as whole tokens, never
// searched for as substrings: "/min" is part of many Linux paths.
//
//   /sendfile PATH        hand PATH to the file-send window of the running
//                         instance
//   /call:NUMBER          fill in NUMBER (in the running instance if there is
//                         one); korvo:NUMBER and korvo://NUMBER links from the
//                         desktop entry's URL handler mean the same
//   /copypkg PATH         import a skin (.Kxk) or sound (.Kxo) package;
//                         may be repeated; a bare package path or file:// URL
//                         (the desktop entry's MIME handler) means the same
//   /delaystart           wait before starting (boot-time auto-start)
//   /min                  start hidden, without the start-up sound
//   --dial-on-logon NUMBER  dial NUMBER once logged on (demonstrations)
//   --help, -h            print the usage
//
// A number from /call: or a link is only filled in: it is dialled when the
// user presses Send, so a web page cannot place (possibly billed) calls.

#include <cstddef>
#include <string>
#include <vector>

// Numbers are cut to this many bytes (at a UTF-8 character boundary).
inline constexpr std::size_t kMaxCallNumberBytes = 30;

struct StartOptions {
  std::string sendFile;
  std::string callNumber;
  std::vector<std::string> copyPackages;
  bool delayStart = false;
  bool minimised = false;
  bool showHelp = false;
  std::string dialOnLogon;
  // Empty when every argument was understood; otherwise what was wrong with
  // the first one that was not (the other fields are then incomplete).
  std::string error;
};

// args are the arguments after the program name. Repeated /sendfile, /call:
// or --dial-on-logon: the last one counts.
StartOptions ParseStartOptions(const std::vector<std::string>& args);

// The usage text for --help (and after a command-line error).
std::string StartOptionsHelp();
