#pragma once
// The settings store in memory and its text file form.
//
// The store keeps what the Windows registry kept for the program: keys named
// by backslash paths ("Software\Korvo\Defaults"), each holding named values of
// three types. Key paths and value names compare without regard to ASCII case,
// as registry names do; the spelling first written is kept.
//
// File form (human-readable, one value a line):
//
//   ; comment
//   [Software\Korvo]
//   Language = sz:"English"
//   Port = dword:0x00002710
//   "odd name" = binary:00FF10
//
// Texts and quoted names escape \\ \" \n \r \t and other control bytes as
// \xHH. Section headers escape control bytes, '%', '[' and ']' as %HH. Lines
// that cannot be read are skipped (and counted), so one damaged line never
// costs the rest of the settings.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Value types, numbered as the registry numbers them.
inline constexpr int kStoreText = 1;
inline constexpr int kStoreBinary = 3;
inline constexpr int kStoreNumber = 4;

struct StoreValue {
  std::string name;
  int type = kStoreText;
  std::string data;     // text (never holds a zero byte) or binary bytes
  uint32_t number = 0;  // kStoreNumber only

  // Bytes a registry read would hand out: a text counts its terminating zero.
  size_t DataSize() const;
  bool operator==(const StoreValue&) const = default;
};

StoreValue TextValue(std::string_view name, std::string_view text);
StoreValue NumberValue(std::string_view name, uint32_t number);
StoreValue BinaryValue(std::string_view name, std::string_view bytes);

struct StoreKey {
  std::string path;  // normalised, see NormalizeKeyPath
  std::vector<StoreValue> values;

  const StoreValue* Find(std::string_view name) const;
  // Replaces the value of the same name (keeping that name's spelling) or
  // appends a new one.
  void Set(const StoreValue& value);
  bool operator==(const StoreKey&) const = default;
};

struct StoreContents {
  std::vector<StoreKey> keys;

  const StoreKey* Find(std::string_view path) const;
  StoreKey* Find(std::string_view path);
  // True when the key was created or a key below it was: as in the
  // registry, creating "A\B" makes "A" exist too.
  bool Exists(std::string_view path) const;
  // Returns the key, creating it (empty) when missing.
  StoreKey& Create(std::string_view path);
  // Removes the key and every key below it. Returns 0, or -1 when the key
  // did not exist (or the path is empty).
  int DeleteTree(std::string_view path);
  bool operator==(const StoreContents&) const = default;
};

// Drops empty components, so "\Software\\Korvo\" is "Software\Korvo".
std::string NormalizeKeyPath(std::string_view path);
// ASCII case-insensitive equality, as registry names compare.
bool SameStoreName(std::string_view a, std::string_view b);

// Parses a whole file. Returns the number of lines that were skipped because
// they could not be read; the rest is in *out (replacing its contents).
int ParseStoreText(std::string_view text, StoreContents* out);
std::string FormatStoreText(const StoreContents& contents);
