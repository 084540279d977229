/*
 * Wraps a shared library opened with dlopen. Load resolves five optional exports with dlsym and
 * calls Initialize, and each wrapper checks its pointer before calling through it. Unload calls
 * Shutdown before dlclose and clears every pointer, so the wrappers fall back to -1.
 */
#include "platform/handset_plugin.h"

#include <dlfcn.h>

HandsetPlugin::~HandsetPlugin() { Unload(); }

std::string HandsetPluginPath(const std::string& programDir) { return programDir + "/plugins/libkorvo_handset.so"; }

int HandsetPlugin::Load(const std::string& path, HandsetKeyCallback onKey, void* context) {
  // A second Load first shuts down and closes any library already loaded.
  Unload();
  if (path.empty() || path[0] != '/') return -1;
  // RTLD_NOW resolves the library's symbols at once, and RTLD_LOCAL keeps them from serving
  // libraries loaded later.
  library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library_ == nullptr) return -1;
  initialize_ = reinterpret_cast<InitializeFn>(dlsym(library_, "Initialize"));
  shutdown_ = reinterpret_cast<ShutdownFn>(dlsym(library_, "Shutdown"));
  setRinger_ = reinterpret_cast<IntFn>(dlsym(library_, "SetRinger"));
  setActive_ = reinterpret_cast<IntFn>(dlsym(library_, "SetActive"));
  getAudioDeviceNames_ = reinterpret_cast<NamesFn>(dlsym(library_, "GetAudioDeviceNames"));
  // The library stays loaded here, so loaded() is true and the other exports found remain usable.
  if (initialize_ == nullptr) return -1;
  return initialize_(onKey, context);
}

int HandsetPlugin::SetRinger(int mode) { return setRinger_ != nullptr ? setRinger_(mode) : -1; }

int HandsetPlugin::SetActive(int active) { return setActive_ != nullptr ? setActive_(active) : -1; }

int HandsetPlugin::GetAudioDeviceNames(char* record, int recordSize, char* play, int playSize) {
  if (getAudioDeviceNames_ == nullptr || recordSize <= 0 || playSize <= 0) return -1;
  const int result = getAudioDeviceNames_(record, recordSize, play, playSize);
  // The buffers are terminated after the call, whatever the plug-in wrote; with a size of 1 a
  // buffer ends up empty.
  record[recordSize - 1] = '\0';
  play[playSize - 1] = '\0';
  return result;
}

void HandsetPlugin::Unload() {
  if (library_ == nullptr) return;
  if (shutdown_ != nullptr) shutdown_();
  dlclose(library_);
  library_ = nullptr;
  initialize_ = nullptr;
  shutdown_ = nullptr;
  setRinger_ = setActive_ = nullptr;
  getAudioDeviceNames_ = nullptr;
}
