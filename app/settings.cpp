/*
 * Reads and writes the program's settings through a SettingsStore under a root key whose name
 * comes from an ini file beside the program. Settings joins its root with a subkey, and every
 * typed read goes through ReadTyped, which refuses a value of the wrong type or larger than the
 * allowed room. The scrambled variants put a reversible XOR stream and hex encoding on top of
 * plain text values. Free helpers pack window sizes into one number, keep the last dialled number,
 * lay out and migrate the per-user folders, and copy the whole value set to and from a
 * saved-defaults key.
 */
#include "app/settings.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sys/stat.h>

#include "app/builtin_constants.h"
#include "app/setting_names.h"
#include "platform/paths.h"

namespace {

constexpr size_t kRootNameMax = 300;

// Strips spaces, tabs, CR and LF from both ends; an all-blank input becomes empty.
std::string_view TrimBlanks(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// The value of key in section of an ini file, read as the system's profile
// functions read it: names compare without case, the first match counts,
// blanks around the value and one pair of enclosing quotes are dropped.
bool ReadIniValue(const std::string& path, std::string_view section, std::string_view key, std::string* value) {
  std::ifstream file(path);
  std::string raw;
  bool inSection = false;
  bool sectionSeen = false;
  while (std::getline(file, raw)) {
    std::string_view line = TrimBlanks(raw);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      size_t close = line.find(']');
      // Any header met while inside the matching section ends the search. So only the first
      // section with that name is searched, and a key missing there is reported missing even if a
      // later section repeats the name.
      if (sectionSeen && inSection) return false;
      // A header without ']' never matches. The bracketed name is trimmed first, so "[ Setup ]"
      // matches setup.
      inSection = close != std::string_view::npos && SameStoreName(TrimBlanks(line.substr(1, close - 1)), section);
      sectionSeen = sectionSeen || inSection;
      continue;
    }
    size_t eq = line.find('=');
    if (!inSection || eq == std::string_view::npos || !SameStoreName(TrimBlanks(line.substr(0, eq)), key)) continue;
    std::string_view v = TrimBlanks(line.substr(eq + 1));
    // Quotes are dropped only when both ends carry the same kind: 'abc' gives abc, while 'abc"
    // stays whole.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
      v = v.substr(1, v.size() - 2);
    }
    value->assign(v);
    return true;
  }
  return false;
}

// Goes through signed char so that bytes from 0x80 up count as negative, e.g. 0xE9 gives -23,
// whatever the platform's char signedness.
int32_t SignedChar(char c) { return static_cast<int32_t>(static_cast<signed char>(c)); }

uint32_t NextScramblerState(uint32_t state) { return state * 214013u + 2531011u; }

// XORs bytes with the low bytes of the generator's outputs (bits 16 to 30).
void ApplyStream(std::string* bytes, std::string_view keyText, uint32_t base) {
  // The generator restarts from the same seed on every call, and XOR undoes itself, so this one
  // routine both scrambles and unscrambles.
  uint32_t state = ScramblerSeed(keyText, base);
  for (char& c : *bytes) {
    state = NextScramblerState(state);
    uint32_t output = (state >> 16) & 0x7FFFu;
    c = static_cast<char>(static_cast<unsigned char>(c) ^ (output & 0xFFu));
  }
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Keeps each dimension within 16 bits for packing: -5 becomes 0 and 70000 becomes 65535.
int ClampDimension(int v) { return std::clamp(v, 0, 0xFFFF); }

bool PathExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

void MoveFolderIfFree(const std::string& from, const std::string& to) {
  // rename() would replace an empty target folder; the old data must not
  // take the place of anything that already exists.
  if (!PathExists(from) || PathExists(to)) return;
  rename(from.c_str(), to.c_str());
}

}  // namespace

// ---- root key -------------------------------------------------------------

std::string ReadRootName(const std::string& programDir) {
  std::string name;
  // A missing file, section or key and an empty value all give kDefaultRootName.
  if (!ReadIniValue(programDir + "/" + kIniFileName, kIniSection, kIniRootKey, &name) || name.empty()) {
    return kDefaultRootName;
  }
  if (name.size() > kRootNameMax) name.resize(kRootNameMax);
  return name;
}

std::string BuildRegistryRoot(const std::string& programDir) { return "Software\\" + ReadRootName(programDir); }

// ---- typed access ---------------------------------------------------------

Settings::Settings(SettingsStore* store, std::string root) : store_(store), root_(std::move(root)) {}

std::string Settings::KeyPath(std::string_view subkey) const { return root_ + std::string(subkey); }

int Settings::ReadTyped(std::string_view subkey, std::string_view name, int type, size_t room,
                        StoreValue* out) const {
  StoreValue value;
  if (store_->ReadValue(KeyPath(subkey), name, &value) != 0) return -1;
  // Fails without touching out when the store has no such value, holds another type, or holds data
  // larger than room.
  if (value.type != type || value.DataSize() > room) return -1;
  *out = std::move(value);
  return 0;
}

