#pragma once
// The USB telephone layer: at most one telephone, found on its driver by
// the product id the driver reports. Everything here runs on the program's
// window thread; a re-detection replaces the device between two polls.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/handset_keypad.h"

struct HidrawSearch;

// The driver of a telephone named by the program's options: "" or "hidraw"
// (the telephone among the hidraw devices), "hidraw:VVVV" (the same with
// another vendor id, hexadecimal), "simulated" (the simulated telephone)
// or "none". Null for "none" and for a name that is none of these.
std::unique_ptr<PhoneDriver> MakePhoneDriver(const std::string& name);
std::unique_ptr<PhoneDriver> MakePhoneDriver(const std::string& name, const HidrawSearch& search);

class PhoneDeviceLayer {
 public:
  // Without a driver there is never a device.
  explicit PhoneDeviceLayer(std::unique_ptr<PhoneDriver> driver) : driver_(std::move(driver)) {}
  // Destroys the device and closes the driver; the ringer is left as it is.
  ~PhoneDeviceLayer();
  PhoneDeviceLayer(const PhoneDeviceLayer&) = delete;
  PhoneDeviceLayer& operator=(const PhoneDeviceLayer&) = delete;

  // (Re)detects the telephone: a device that exists is destroyed (its
  // ringer is not switched) and the driver closed; then the driver opens
  // the telephone, and one of kKeypadProductId becomes the device and is
  // started. Any other product is closed again. Silent either way.
  void Detect();

  bool hasDevice() const { return device_ != nullptr; }
  // 0 without a device; else KeypadPhone::PollKey.
  uint32_t PollKey() { return device_ ? device_->PollKey() : 0; }
  // Switches the telephone's ringer; nothing without a device.
  void SetRing(bool on) {
    if (device_) device_->SetRing(on);
  }
  PhoneDriver* driver() { return driver_.get(); }

 private:
  void Release();

  std::unique_ptr<PhoneDriver> driver_;
  std::unique_ptr<KeypadPhone> device_;
};
