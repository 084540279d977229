#pragma once
// The program's telephone hardware together: the handset plug-in and the
// USB telephone, with the rules for ringing both. Either may be missing;
// then its part does nothing and says nothing.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/handset_plugin.h"
#include "platform/phone_device.h"

// A device name as the settings keep it in memory, terminator included.
inline constexpr int kDeviceNameBytes = 200;

class HandsetDevices {
 public:
  explicit HandsetDevices(std::unique_ptr<PhoneDriver> driver) : phone_(std::move(driver)) {}
  HandsetDevices(const HandsetDevices&) = delete;
  HandsetDevices& operator=(const HandsetDevices&) = delete;

  void DetectPhoneDevice() { phone_.Detect(); }
  bool hasPhoneDevice() const { return phone_.hasDevice(); }
  // The USB telephone's key word (KeypadPhone::PollKey); 0 without one.
  uint32_t PollKey() { return phone_.PollKey(); }

  // Loads the plug-in (HandsetPlugin::Load) and asks it for its device
  // names: either of *record and *play it replaces is changed. Returns
  // Initialize's result or -1.
  int LoadPlugin(const std::string& path, HandsetKeyCallback onKey, void* context, std::string* record,
                 std::string* play);
  void UnloadPlugin() { plugin_.Unload(); }

  // A voice call starts ringing: with the internal ringer the telephone
  // rings itself and the plug-in is told 2; when a ring file plays
  // instead, the plug-in is told 1.
  void StartRinging(bool internalRinger, bool ringFilePlays);
  // Both ringers off (the telephone's and the plug-in's).
  void StopRinging();
  // Whether a call with voice or video is on, for the plug-in.
  void SetActive(bool active) { plugin_.SetActive(active ? 1 : 0); }

  PhoneDeviceLayer& phone() { return phone_; }
  HandsetPlugin& plugin() { return plugin_; }

 private:
  // Declared first: the plug-in is shut down before the telephone goes.
  PhoneDeviceLayer phone_;
  HandsetPlugin plugin_;
};
