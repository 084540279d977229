#pragma once
// Hands the system's device reports to the device-change check: reads the
// udev monitor when its descriptor is readable, waits until a burst of
// reports has ended, and starts one check, never a second while the first
// still runs (it may be asking the user).

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/device_change_monitor.h"

class QSocketNotifier;

// How long the reports must have been quiet before the check runs.
inline constexpr int kDeviceQuietMs = 1000;

class DeviceWatch final : public QObject {
 public:
  // check runs the device-change check and calls done when it is over.
  using Check = std::function<void(std::function<void()> done)>;
  explicit DeviceWatch(Check check, int quietMs = kDeviceQuietMs, std::function<uint32_t()> now = nullptr);
  ~DeviceWatch() override;

  // Listens to udev; false when it cannot (no check will ever run then).
  bool Start();
  // Reports as the monitor delivers them (tests feed their own).
  void OnReports(const std::vector<DeviceReport>& reports);
  int checksStarted() const { return checksStarted_; }
  bool checkRunning() const { return debouncer_.checkRunning(); }

 private:
  void OnReadable();
  void OnQuiet();
  void Arm();

  Check check_;
  std::function<uint32_t()> now_;
  UdevDeviceMonitor monitor_;
  DeviceChangeDebouncer debouncer_;
  std::unique_ptr<QSocketNotifier> notifier_;
  QTimer quietTimer_;
  int checksStarted_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
