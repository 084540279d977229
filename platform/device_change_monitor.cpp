/*
 * Implements the device-change filter, the debouncer's timing and the reading of udev reports. A
 * caller polls the monitor's descriptor, takes the waiting reports with ReadReports, and passes
 * each one that IsDeviceListChange accepts to DeviceChangeDebouncer::Report. It then asks
 * MsUntilDue how long to wait and StartCheckIfDue whether to run the check now, and calls
 * CheckDone when the check ends.
 */
#include "platform/device_change_monitor.h"

#include <libudev.h>

#include "platform/tick_clock.h"

namespace {

// The same list drives both the filter and the udev subscription, so the two always agree.
constexpr const char* kWatchedSubsystems[] = {"sound", "video4linux"};

}  // namespace

bool IsDeviceListChange(const DeviceReport& report) {
  bool watched = false;
  for (const char* subsystem : kWatchedSubsystems) watched |= report.subsystem == subsystem;
  // "change" is what a sound card sends once its controls are ready; a
  // card being bound or unbound from its driver also adds or removes it.
  return watched && (report.action == "add" || report.action == "remove" || report.action == "change" ||
                     report.action == "bind" || report.action == "unbind");
}

void DeviceChangeDebouncer::Report(uint32_t now) {
  // A report during a check is dropped, not queued for later.
  if (running_) return;
  pending_ = true;
  // Each report restarts the quiet time, so a burst is timed from its last report.
  lastReport_ = now;
}

int DeviceChangeDebouncer::MsUntilDue(uint32_t now) const {
  if (!pending_ || running_) return -1;
  const int32_t waited = TickDiff(now, lastReport_);
  // A report time after now gives the full quiet time instead of a negative wait.
  if (waited < 0) return static_cast<int>(quietMs_);
  // Example with quietMs 500: last report at 1055, now 1060, waited 5, so 495 remains.
  return waited >= static_cast<int32_t>(quietMs_) ? 0 : static_cast<int>(quietMs_) - waited;
}

bool DeviceChangeDebouncer::StartCheckIfDue(uint32_t now) {
  if (MsUntilDue(now) != 0) return false;
  // Clearing pending means one burst starts exactly one check.
  pending_ = false;
  running_ = true;
  return true;
}

struct UdevDeviceMonitor::Handles {
  udev* context = nullptr;
  udev_monitor* monitor = nullptr;
  // The monitor is released before the udev context it was made from.
  ~Handles() {
    if (monitor != nullptr) udev_monitor_unref(monitor);
    if (context != nullptr) udev_unref(context);
  }
};

UdevDeviceMonitor::UdevDeviceMonitor() = default;
UdevDeviceMonitor::~UdevDeviceMonitor() = default;

bool UdevDeviceMonitor::Open() {
  // Built in a temporary: on any failure its destructor frees what was made and handles_ stays
  // null, so fd gives -1 and ReadReports returns nothing.
  auto handles = std::make_unique<Handles>();
  handles->context = udev_new();
  if (handles->context == nullptr) return false;
  handles->monitor = udev_monitor_new_from_netlink(handles->context, "udev");
  if (handles->monitor == nullptr) return false;
  for (const char* subsystem : kWatchedSubsystems) {
    if (udev_monitor_filter_add_match_subsystem_devtype(handles->monitor, subsystem, nullptr) < 0) return false;
  }
  if (udev_monitor_enable_receiving(handles->monitor) < 0) return false;
  handles_ = std::move(handles);
  return true;
}

int UdevDeviceMonitor::fd() const { return handles_ ? udev_monitor_get_fd(handles_->monitor) : -1; }

std::vector<DeviceReport> UdevDeviceMonitor::ReadReports() {
  std::vector<DeviceReport> reports;
  if (!handles_) return reports;
  // The monitor's socket does not block: receive returns null once empty.
  // A bounded count keeps a flood from holding the window thread.
  for (int i = 0; i < 256; ++i) {
    udev_device* device = udev_monitor_receive_device(handles_->monitor);
    if (device == nullptr) break;
    const char* subsystem = udev_device_get_subsystem(device);
    const char* action = udev_device_get_action(device);
    // A missing subsystem or action becomes an empty string, which IsDeviceListChange rejects.
    reports.push_back({subsystem != nullptr ? subsystem : "", action != nullptr ? action : ""});
    udev_device_unref(device);
  }
  return reports;
}
