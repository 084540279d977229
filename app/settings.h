#pragma once
// Access to the program's settings: the root key and its subkeys, typed reads
// and writes, the scrambled text format, the password hash, window sizes, the
// last called number, the per-user folders and the default sets.
//
// The value names and the defaults of every value are in settings_values.h.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

#include "platform/settings_store.h"

// Subkeys, appended to the root key path. The root itself is kRootKey.
inline constexpr char kRootKey[] = "";
inline constexpr char kDefaultsSubkey[] = "\\Defaults";
inline constexpr char kSavedDefaultsSubkey[] = "\\SavedDefaults";
inline constexpr char kWindowsSizesSubkey[] = "\\WindowsSizes";

// Bytes a read hands out at most (a text counts its terminating zero); a
// longer value is not read and the destination keeps its default.
inline constexpr size_t kReadRoom = 300;
inline constexpr size_t kTextMax = kReadRoom - 1;

inline constexpr size_t kAuthdataSize = 16;
using Authdata = std::array<uint8_t, kAuthdataSize>;

// ---- root key -------------------------------------------------------------

// The root name: `Korvo`, or the `RegistryKey` of section `Korvo` in
// Korvo.ini of the program folder (at most 300 characters).
std::string ReadRootName(const std::string& programDir);
// "Software\" followed by the root name.
std::string BuildRegistryRoot(const std::string& programDir);

// ---- typed access ---------------------------------------------------------

// Reads and writes values under one root key. Every read leaves the
// destination untouched when it fails, so a default is simply the
// destination's content before the read. Reads accept only a stored value of
// the destination's own type: a text never lands in a number and a number
// never in a text buffer, whatever was stored.
class Settings {
 public:
  Settings(SettingsStore* store, std::string root);

  const std::string& root() const { return root_; }
  SettingsStore& store() const { return *store_; }
  // Root + subkey, e.g. "Software\Korvo\Defaults".
  std::string KeyPath(std::string_view subkey) const;

  // Texts longer than maxChars are cut. Returns 0, or -1 when the value is
  // missing, not a text, or needs more than room bytes with its zero.
  int ReadText(std::string_view subkey, std::string_view name, std::string* dest,
               size_t maxChars = kTextMax, size_t room = kReadRoom) const;
  // A fixed buffer: the text is cut to fit and always ends with a zero.
  int ReadText(std::string_view subkey, std::string_view name, char* dest, size_t destSize) const;
  template <size_t N>
  int ReadText(std::string_view subkey, std::string_view name, char (&dest)[N]) const {
    return ReadText(subkey, name, static_cast<char*>(dest), N);
  }
  int ReadNumber(std::string_view subkey, std::string_view name, uint32_t* dest) const;
  int ReadNumber(std::string_view subkey, std::string_view name, int32_t* dest) const;
  // Only a binary value of exactly 16 bytes is taken.
  int ReadBinary(std::string_view subkey, std::string_view name, Authdata* dest) const;
  // A scrambled text (below), cut to maxChars. Its stored form takes two
  // digits a character, so the room is max(300, 2 * maxChars + 2) bytes.
  int ReadScrambled(std::string_view subkey, std::string_view name, std::string* dest, size_t maxChars) const;

  int WriteText(std::string_view subkey, std::string_view name, std::string_view text);
  int WriteNumber(std::string_view subkey, std::string_view name, uint32_t value);
  int WriteBinary(std::string_view subkey, std::string_view name, const Authdata& data);
  int WriteScrambled(std::string_view subkey, std::string_view name, std::string_view text);

 private:
  int ReadTyped(std::string_view subkey, std::string_view name, int type, size_t room, StoreValue* out) const;

  SettingsStore* store_;
  std::string root_;
};

// ---- scrambled text -------------------------------------------------------

// Seed of the byte stream: base plus, for each key character (signed), the
// character shifted left by (3 * position) % 31, with 32-bit wrap-around.
uint32_t ScramblerSeed(std::string_view keyText, uint32_t base);
// Two uppercase hexadecimal digits per byte of text XOR stream.
std::string ScrambleTextWith(std::string_view text, std::string_view keyText, uint32_t base);
// Accepts either case; an odd last digit is ignored. Returns false (and
// leaves *text alone) when a pair is not hexadecimal. The result ends at a
// zero byte, as a stored text would.
bool UnscrambleTextWith(std::string_view hex, std::string_view keyText, uint32_t base, std::string* text);
// The same with the program's key text and seed base.
std::string ScrambleText(std::string_view text);
bool UnscrambleText(std::string_view hex, std::string* text);

// ---- password hash and auto-logon check -----------------------------------

// h = h * M - c * F over the characters (signed bytes) of the account number
// and then the password.
uint32_t PasswordHash(std::string_view account, std::string_view password);
// The password hash of the decimal text of the stored `LogonPassword`.
uint32_t AutoLogonCheckValue(std::string_view account, uint32_t logonPassword);

// ---- window sizes ---------------------------------------------------------

struct WindowSize {
  int width = 0;
  int height = 0;
};
// Stored as width in the low 16 bits, height in the high 16 bits.
uint32_t PackWindowSize(WindowSize size);
WindowSize UnpackWindowSize(uint32_t value);
// When a size other than 0 is stored under the window's name, grows *size to
// at least the stored size per dimension and returns 1; else returns 0.
int RestoreWindowSize(const Settings& settings, std::string_view window, WindowSize* size);
// Dimensions outside 0..65535 are clamped. Returns 0 or -1.
int SaveWindowSize(Settings& settings, std::string_view window, WindowSize size);

// ---- last called number ---------------------------------------------------

inline constexpr size_t kNumberTextMax = 30;
// Keeps the text (cut to 30 characters) as the last called number and writes
// `LastCalledNumber`.
void RememberLastNumber(Settings& settings, std::string* lastCalled, std::string_view text);
// When *buffer is empty, fills it with the last called number, hands it to
// showNumber (the number display) and returns 1; returns 0 otherwise.
int RecallLastNumber(const std::string& lastCalled, std::string* buffer,
                     const std::function<void(const std::string&)>& showNumber);

// ---- per-user folders -----------------------------------------------------

struct UserFolders {
  std::string documents;      // <documents>/Korvo
  std::string receivedFiles;  // created by the receive window
  std::string voiceMessages;  // created when needed
  std::string receivedVideo;
  std::string sentVideo;
};
UserFolders DeriveUserFolders(const std::string& documentsShellDir);
// Creates the documents folder and both video message folders. Returns 0, or
// -1 when one of them cannot be made.
int CreateUserFolders(const UserFolders& folders);
// Moves "<documents>/Received by Korvo" to the received-files folder and
// "<program>/Messages" to the voice-messages folder. A move whose source is
// missing or whose target exists is skipped.
void MoveOlderFolders(const UserFolders& folders, const std::string& documentsShellDir,
                      const std::string& programDir);

// ---- default sets ---------------------------------------------------------

// Copies every value of the root key into "\SavedDefaults". Returns 0 or -1.
int SaveDefaults(Settings& settings);
// Copies every value of "\SavedDefaults" (what SaveDefaults wrote) over the
// root key, or of "\Defaults" while nothing was saved (values the set lacks
// stay as they are), and deletes "\WindowsSizes". Returns the copy's result:
// -1 when there is neither set; the window sizes are removed either way.
// The caller reads the settings again afterwards.
int RestoreDefaults(Settings& settings);
