// A handset plug-in over the simulated telephone: the test presses keys on
// it (SimulateKey) and they reach the program through the key callback; the
// ringer mode and the active flag are kept for the test to read.

#include <cstring>

#include "platform/handset_plugin.h"

namespace {
HandsetKeyCallback g_onKey = nullptr;
void* g_context = nullptr;
int g_ringer = 0;
int g_active = 0;
}  // namespace

extern "C" {

__attribute__((visibility("default"))) int Initialize(HandsetKeyCallback onKey, void* context) {
  g_onKey = onKey;
  g_context = context;
  return 0;
}
__attribute__((visibility("default"))) int Shutdown() {
  g_onKey = nullptr;
  return 0;
}
__attribute__((visibility("default"))) int SetRinger(int mode) { return g_ringer = mode, 0; }
__attribute__((visibility("default"))) int SetActive(int active) { return g_active = active, 0; }
__attribute__((visibility("default"))) int GetAudioDeviceNames(char* record, int recordSize, char* play, int playSize) {
  // Longer than any buffer the program gives: only the sizes keep it in.
  static const char kName[] = "Simulated telephone handset with a rather long device name for its buffers";
  std::strncpy(record, kName, static_cast<size_t>(recordSize));
  std::strncpy(play, kName, static_cast<size_t>(playSize));
  return 0;
}
__attribute__((visibility("default"))) void SimulateKey(int released, int key) {
  if (g_onKey != nullptr) g_onKey(g_context, released, key);
}
__attribute__((visibility("default"))) int SimulatedRinger() { return g_ringer; }
__attribute__((visibility("default"))) int SimulatedActive() { return g_active; }
}
