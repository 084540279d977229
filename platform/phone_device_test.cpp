/*
 * Tests the telephone layer without hardware. FakeSystem builds a sysfs tree and a dev folder of
 * its own, and ReportedTelephone answers feature reports from a SimulatedTelephone held in memory.
 * The tests cover uevent parsing, node order, the register report layout, ringer switching as a
 * series of reports, driver selection by name, absent telephones and re-detection. They also check
 * HandsetDevices together with the simulated plug-in.
 */
#include "platform/phone_device.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/handset_devices.h"
#include "platform/hidraw_phone.h"
#include "platform/test_folder_test_util.h"

namespace {

// A sysfs tree and a /dev of our own, with hidraw devices as the kernel
// lists them.
struct FakeSystem {
  // Vendor 0x1234 is what the hidraw driver searches for unless a name gives another.
  FakeSystem() : root(MakeTestFolder("hidraw")) {
    search.sysfsRoot = root + "/sys";
    search.devRoot = root + "/dev";
    search.vendorId = 0x1234;
    std::filesystem::create_directories(search.devRoot);
  }
  void AddDevice(const std::string& name, const std::string& uevent) {
    const std::string folder = search.sysfsRoot + "/class/hidraw/" + name + "/device";
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/uevent") << uevent;
    // The node is an empty plain file: it opens read-write, but every feature ioctl on it fails.
    std::ofstream(search.devRoot + "/" + name) << "";
  }
  // Builds the HID_ID line from four-digit vendor and product texts, padded to eight digits with
  // zeros, between two other lines.
  static std::string Uevent(const char* vendor, const char* product) {
    return std::string("DRIVER=hid-generic\nHID_ID=0003:0000") + vendor + ":0000" + product +
           "\nHID_NAME=Telephone\n";
  }
  std::string root;
  HidrawSearch search;
};

// A hidraw driver whose feature reports reach a telephone in memory, the
// way the real device would take them.
class ReportedTelephone final : public HidrawPhoneDriver {
 public:
  explicit ReportedTelephone(const HidrawSearch& search) : HidrawPhoneDriver(search) {}
  // The in-memory telephone that the reports reach, and every report sent, in order.
  SimulatedTelephone device;
  std::vector<std::array<uint8_t, kRegisterReportBytes>> sent;

 protected:
  bool SendFeature(const uint8_t* report, size_t size) override {
    if (size != kRegisterReportBytes) return false;
    std::array<uint8_t, kRegisterReportBytes> copy;
    std::copy_n(report, size, copy.begin());
    sent.push_back(copy);
    // Byte 8 is 1 in a read request and 0 in a write (see RegisterReports), so a read only
    // remembers the register at byte 4 until the fetch.
    if (report[8] == 1) {
      pending_ = report[4];
      return true;
    }
    // A write applies the data byte at offset 16 to the register at byte 4.
    return device.WriteRegister(report[4], report[16]) != 0;
  }
  bool GetFeature(uint8_t* report, size_t size) override {
    // A fetch succeeds only after a read request, and clearing pending_ makes a second fetch fail.
    if (pending_ < 0 || size < kRegisterReportBytes) return false;
    auto reply = RegisterReport(pending_, true, 0);
    // The byte read goes to offset 16 of a read report for the same register, which is what
    // RegisterValueFromReply accepts.
    if (device.ReadRegister(pending_, &reply[16]) == 0) return false;
    std::copy(reply.begin(), reply.end(), report);
    pending_ = -1;
    return true;
  }

