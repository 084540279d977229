#include "app/shell/command_line.h"

#include <string_view>

#include "platform/utf8_cut.h"

namespace {

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char a = text[i];
    // Only ASCII capitals are folded; bytes above 0x7F are compared unchanged.
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != prefix[i]) return false;  // prefixes are written in lower case
  }
  return true;
}

bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix) {
  // For example, "Blue.KXK" against ".kxk" compares its last four characters, which fold to
  // ".kxk".
  return text.size() >= suffix.size() && StartsWithIgnoringCase(text.substr(text.size() - suffix.size()), suffix);
}

bool IsPackagePath(std::string_view path) {
  return EndsWithIgnoringCase(path, ".kxk") || EndsWithIgnoringCase(path, ".kxo");
}

bool HasControlCharacter(std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

// A value handed over with its quotes (a launcher that quoted for a Windows
// command line): the text after the opening quote up to the closing one.
std::string_view Unquoted(std::string_view text) {
  // Without an opening quote the text is returned unchanged. An opening quote with no closing one
  // yields everything after it, and text after a closing quote is dropped: "\"a\"b" gives "a".
  if (text.empty() || text.front() != '"') return text;
  text.remove_prefix(1);
  const std::size_t close = text.find('"');
  return close == std::string_view::npos ? text : text.substr(0, close);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Links arrive percent-encoded ("+" in a number may come as %2B). A "%" not
// followed by two hex digits stays as it is.
std::string PercentDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // i + 2 < size makes sure both hex digits exist. For "%2B" at i = 0, 2 < 3 holds, the byte
    // 2*16+11 = 43 ('+') is emitted and i skips the two digits.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = HexValue(text[i + 1]);
      const int low = HexValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// The number of a /call: value or a korvo: link. Returns an error text, or
// an empty one with *number set.
std::string TakeCallNumber(std::string_view value, std::string* number) {
  std::string text(Unquoted(value));
  bool link = false;
  for (std::string_view scheme : {"korvo://", "korvo:"}) {
    if (StartsWithIgnoringCase(text, scheme)) {
      text = PercentDecoded(std::string_view(text).substr(scheme.size()));
      link = true;
      break;
    }
  }
  // Browsers may add a slash to korvo://NUMBER.
  while (link && !text.empty() && text.back() == '/') text.pop_back();
  if (text.empty()) return "no number given";
  if (HasControlCharacter(text)) return "the number holds a control character";
  *number = std::string(CutUtf8(text, kMaxCallNumberBytes));
  return {};
}

// The path of a file:// URL (local host only).
std::string TakeFileUrl(std::string_view url, std::string* path) {
  std::string_view rest = url.substr(std::string_view("file://").size());
  if (StartsWithIgnoringCase(rest, "localhost/")) rest.remove_prefix(std::string_view("localhost").size());
  if (rest.empty() || rest.front() != '/') return "only local file:// addresses can be imported";
  *path = PercentDecoded(rest);
  // The check runs on the decoded path, so an encoded %0A is caught too.
  if (HasControlCharacter(*path)) return "the path holds a control character";
  return {};
}

std::string Quoted(std::string_view token) {
  std::string out = "\"";
  for (char c : token) {
    const auto byte = static_cast<unsigned char>(c);
    // Control bytes become '?', so an echoed token cannot carry terminal escapes: ESC followed by
    // [2J shows as ?[2J.
    out += (byte < 0x20 || byte == 0x7F) ? '?' : c;
  }
  return out + "\"";
}

// The Parser keeps a reference to the argument vector, so it must not outlive it;
// ParseStartOptions uses it for a single Run.
class Parser {
 public:
  explicit Parser(const std::vector<std::string>& args) : args_(args) {}

  StartOptions Run() {
    while (next_ < args_.size() && options_.error.empty()) TakeOne(args_[next_++]);
    return options_;
  }

 private:
  void TakeOne(const std::string& token) {
    // Tokens are compared whole and case-sensitively, so /MIN and /minimise are unknown. A path
    // such as /min/Blue.Kxk after /copypkg is taken by TakeValue before TakeOne ever sees it.
    if (token == "/min") {
      options_.minimised = true;
    } else if (token == "/delaystart") {
      options_.delayStart = true;
    } else if (token == "--help" || token == "-h") {
      options_.showHelp = true;
    } else if (token == "/sendfile") {
      TakePath(token, &options_.sendFile);
    } else if (token == "/copypkg") {
      std::string path;
      if (TakePath(token, &path)) options_.copyPackages.push_back(path);
    } else if (token == "--dial-on-logon") {
      std::string value;
      // When TakeValue returns false it has already set the error, so Fail runs only on a value
      // that was actually taken.
      if (TakeValue(token, &value)) Fail(TakeCallNumber(value, &options_.dialOnLogon), token);
    } else if (token.starts_with("--dial-on-logon=")) {
      // 16 is the length of "--dial-on-logon=".
      Fail(TakeCallNumber(std::string_view(token).substr(16), &options_.dialOnLogon), token);
    } else if (token.starts_with("/call:")) {
      // 6 is the length of "/call:"; the rest may itself be a korvo: link.
      Fail(TakeCallNumber(std::string_view(token).substr(6), &options_.callNumber), token);
    } else if (StartsWithIgnoringCase(token, "korvo:")) {
      Fail(TakeCallNumber(token, &options_.callNumber), token);
    } else if (StartsWithIgnoringCase(token, "file://")) {
      TakePackageUrl(token);
    } else if (!token.starts_with("-") && IsPackagePath(Unquoted(token))) {
      options_.copyPackages.emplace_back(Unquoted(token));
    } else {
      options_.error = "unknown argument " + Quoted(token);
    }
  }

  // The token after a switch, which must not be another switch's.
  bool TakeValue(const std::string& option, std::string* value) {
    // An empty next token counts as missing. A token of two quote characters passes here and is
    // refused later by TakePath with "needs a path".
    if (next_ >= args_.size() || args_[next_].empty()) {
      options_.error = option + " needs a value";
      return false;
    }
    *value = args_[next_++];
    return true;
  }

  bool TakePath(const std::string& option, std::string* path) {
    std::string value;
    if (!TakeValue(option, &value)) return false;
    *path = std::string(Unquoted(value));
    if (path->empty()) {
      options_.error = option + " needs a path";
      return false;
    }
    if (HasControlCharacter(*path)) {
      options_.error = option + ": the path holds a control character";
      return false;
    }
    return true;
  }

  void TakePackageUrl(const std::string& token) {
    std::string path;
    if (!Fail(TakeFileUrl(token, &path), token)) return;
    if (!IsPackagePath(path)) {
      options_.error = "not a skin or sound package: " + Quoted(token);
      return;
    }
    options_.copyPackages.push_back(path);
  }

  // Records a failure text for the token; true when there was none.
  bool Fail(const std::string& problem, const std::string& token) {
    // The error is written only on failure, so a success never clears or changes it.
    if (problem.empty()) return true;
    options_.error = Quoted(token) + ": " + problem;
    return false;
  }

  const std::vector<std::string>& args_;
  std::size_t next_ = 0;
  StartOptions options_;
};

}  // namespace

StartOptions ParseStartOptions(const std::vector<std::string>& args) { return Parser(args).Run(); }

std::string StartOptionsHelp() {
  return "Usage: korvo [options] [korvo:NUMBER | PACKAGE.Kxk | PACKAGE.Kxo ...]\n"
         "\n"
         "  /call:NUMBER            fill in NUMBER in the main window (press Send to dial);\n"
         "                          korvo:NUMBER and korvo://NUMBER links do the same\n"
         "  /sendfile PATH          send PATH with the file transfer window of the\n"
         "                          running Korvo\n"
         "  /copypkg PATH           import a skin (.Kxk) or sound scheme (.Kxo) package;\n"
         "                          may be given several times\n"
         "  /min                    start hidden in the notification area, silently\n"
         "  /delaystart             wait a moment before starting (used at log-in)\n"
         "  --dial-on-logon NUMBER  dial NUMBER as soon as Korvo is logged on\n"
         "  -h, --help              show this text\n";
}
