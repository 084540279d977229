/*
 * Checks HandsetPlugin against the simulated plug-in library at KORVO_HANDSET_SIM. The tests load
 * the plug-in, drive it through its own simulation entry points and compare what HandsetPlugin
 * reports. They cover key reports through the callback, the ringer and active modes, device names
 * that stay within the given buffer sizes, and the refusal of bare or relative names and missing
 * libraries.
 */
#include "platform/handset_plugin.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

namespace {

// Gathers each (released, key) pair in the order the plug-in reports it; OnKey gets the object
// back from the context pointer handed to Load.
struct Keys {
  std::vector<std::pair<int, int>> seen;
  static void OnKey(void* context, int released, int key) {
    static_cast<Keys*>(context)->seen.emplace_back(released, key);
  }
};

TEST(HandsetPlugin, LoadsByAbsolutePathAndReportsKeysThroughTheCallback) {
  Keys keys;
  HandsetPlugin plugin;
  ASSERT_EQ(plugin.Load(KORVO_HANDSET_SIM, &Keys::OnKey, &keys), 0);
  // RTLD_NOLOAD gives a handle only when the library is already mapped, so a non-null handle shows
  // that Load mapped this very file.
  void* same = dlopen(KORVO_HANDSET_SIM, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(same, nullptr);
  auto simulateKey = reinterpret_cast<void (*)(int, int)>(dlsym(same, "SimulateKey"));
  auto ringer = reinterpret_cast<int (*)()>(dlsym(same, "SimulatedRinger"));
  simulateKey(0, '5');
  simulateKey(1, '5');
  EXPECT_EQ(keys.seen, (std::vector<std::pair<int, int>>{{0, '5'}, {1, '5'}}));
  EXPECT_EQ(plugin.SetRinger(2), 0);
  EXPECT_EQ(ringer(), 2);
  EXPECT_EQ(plugin.SetActive(1), 0);
  // Drops the extra reference that the RTLD_NOLOAD dlopen took.
  dlclose(same);
}

TEST(HandsetPlugin, DeviceNamesStayInTheirBuffers) {
  HandsetPlugin plugin;
  ASSERT_EQ(plugin.Load(KORVO_HANDSET_SIM, nullptr, nullptr), 0);
  // Four bytes more than the size passed, all 'x', so any write past 16 bytes shows.
  char record[16 + 4];
  char play[200];
  std::memset(record, 'x', sizeof record);
  ASSERT_EQ(plugin.GetAudioDeviceNames(record, 16, play, sizeof play), 0);
  // 15 characters and the terminator fill exactly the 16 bytes allowed.
  EXPECT_EQ(std::strlen(record), 15u);
  EXPECT_EQ(record[17], 'x') << "nothing written past the given size";
  EXPECT_EQ(std::string(play).substr(0, 20), "Simulated telephone ");
}

TEST(HandsetPlugin, BareNamesAndMissingLibrariesAreRefused) {
  HandsetPlugin plugin;
  EXPECT_EQ(plugin.Load("libkorvo_handset.so", nullptr, nullptr), -1);
  EXPECT_EQ(plugin.Load("plugins/libkorvo_handset.so", nullptr, nullptr), -1);
  // After every refusal nothing is loaded, and each call then answers -1.
  EXPECT_EQ(plugin.Load(HandsetPluginPath("/nonexistent"), nullptr, nullptr), -1);
  EXPECT_FALSE(plugin.loaded());
  char a[8], b[8];
  EXPECT_EQ(plugin.SetRinger(1), -1);
  EXPECT_EQ(plugin.SetActive(1), -1);
  EXPECT_EQ(plugin.GetAudioDeviceNames(a, 8, b, 8), -1);
}

}  // namespace