 private:
  // -1 means no read is waiting.
  int pending_ = -1;
};

TEST(HidrawPhone, UeventLines) {
  struct Case {
    const char* name;
    const char* text;
    bool ok;
    uint32_t vendor, product;
  };
  const Case cases[] = {
      {"usb device", "DRIVER=x\nHID_ID=0003:00001234:0000B210\nHID_NAME=y\n", true, 0x1234, 0xB210},
      {"last line without newline", "HID_ID=0003:0000ABCD:00000001", true, 0xABCD, 1},
      {"no id line", "DRIVER=x\nHID_NAME=y\n", false, 0, 0},
      {"two fields only", "HID_ID=0003:00001234\n", false, 0, 0},
      {"not hexadecimal", "HID_ID=0003:0000XYZ1:0000B210\n", false, 0, 0},
      {"field too long", "HID_ID=0003:000001234:0000B210\n", false, 0, 0},
      {"empty field", "HID_ID=0003::0000B210\n", false, 0, 0},
      {"empty", "", false, 0, 0},
  };
  for (const Case& c : cases) {
    uint32_t bus = 0, vendor = 0, product = 0;
    EXPECT_EQ(ParseHidUevent(c.text, &bus, &vendor, &product), c.ok) << c.name;
    if (!c.ok) continue;
    EXPECT_EQ(vendor, c.vendor) << c.name;
    EXPECT_EQ(product, c.product) << c.name;
  }
}

TEST(HidrawPhone, TheTelephoneIsFoundByItsVendorInNodeOrder) {
  FakeSystem system;
  std::string node;
  uint32_t product = 0;
  // With no devices the class/hidraw folder does not exist yet, and the search finds nothing.
  EXPECT_FALSE(FindHidrawNode(system.search, &node, &product)) << "no hidraw devices at all";
  system.AddDevice("hidraw0", FakeSystem::Uevent("046D", "C52B"));     // another vendor's mouse
  system.AddDevice("hidraw1", "DRIVER=hid-generic\nHID_ID=broken\n");  // unreadable id
  system.AddDevice("hidraw10", FakeSystem::Uevent("1234", "B210"));
  system.AddDevice("hidraw2", FakeSystem::Uevent("1234", "B211"));
  // hidraw0 has another vendor, hidraw1 no readable id and hidrawx no kernel name; of hidraw2 and
  // hidraw10, the numeric order picks hidraw2.
  system.AddDevice("hidrawx", FakeSystem::Uevent("1234", "B210"));  // not a node name of the kernel
  ASSERT_TRUE(FindHidrawNode(system.search, &node, &product));
  EXPECT_EQ(node, system.search.devRoot + "/hidraw2") << "hidraw2 comes before hidraw10";
  EXPECT_EQ(product, 0xB211u);
}

TEST(HidrawPhone, RegisterReports) {
  // Report id 4 at byte 0, register at 4 and the byte written at 16; a read instead has 1 at byte
  // 8 and 0 at 16 even when 0x77 is passed.
  const std::array<uint8_t, 20> write = {4, 0, 0, 0, 0x12, 0, 1, 0, 0, 0x55, 0, 0, 1, 0, 0, 0, 0xDF, 0, 0, 0};
  EXPECT_EQ(RegisterReport(0x12, false, 0xDF), write);
  const std::array<uint8_t, 20> read = {4, 0, 0, 0, 0xC0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(RegisterReport(0xC0, true, 0x77), read) << "a read carries no byte";

  auto reply = RegisterReport(0xC0, true, 0);
  reply[16] = 0xFB;
  uint8_t value = 0;
  EXPECT_TRUE(RegisterValueFromReply(reply.data(), reply.size(), 0xC0, &value));
  EXPECT_EQ(value, 0xFB);
  EXPECT_FALSE(RegisterValueFromReply(reply.data(), reply.size(), 0x12, &value)) << "another register";
  // A size of 16 leaves no byte at offset 16.
  EXPECT_FALSE(RegisterValueFromReply(reply.data(), 16, 0xC0, &value)) << "too short";
  reply[0] = 5;
  EXPECT_FALSE(RegisterValueFromReply(reply.data(), reply.size(), 0xC0, &value)) << "another report";
  EXPECT_FALSE(RegisterValueFromReply(nullptr, 20, 0xC0, &value));
}

TEST(HidrawPhone, TheRingerIsSwitchedByFeatureReports) {
  FakeSystem system;
  system.AddDevice("hidraw0", FakeSystem::Uevent("1234", "B210"));
  auto owned = std::make_unique<ReportedTelephone>(system.search);
  ReportedTelephone& driver = *owned;
  PhoneDeviceLayer layer(std::move(owned));
  layer.Detect();
  ASSERT_TRUE(layer.hasDevice());
  EXPECT_FALSE(driver.device.ringing());
  EXPECT_EQ(driver.device.reg(kPhoneOutputLines) & 0x3F, 0x3F) << "strobes high, ringer silent";

  driver.sent.clear();
  layer.SetRing(true);
  EXPECT_TRUE(driver.device.ringing());
  // Read the lines and the driven lines, write both back with the ringer
  // line low and driven.
  ASSERT_EQ(driver.sent.size(), 4u);
  EXPECT_EQ(driver.sent[0], RegisterReport(kPhoneOutputLines, true, 0));
  EXPECT_EQ(driver.sent[1], RegisterReport(kPhoneDrivenLines, true, 0));
  // 0x1F is the 0x3F read before with bit 0x20 cleared.
  EXPECT_EQ(driver.sent[2], RegisterReport(kPhoneOutputLines, false, 0x1F));
  EXPECT_EQ(driver.sent[3], RegisterReport(kPhoneDrivenLines, false, 0x3F));
  layer.SetRing(false);
  EXPECT_FALSE(driver.device.ringing());

  driver.device.Press('5');
  // A press polls as the key's code, 0x35 for '5'; its release adds 0x8000.
  EXPECT_EQ(layer.PollKey(), 0x35u);
  driver.device.Release('5');
  EXPECT_EQ(layer.PollKey(), 0x8035u);
}

TEST(HidrawPhone, AnotherProductIsOpenedAndClosedAtOnce) {
  FakeSystem system;
  system.AddDevice("hidraw0", FakeSystem::Uevent("1234", "B211"));
  auto owned = std::make_unique<HidrawPhoneDriver>(system.search);
  HidrawPhoneDriver& driver = *owned;
  PhoneDeviceLayer layer(std::move(owned));
  uint32_t product = 0;
  // The node opens, yet B211 is not the product Detect accepts, whereas B210 is.
  ASSERT_TRUE(driver.Open(&product)) << "the node opens";
  driver.Close();
  layer.Detect();
  EXPECT_FALSE(layer.hasDevice());
  // Detect closed the driver again after seeing the product.
  EXPECT_FALSE(driver.open());
  EXPECT_EQ(layer.PollKey(), 0u);
}

TEST(HidrawPhone, ANodeThatTakesNoReportsPollsNothing) {
  // The node here is a plain file: it opens, but every transfer fails.
  FakeSystem system;
  system.AddDevice("hidraw0", FakeSystem::Uevent("1234", "B210"));
  // The name's vendor replaces the fixture's search vendor.
  PhoneDeviceLayer layer(MakePhoneDriver("hidraw:1234", system.search));
  layer.Detect();
  // A device exists even though no transfer works, since Detect sends nothing before Start.
  ASSERT_TRUE(layer.hasDevice());
  EXPECT_EQ(layer.PollKey(), 0u);
  layer.SetRing(true);  // not detected, as on the device
}

TEST(PhoneDevice, DriversByName) {
  FakeSystem system;
  system.AddDevice("hidraw0", FakeSystem::Uevent("ABCD", "B210"));
  struct Case {
    const char* name;
    bool driver;
    bool device;  // a telephone found on this system
  };
  // "" and "hidraw" search the fixture's vendor 0x1234 and find only an ABCD device, so they get a
  // driver but no device; "none", a bad vendor and any other name give no driver.
  const Case cases[] = {
      {"simulated", true, true}, {"none", false, false},       {"", true, false},
      {"hidraw", true, false},   {"hidraw:abcd", true, true},  {"hidraw:ABCD", true, true},
      {"hidraw:", false, false}, {"hidraw:12345", false, false}, {"hidraw:zz", false, false},
      {"../lib", false, false},
  };
  for (const Case& c : cases) {
    auto driver = MakePhoneDriver(c.name, system.search);
    EXPECT_EQ(driver != nullptr, c.driver) << c.name;
    PhoneDeviceLayer layer(std::move(driver));
    layer.Detect();
    EXPECT_EQ(layer.hasDevice(), c.device) << c.name;
  }
}

TEST(PhoneDevice, MissingTelephones) {
  auto owned = std::make_unique<SimulatedTelephone>();
  SimulatedTelephone& telephone = *owned;
  // An unplugged simulated telephone does not open, so Detect leaves no device.
  telephone.Unplug();
  PhoneDeviceLayer layer(std::move(owned));
  layer.Detect();
  EXPECT_FALSE(layer.hasDevice());
  EXPECT_EQ(layer.PollKey(), 0u);

  // With a null driver Detect returns at once and SetRing does nothing.
  PhoneDeviceLayer none(nullptr);
  none.Detect();
  EXPECT_FALSE(none.hasDevice());
  none.SetRing(true);
}

TEST(PhoneDevice, AChangeOfDevicesWhileRingingLeavesTheRingerToTheNewStart) {
  auto owned = std::make_unique<SimulatedTelephone>();
  SimulatedTelephone& telephone = *owned;
  PhoneDeviceLayer layer(std::move(owned));
  layer.Detect();
  layer.SetRing(true);
  telephone.Press('1');
  EXPECT_EQ(layer.PollKey(), '1');
  telephone.Release('1');

  // A product the layer does not accept makes Detect destroy the old device and close the driver
  // without touching the ringer.
  telephone.SetProductId(0xB211);
  layer.Detect();
  EXPECT_FALSE(layer.hasDevice());
  EXPECT_FALSE(telephone.open());
  EXPECT_TRUE(telephone.ringing()) << "destroying the device does not switch its ringer";

  telephone.SetProductId(kKeypadProductId);
  layer.Detect();
  ASSERT_TRUE(layer.hasDevice());
  EXPECT_FALSE(telephone.ringing()) << "the new device's start silences it";
  EXPECT_EQ(layer.PollKey(), 0u) << "a new device starts with no key";
}

// The plug-in's names and ringer mode, as the simulated plug-in keeps them.
struct SimulatedPlugin {
  // Opens the same library the plug-in loader uses, to read the mode it keeps.
  SimulatedPlugin() : handle(dlopen(KORVO_HANDSET_SIM, RTLD_NOW)) {
    ringer = reinterpret_cast<int (*)()>(dlsym(handle, "SimulatedRinger"));
    active = reinterpret_cast<int (*)()>(dlsym(handle, "SimulatedActive"));
  }
  ~SimulatedPlugin() { dlclose(handle); }
  void* handle;
  int (*ringer)() = nullptr;
  int (*active)() = nullptr;
};

TEST(HandsetDevices, RingingReachesTheTelephoneAndThePlugin) {
  SimulatedPlugin sim;
  ASSERT_NE(sim.ringer, nullptr);
  auto owned = std::make_unique<SimulatedTelephone>();
  SimulatedTelephone& telephone = *owned;
  HandsetDevices devices(std::move(owned));
  devices.DetectPhoneDevice();
  std::string record = "capture", play = "playback";
  ASSERT_EQ(devices.LoadPlugin(KORVO_HANDSET_SIM, nullptr, nullptr, &record, &play), 0);
  EXPECT_EQ(record.substr(0, 20), "Simulated telephone ") << "the plug-in names the devices";
  // Both names are set to the one name the plug-in gives.
  EXPECT_EQ(play, record);

  // As checked below: ringing the telephone sets the plug-in's ringer to 2, the ring file alone
  // sets 1, and stopping or ringing nothing sets 0.
  devices.StartRinging(true, false);
  EXPECT_TRUE(telephone.ringing());
  EXPECT_EQ(sim.ringer(), 2);
  devices.StopRinging();
  EXPECT_FALSE(telephone.ringing());
  EXPECT_EQ(sim.ringer(), 0);

  devices.StartRinging(false, true);
  EXPECT_FALSE(telephone.ringing()) << "the ring file rings, not the telephone";
  EXPECT_EQ(sim.ringer(), 1);
  devices.StopRinging();
  devices.StartRinging(false, false);
  EXPECT_EQ(sim.ringer(), 0) << "nothing rings";

  devices.SetActive(true);
  EXPECT_EQ(sim.active(), 1);
  devices.SetActive(false);
  EXPECT_EQ(sim.active(), 0);
}

TEST(HandsetDevices, WithoutThePluginTheNamesStay) {
  HandsetDevices devices(nullptr);
  std::string record = "capture", play = "playback";
  // A failed load leaves both names as they were, and every later plug-in call answers -1.
  EXPECT_EQ(devices.LoadPlugin(HandsetPluginPath("/nonexistent"), nullptr, nullptr, &record, &play), -1);
  EXPECT_EQ(record, "capture");
  EXPECT_EQ(play, "playback");
  devices.StartRinging(true, true);
  devices.StopRinging();
  EXPECT_EQ(devices.plugin().SetRinger(1), -1);
  EXPECT_EQ(devices.plugin().SetActive(1), -1);
}

}  // namespace
