#pragma once
// Notices when sound or video devices are plugged in or taken away, so the
// program can check that the devices it is set to use still exist.
//
// Two parts: the udev monitor that reads the system's reports (absent on a
// machine without udev: the program then simply never hears of a change),
// and the debouncer that turns a burst of reports (one USB headset brings a
// dozen) into one check, never starting a check while one still runs.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One report of the system: the device's subsystem ("sound",
// "video4linux", ...) and what happened ("add", "remove", "change", ...).
struct DeviceReport {
  std::string subsystem;
  std::string action;
};

// True for reports that can change the list of audio or video devices.
bool IsDeviceListChange(const DeviceReport& report);

class DeviceChangeDebouncer {
 public:
  // A check runs once no report arrived for quietMs.
  explicit DeviceChangeDebouncer(uint32_t quietMs) : quietMs_(quietMs) {}

  // A report that matters arrived at now (milliseconds of a monotonic tick
  // count). Ignored while a check runs.
  void Report(uint32_t now);
  // Milliseconds until a check is due (0: now), or -1 when none waits.
  int MsUntilDue(uint32_t now) const;
  // True when the check is due: it is then marked as running, and further
  // reports are ignored until CheckDone.
  bool StartCheckIfDue(uint32_t now);
  void CheckDone() { running_ = false; }
  bool checkRunning() const { return running_; }

 private:
  uint32_t quietMs_;
  bool pending_ = false;
  bool running_ = false;
  uint32_t lastReport_ = 0;
};

// The system's device reports, from udev's netlink monitor, for the sound
// and video subsystems.
class UdevDeviceMonitor {
 public:
  UdevDeviceMonitor();
  ~UdevDeviceMonitor();
  UdevDeviceMonitor(const UdevDeviceMonitor&) = delete;
  UdevDeviceMonitor& operator=(const UdevDeviceMonitor&) = delete;

  // Starts listening; false when udev cannot be reached.
  bool Open();
  // The descriptor that becomes readable when reports wait; -1 when closed.
  int fd() const;
  // Takes every waiting report without blocking.
  std::vector<DeviceReport> ReadReports();

 private:
  struct Handles;
  std::unique_ptr<Handles> handles_;
};