int Settings::ReadText(std::string_view subkey, std::string_view name, std::string* dest, size_t maxChars,
                       size_t room) const {
  StoreValue value;
  if (ReadTyped(subkey, name, kStoreText, room, &value) != 0) return -1;
  if (value.data.size() > maxChars) value.data.resize(maxChars);
  *dest = std::move(value.data);
  return 0;
}

int Settings::ReadText(std::string_view subkey, std::string_view name, char* dest, size_t destSize) const {
  // destSize counts the terminating NUL. A 10-byte buffer takes at most 9 characters, and a
  // zero-size buffer fails at once.
  if (destSize == 0) return -1;
  std::string text;
  if (ReadText(subkey, name, &text, destSize - 1) != 0) return -1;
  std::memcpy(dest, text.data(), text.size());
  dest[text.size()] = '\0';
  return 0;
}

int Settings::ReadNumber(std::string_view subkey, std::string_view name, uint32_t* dest) const {
  StoreValue value;
  if (ReadTyped(subkey, name, kStoreNumber, kReadRoom, &value) != 0) return -1;
  *dest = value.number;
  return 0;
}

int Settings::ReadNumber(std::string_view subkey, std::string_view name, int32_t* dest) const {
  uint32_t raw = 0;
  if (ReadNumber(subkey, name, &raw) != 0) return -1;
  *dest = static_cast<int32_t>(raw);
  return 0;
}

int Settings::ReadBinary(std::string_view subkey, std::string_view name, Authdata* dest) const {
  StoreValue value;
  if (ReadTyped(subkey, name, kStoreBinary, kReadRoom, &value) != 0) return -1;
  // The stored data must be exactly as long as Authdata; shorter or longer data is refused and
  // dest is left unchanged.
  if (value.data.size() != dest->size()) return -1;
  std::memcpy(dest->data(), value.data.data(), dest->size());
  return 0;
}

int Settings::ReadScrambled(std::string_view subkey, std::string_view name, std::string* dest,
                            size_t maxChars) const {
  // The stored form takes two digits a character, so a list as long as the
  // engine keeps needs more than the usual room.
  size_t room = std::max(kReadRoom, 2 * maxChars + 2);
  std::string hex;
  // With maxChars 1000, room is at least 2002, so 2000 hex digits are accepted. Any non-hex
  // character then fails the read, and the decoded text is cut to maxChars.
  if (ReadText(subkey, name, &hex, room - 1, room) != 0) return -1;
  std::string text;
  if (!UnscrambleText(hex, &text)) return -1;
  if (text.size() > maxChars) text.resize(maxChars);
  *dest = std::move(text);
  return 0;
}

int Settings::WriteText(std::string_view subkey, std::string_view name, std::string_view text) {
  return store_->WriteValue(KeyPath(subkey), TextValue(name, text));
}

int Settings::WriteNumber(std::string_view subkey, std::string_view name, uint32_t value) {
  return store_->WriteValue(KeyPath(subkey), NumberValue(name, value));
}

int Settings::WriteBinary(std::string_view subkey, std::string_view name, const Authdata& data) {
  std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
  return store_->WriteValue(KeyPath(subkey), BinaryValue(name, bytes));
}

int Settings::WriteScrambled(std::string_view subkey, std::string_view name, std::string_view text) {
  return WriteText(subkey, name, ScrambleText(text));
}

// ---- scrambled text -------------------------------------------------------

uint32_t ScramblerSeed(std::string_view keyText, uint32_t base) {
  uint32_t seed = base;
  for (size_t i = 0; i < keyText.size(); ++i) {
    // Shifts run 0, 3, …, 30, and the twelfth character wraps to 2, so every shift stays below 32.
    uint32_t shift = static_cast<uint32_t>((3 * i) % 31);
    seed += static_cast<uint32_t>(SignedChar(keyText[i])) << shift;
  }
  return seed;
}

std::string ScrambleTextWith(std::string_view text, std::string_view keyText, uint32_t base) {
  static const char kDigits[] = "0123456789ABCDEF";
  // Anything after an embedded NUL is dropped, and each remaining byte yields two uppercase hex
  // digits.
  std::string bytes(text.substr(0, text.find('\0')));
  ApplyStream(&bytes, keyText, base);
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (char c : bytes) {
    unsigned char b = static_cast<unsigned char>(c);
    hex.push_back(kDigits[b >> 4]);
    hex.push_back(kDigits[b & 0x0F]);
  }
  return hex;
}

bool UnscrambleTextWith(std::string_view hex, std::string_view keyText, uint32_t base, std::string* text) {
  std::string bytes;
  // Digits are taken in pairs; an odd final digit is ignored.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    int hi = HexDigit(hex[i]);
    int lo = HexDigit(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes.push_back(static_cast<char>(hi * 16 + lo));
  }
  ApplyStream(&bytes, keyText, base);
  // Cuts at the first NUL byte; with none, find gives npos and min keeps the full length.
  bytes.resize(std::min(bytes.size(), bytes.find('\0')));
  *text = std::move(bytes);
  return true;
}

std::string ScrambleText(std::string_view text) {
  return ScrambleTextWith(text, kScramblerKeyText, kScramblerSeedBase);
}

