/*
 * Turns udev reports into device-change checks: OnReports keeps only device-list changes and
 * stamps their time into the debouncer, a single-shot timer fires OnQuiet once the quiet time is
 * due, and OnQuiet starts check_, whose done callback frees the debouncer for the next check.
 */
#include "app/program/device_watch.h"

#include <QSocketNotifier>

#include "platform/tick_clock.h"

DeviceWatch::DeviceWatch(Check check, int quietMs, std::function<uint32_t()> now)
    : check_(std::move(check)), now_(now ? std::move(now) : TickCount), debouncer_(static_cast<uint32_t>(quietMs)) {
  quietTimer_.setSingleShot(true);
  QObject::connect(&quietTimer_, &QTimer::timeout, this, [this] { OnQuiet(); });
}

DeviceWatch::~DeviceWatch() = default;  // a check still asking finds alive_ gone

bool DeviceWatch::Start() {
  if (!monitor_.Open()) return false;
  notifier_ = std::make_unique<QSocketNotifier>(monitor_.fd(), QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { OnReadable(); });
  return true;
}

void DeviceWatch::OnReadable() { OnReports(monitor_.ReadReports()); }

void DeviceWatch::OnReports(const std::vector<DeviceReport>& reports) {
  bool changed = false;
  for (const DeviceReport& report : reports) changed |= IsDeviceListChange(report);
  if (!changed) return;
  debouncer_.Report(now_());
  Arm();
}

void DeviceWatch::Arm() {
  const int wait = debouncer_.MsUntilDue(now_());
  // start restarts a running timer, so each new change pushes the check later; a negative wait
  // leaves the timer off.
  if (wait >= 0) quietTimer_.start(wait);
}

void DeviceWatch::OnQuiet() {
  if (!debouncer_.StartCheckIfDue(now_())) {
    Arm();  // a report came in meanwhile
    return;
  }
  ++checksStarted_;
  std::weak_ptr<bool> alive = alive_;
  // done may come after this object is destroyed; the weak copy of alive_ has then expired and the
  // callback returns without touching the debouncer.
  check_([this, alive] {
    if (alive.expired()) return;
    debouncer_.CheckDone();
  });
}
