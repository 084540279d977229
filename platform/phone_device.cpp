/*
 * Picks the telephone driver named by the program's options and runs detection on it.
 * MakePhoneDriver maps each name to a driver or to null. PhoneDeviceLayer::Detect drops any
 * current device, opens the driver and keeps the device only when the reported product is
 * kKeypadProductId. Release destroys the device before the driver is closed.
 */
#include "platform/phone_device.h"

#include <charconv>

#include "platform/hidraw_phone.h"

std::unique_ptr<PhoneDriver> MakePhoneDriver(const std::string& name) { return MakePhoneDriver(name, HidrawSearch{}); }

std::unique_ptr<PhoneDriver> MakePhoneDriver(const std::string& name, const HidrawSearch& search) {
  if (name == "simulated") return std::make_unique<SimulatedTelephone>();
  if (name.empty() || name == "hidraw") return std::make_unique<HidrawPhoneDriver>(search);
  constexpr char kVendorPrefix[] = "hidraw:";
  // After the 7-character prefix at most four hex digits fit within 11 characters: "hidraw:" alone
  // and "hidraw:12345" give null.
  if (name.rfind(kVendorPrefix, 0) == 0 && name.size() > sizeof kVendorPrefix - 1 && name.size() <= 11) {
    const char* first = name.data() + sizeof kVendorPrefix - 1;
    const char* last = name.data() + name.size();
    uint32_t vendor = 0;
    const auto [end, ec] = std::from_chars(first, last, vendor, 16);
    // The whole rest must be hexadecimal, in either case.
    if (ec != std::errc() || end != last || vendor > 0xFFFF) return nullptr;
    HidrawSearch other = search;
    other.vendorId = vendor;
    return std::make_unique<HidrawPhoneDriver>(other);
  }
  return nullptr;
}

PhoneDeviceLayer::~PhoneDeviceLayer() { Release(); }

void PhoneDeviceLayer::Release() {
  // Without a device nothing is closed here.
  if (!device_) return;
  device_.reset();
  driver_->Close();
}

void PhoneDeviceLayer::Detect() {
  Release();
  if (!driver_) return;
  uint32_t productId = 0;
  if (!driver_->Open(&productId)) return;
  if (productId != kKeypadProductId) {
    driver_->Close();
    return;
  }
  device_ = std::make_unique<KeypadPhone>(*driver_);
  // Start runs once for each newly made device.
  device_->Start();
}