bool UnscrambleText(std::string_view hex, std::string* text) {
  return UnscrambleTextWith(hex, kScramblerKeyText, kScramblerSeedBase, text);
}

// ---- password hash and auto-logon check -----------------------------------

uint32_t PasswordHash(std::string_view account, std::string_view password) {
  uint32_t h = 0;
  auto mix = [&h](std::string_view text) {
    for (char c : text) {
      h = h * kPasswordHashMultiplier - static_cast<uint32_t>(SignedChar(c)) * kPasswordHashCharFactor;
    }
  };
  mix(account);
  mix(password);
  return h;
}

uint32_t AutoLogonCheckValue(std::string_view account, uint32_t logonPassword) {
  char decimal[16];
  // Hashes the number's unsigned decimal text, e.g. 42 as "42"; 16 bytes hold the ten digits of
  // any 32-bit value.
  std::snprintf(decimal, sizeof(decimal), "%u", static_cast<unsigned>(logonPassword));
  return PasswordHash(account, decimal);
}

// ---- window sizes ---------------------------------------------------------

uint32_t PackWindowSize(WindowSize size) {
  // Width fills the low 16 bits and height the high ones, so 800 by 600 packs to 800 + 600·65536 =
  // 39322400.
  return static_cast<uint32_t>(ClampDimension(size.width)) |
         (static_cast<uint32_t>(ClampDimension(size.height)) << 16);
}

WindowSize UnpackWindowSize(uint32_t value) {
  return WindowSize{static_cast<int>(value & 0xFFFFu), static_cast<int>(value >> 16)};
}

int RestoreWindowSize(const Settings& settings, std::string_view window, WindowSize* size) {
  uint32_t stored = 0;
  if (settings.ReadNumber(kWindowsSizesSubkey, window, &stored) != 0 || stored == 0) return 0;
  WindowSize s = UnpackWindowSize(stored);
  // Only grows the caller's size: each stored dimension smaller than the given one is ignored.
  size->width = std::max(size->width, s.width);
  size->height = std::max(size->height, s.height);
  return 1;
}

int SaveWindowSize(Settings& settings, std::string_view window, WindowSize size) {
  return settings.WriteNumber(kWindowsSizesSubkey, window, PackWindowSize(size));
}

// ---- last called number ---------------------------------------------------

void RememberLastNumber(Settings& settings, std::string* lastCalled, std::string_view text) {
  lastCalled->assign(text.substr(0, std::min(text.size(), kNumberTextMax)));
  settings.WriteText(kRootKey, setting::LastCalledNumber, *lastCalled);
}

int RecallLastNumber(const std::string& lastCalled, std::string* buffer,
                     const std::function<void(const std::string&)>& showNumber) {
  // Fills the buffer only when it is empty, returning 1 when it did and 0 when the buffer already
  // held text.
  if (!buffer->empty()) return 0;
  *buffer = lastCalled;
  if (showNumber) showNumber(*buffer);
  return 1;
}

// ---- per-user folders -----------------------------------------------------

UserFolders DeriveUserFolders(const std::string& documentsShellDir) {
  UserFolders f;
  f.documents = documentsShellDir + "/Korvo";
  f.receivedFiles = f.documents + "/Received Files";
  f.voiceMessages = f.documents + "/Voice Messages";
  f.receivedVideo = f.documents + "/Received video messages";
  f.sentVideo = f.documents + "/Sent video messages";
  return f;
}

int CreateUserFolders(const UserFolders& folders) {
  int rc = 0;
  // Received Files and Voice Messages are not created here; MoveOlderFolders may move older
  // folders into those places.
  for (const std::string* dir : {&folders.documents, &folders.receivedVideo, &folders.sentVideo}) {
    // One failure does not stop the others, but any failure makes the result -1.
    if (MakeDirs(*dir, 0700) != 0) rc = -1;
  }
  return rc;
}

void MoveOlderFolders(const UserFolders& folders, const std::string& documentsShellDir,
                      const std::string& programDir) {
  // Each move happens only if the older folder exists and the new place is free, so calling this
  // again changes nothing.
  MoveFolderIfFree(documentsShellDir + "/Received by Korvo", folders.receivedFiles);
  MoveFolderIfFree(programDir + "/Messages", folders.voiceMessages);
}

// ---- default sets ---------------------------------------------------------

int SaveDefaults(Settings& settings) {
  return settings.store().CopyValues(settings.root(), settings.KeyPath(kSavedDefaultsSubkey));
}

int RestoreDefaults(Settings& settings) {
  // What Save wrote is what the user asks back; the shipped "\Defaults" set
  // serves only while nothing was saved.
  const std::string saved = settings.KeyPath(kSavedDefaultsSubkey);
  const bool haveSaved = settings.store().KeyExists(saved);
  int rc = settings.store().CopyValues(haveSaved ? saved : settings.KeyPath(kDefaultsSubkey), settings.root());
  // Stored window sizes are removed whatever the copy returned, so RestoreWindowSize then leaves
  // each size as the caller gives it. rc reflects only the copy.
  settings.store().DeleteKey(settings.KeyPath(kWindowsSizesSubkey));
  return rc;
}
