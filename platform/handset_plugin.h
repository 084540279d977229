#pragma once
// The handset plug-in: an optional shared library in the program's own
// plug-in folder, loaded by its absolute path only (never through the
// library search path, where another library of that name could stand).
// It reports keys through the callback it is given at initialisation, and
// only through it. Every wrapper returns -1 and does nothing when the
// library or that export is missing.

#include <string>

// released: 1 when the key went up; key: the key code.
using HandsetKeyCallback = void (*)(void* context, int released, int key);

class HandsetPlugin {
 public:
  HandsetPlugin() = default;
  ~HandsetPlugin();  // shuts the plug-in down and unloads it
  HandsetPlugin(const HandsetPlugin&) = delete;
  HandsetPlugin& operator=(const HandsetPlugin&) = delete;

  // Loads the library at path (absolute) and initialises it with the key
  // callback; returns Initialize's result, or -1 when the library does not
  // load, the path is not absolute, or Initialize is missing (the exports
  // found are used all the same).
  int Load(const std::string& path, HandsetKeyCallback onKey, void* context);
  bool loaded() const { return library_ != nullptr; }

  // mode: 0 stop, 1 a ring file plays, 2 the telephone's own ringer rings.
  int SetRinger(int mode);
  int SetActive(int active);
  // The plug-in may replace either name; each buffer's size is passed on
  // and the result is always terminated within it.
  int GetAudioDeviceNames(char* record, int recordSize, char* play, int playSize);
  void Unload();

 private:
  using InitializeFn = int (*)(HandsetKeyCallback, void*);
  using ShutdownFn = int (*)();
  using IntFn = int (*)(int);
  using NamesFn = int (*)(char*, int, char*, int);

  void* library_ = nullptr;
  InitializeFn initialize_ = nullptr;
  ShutdownFn shutdown_ = nullptr;
  IntFn setRinger_ = nullptr;
  IntFn setActive_ = nullptr;
  NamesFn getAudioDeviceNames_ = nullptr;
};

// The plug-in's place: "<program folder>/plugins/libkorvo_handset.so".
std::string HandsetPluginPath(const std::string& programDir);
