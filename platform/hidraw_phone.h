#pragma once
// The USB telephone through the kernel's hidraw interface. The telephone is
// found through sysfs: the first hidraw node whose device has the
// telephone's vendor id is opened and its product id reported (the device
// layer then decides whether it is a telephone it knows). A register
// transfer is one feature report, report id 4: the driver's register
// request (EncodeRegisterRequest) with the data byte itself at offset 16,
// where a request inside the program carries its address. A read sends the
// request and fetches the same report back with the byte read at offset 16.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/handset_keypad.h"

// The vendor id the telephone's chip reports; another can be named (below).
inline constexpr uint32_t kPhoneVendorId = 0x0B21;
inline constexpr uint8_t kRegisterReportId = 4;
inline constexpr size_t kRegisterReportBytes = 20;

struct HidrawSearch {
  std::string sysfsRoot = "/sys";  // tests put a tree of their own here
  std::string devRoot = "/dev";
  uint32_t vendorId = kPhoneVendorId;
};

// Reads bus, vendor and product out of the HID_ID line of a hidraw
// device's uevent text ("HID_ID=0003:0000VVVV:0000PPPP"). False when there
// is no well-formed line.
bool ParseHidUevent(std::string_view text, uint32_t* bus, uint32_t* vendor, uint32_t* product);

// The first hidraw node (in name order) of a device of the vendor: true
// with the node's path under devRoot and the device's product id.
bool FindHidrawNode(const HidrawSearch& search, std::string* node, uint32_t* productId);

// The feature report of one register transfer: a read, or a write of value.
std::array<uint8_t, kRegisterReportBytes> RegisterReport(int reg, bool read, uint8_t value);
// The byte a read of reg returned, from the report the device gave back.
// False when it is not the answer to that read (another report, another
// register, too short).
bool RegisterValueFromReply(const uint8_t* reply, size_t size, int reg, uint8_t* value);

class HidrawPhoneDriver : public PhoneDriver {
 public:
  explicit HidrawPhoneDriver(HidrawSearch search) : search_(std::move(search)) {}
  ~HidrawPhoneDriver() override;
  bool Open(uint32_t* productId) override;
  void Close() override;
  int ReadRegister(int reg, uint8_t* value) override;
  int WriteRegister(int reg, uint8_t value) override;
  bool open() const { return fd_ >= 0; }
  const std::string& node() const { return node_; }

 protected:
  // One feature report to the device, and one fetched from it (report[0]
  // names the report); true when done. Tests stand in for the device here.
  virtual bool SendFeature(const uint8_t* report, size_t size);
  virtual bool GetFeature(uint8_t* report, size_t size);

 private:
  HidrawSearch search_;
  std::string node_;
  int fd_ = -1;
};
